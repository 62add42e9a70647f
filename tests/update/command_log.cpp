#include "command_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

#include "lib/build_config.hpp"
#include "lib/log.hpp"
#include "platform/paths.hpp"
#include "support/system.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {
namespace {

std::filesystem::path log_file;

// Names the log folder to the copies of this program that death tests start
// where the system cannot fork (Windows): they log into the same file.
constexpr const char* log_folder_variable = "BRINMOOR_TEST_LOG_FOLDER";

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::path folder;
    if (const auto inherited = get_env(log_folder_variable)) {
      // A death test's copy: the local application-data folder is moved already.
      folder = platform::utf8_path(*inherited);
    } else {
      folder_ = std::make_unique<TempDir>();
      folder = folder_->path();
      local_app_data_ = std::make_unique<ScopedLocalAppData>(folder);
      named_ = std::make_unique<ScopedEnv>(std::map<std::string, std::optional<std::string>>{
          {log_folder_variable, platform::path_text(folder)}});
    }
    const auto started = log::start();
    ASSERT_TRUE(started) << started.error();
    log_file = folder / config::app_identifier / "logs" / "manager.log";
  }
  // The log closes its file before the folder goes: a folder holding an open
  // file cannot be removed on Windows (and under Wine, removing it never
  // ends). The LocalAppData setting belongs to the whole account there: put
  // back before the program ends.
  void TearDown() override {
    log::stop();
    local_app_data_.reset();
    named_.reset();
    folder_.reset();
  }

 private:
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<ScopedLocalAppData> local_app_data_;
  std::unique_ptr<ScopedEnv> named_;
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
