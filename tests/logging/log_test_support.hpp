#pragma once
// Running programs that log, and reading what they left behind.

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace brinmoor::testing {

// "[YYYY-MM-DD][HH:MM:SS]" as a regular expression.
inline const std::string time_stamp_pattern = R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])";

// A local application-data folder and a HOME of their own for the programs
// a test starts, inside a temporary folder.
struct LogSandbox {
  TempDir root;
  std::filesystem::path data_home = root / "local";
  std::filesystem::path home = root / "home";
  ScopedLocalAppData local_app_data{data_home};

  std::filesystem::path log_file() const;
  std::filesystem::path panic_file() const;
  // XDG_DATA_HOME and HOME pointing into the sandbox.
  std::map<std::string, std::optional<std::string>> env() const;
};

// Runs tests/logging_helper MODE [ARGUMENT].
ProcessResult run_helper(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& env,
                         StandardOutput output = StandardOutput::collected);

// The lines of a text file; none when it does not exist.
std::vector<std::string> file_lines(const std::filesystem::path& path);

// The lines of `lines` that start with a time stamp, with it removed.
std::vector<std::string> records(const std::vector<std::string>& lines);

}  // namespace brinmoor::testing
