#pragma once
// The host log of this test program: started once, in a temporary folder,
// before the first test. Tests read back what the commands wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace brinmoor::testing {

// The records of target app_lib::commands in a log file's text, each as
// "LEVEL message".
std::vector<std::string> command_records(const std::string& log_text);

// The lines of target app_lib::commands written to the log file from this
// object's creation on, each as "LEVEL message".
class CommandLog {
 public:
  CommandLog();
  std::vector<std::string> lines() const;

 private:
  std::uintmax_t start_;
};

}  // namespace brinmoor::testing
