// Starting the log: the folder under the local application-data folder, the
// clock in UTC, and a log that cannot be started ending start-up as a crash.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "log_test_support.hpp"

namespace brinmoor {
namespace {

// "[YYYY-MM-DD][HH:MM:SS]" of a moment, in UTC.
std::string utc_stamp(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[64];
  std::snprintf(text, sizeof text, "[%04d-%02u-%02u][%02ld:%02ld:%02ld]", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

TEST(LogStart, CreatesTheMissingFoldersOfTheLogPath) {
  testing::LogSandbox sandbox;
  ASSERT_FALSE(std::filesystem::exists(sandbox.data_home));
  const auto result =
      testing::run_invoke("frontend_log", Json{{"level", "info"}, {"message", "hello"}}, sandbox.env());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())),
            std::vector<std::string>{"[app_lib::commands][INFO] [ui] hello"});
}

TEST(LogStart, TimeStampIsUtcWhateverTheTimeZone) {
  testing::LogSandbox sandbox;
  auto env = sandbox.env();
  env["TZ"] = "Etc/GMT-14";  // fourteen hours ahead of UTC
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  ASSERT_EQ(testing::run_invoke("frontend_log", Json{{"level", "info"}, {"message", "when"}}, env).exit_code,
            0);
  const auto after = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  const auto lines = testing::file_lines(sandbox.log_file());
  ASSERT_EQ(lines.size(), 1u);
  const std::string stamp = lines[0].substr(0, 22);
  bool within_the_run = false;
  for (auto moment = before; moment <= after; moment += std::chrono::seconds(1)) {
    within_the_run = within_the_run || stamp == utc_stamp(moment);
  }
  EXPECT_TRUE(within_the_run) << stamp << " is not UTC " << utc_stamp(before);
}

// A program that removes the log folder before it ends stops the log first:
// the file is closed (on Windows the folder could not go otherwise), and
// records after the stop reach standard output only.
TEST(LogStop, ClosesTheFileAndLaterRecordsGoToStandardOutputOnly) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"stop-then-remove-the-folder"}, sandbox.env());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(testing::records(result.lines()),
            (std::vector<std::string>{"[app_lib][INFO] before the stop", "[app_lib][INFO] after the stop"}));
  EXPECT_EQ(result.lines().back(), "removed: yes");
  EXPECT_FALSE(std::filesystem::exists(sandbox.log_file().parent_path()));
}

TEST(LogStart, LogThatCannotBeStartedEndsStartUpThroughTheCrashPath) {
  testing::LogSandbox sandbox;
  testing::write_file(sandbox.data_home, "a file where the folder should be");
  const auto result = testing::run_invoke("get_manager_version", Json::object(), sandbox.env());
  EXPECT_EQ(result.exit_code, crash_exit_status);
  EXPECT_TRUE(result.lines().empty()) << "no record: the log never started, and the command never ran";

  const auto crash_file = testing::file_lines(sandbox.panic_file());
  ASSERT_EQ(crash_file.size(), 1u);
  const std::string folder = (sandbox.data_home / config::app_identifier / "logs").string();
  EXPECT_TRUE(crash_file[0].starts_with("[PANIC] epoch=")) << crash_file[0];
  EXPECT_NE(crash_file[0].find(" | thread='main' | at "), std::string::npos) << crash_file[0];
  EXPECT_NE(crash_file[0].find(" | failed to start logging: cannot create the log folder " + folder + ": "),
            std::string::npos)
      << crash_file[0];
}

}  // namespace
}  // namespace brinmoor
