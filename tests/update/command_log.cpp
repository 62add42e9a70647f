#include "command_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

#include "lib/build_config.hpp"
#include "lib/log.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {
namespace {

std::filesystem::path log_file;

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempDir>();
    env_ = std::make_unique<ScopedEnv>(
        std::map<std::string, std::optional<std::string>>{{"XDG_DATA_HOME", folder_->path().string()}});
    const auto started = log::start();
    ASSERT_TRUE(started) << started.error();
    log_file = folder_->path() / config::app_identifier / "logs" / "manager.log";
  }

 private:
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ScopedEnv> env_;
};

[[maybe_unused]] const auto* const log_environment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

std::uintmax_t current_size() {
  std::error_code missing;
  const auto size = std::filesystem::file_size(log_file, missing);
  return missing ? 0 : size;
}

}  // namespace

std::vector<std::string> command_records(const std::string& log_text) {
  static const std::regex record(
      R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[app_lib::commands\]\[([A-Z]+)\] (.*))");
  std::istringstream text(log_text);
  std::vector<std::string> result;
  std::smatch match;
  for (std::string line; std::getline(text, line);) {
    if (std::regex_match(line, match, record)) result.push_back(match[1].str() + " " + match[2].str());
  }
  return result;
}

CommandLog::CommandLog() : start_(current_size()) {}

std::vector<std::string> CommandLog::lines() const {
  return command_records(read_file(log_file).substr(start_));
}

}  // namespace brinmoor::testing
