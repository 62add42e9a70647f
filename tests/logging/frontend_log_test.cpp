// frontend_log through the headless runner, which starts the same log as the
// window: the record lands on standard output and in manager.log.

#include <gtest/gtest.h>

#include <regex>

#include "log_test_support.hpp"

namespace brinmoor {
namespace {

// Each row is a run of its own with one call, checked in the log file and on standard output. Only
// an exact "error", "warn", "info" or "debug" selects that level; the other texts in the table are
// not refused but logged as INFO.
TEST(FrontendLog, LevelIsChosenByExactTextAndMessageGetsThePrefix) {
  struct Case {
    std::string level;
    std::string expected;  // the record after its time stamp; empty: none
    const char* reason;
  };
  const std::string message = "init: start isRefresh=false";
  for (const Case& c : {
           Case{"error", "[app_lib::commands][ERROR] [ui] " + message, "error"},
           Case{"warn", "[app_lib::commands][WARN] [ui] " + message, "warn"},
           Case{"info", "[app_lib::commands][INFO] [ui] " + message, "info"},
           Case{"debug", "", "Debug is below the Info threshold"},
           Case{"Error", "[app_lib::commands][INFO] [ui] " + message, "the comparison is case-sensitive"},
           Case{"WARN", "[app_lib::commands][INFO] [ui] " + message,
                "the level's own text is not a level name"},
           Case{"", "[app_lib::commands][INFO] [ui] " + message, "an empty level"},
           Case{"verbose", "[app_lib::commands][INFO] [ui] " + message, "an unknown level"},
       }) {
    testing::LogSandbox sandbox;
    const auto result =
        testing::run_invoke("frontend_log", Json{{"level", c.level}, {"message", message}}, sandbox.env());
    EXPECT_EQ(result.exit_code, 0) << c.reason;
    // An empty text stands for no record at all, so it becomes an empty list and not a list with
    // one empty string.
    const auto expected_records =
        c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
    EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())), expected_records) << c.reason;
    // records skips lines without a time stamp, so the plain line count is needed to notice a
    // stray one.
    EXPECT_EQ(testing::file_lines(sandbox.log_file()).size(), expected_records.size()) << c.reason;

    auto output = result.lines();
    ASSERT_FALSE(output.empty()) << c.reason;
    // The call's answer comes after whatever the log printed. The ASSERT above is needed because
    // back() on an empty list is undefined.
    EXPECT_EQ(output.back(), "ok null") << c.reason;
    output.pop_back();
    EXPECT_EQ(testing::records(output), expected_records) << c.reason << ": standard output";
  }
}

// An argument that is missing, null or of the wrong type fails the call before anything is logged.
// Arguments are read with `level` first, so that is the one named when both are absent.
TEST(FrontendLog, BadArgumentsFailTheCallAndLogNothing) {
  struct Case {
    Json args;
    std::string key;
    const char* reason;
  };
  for (const Case& c : {
           Case{Json{{"message", "hello"}}, "level", "level missing"},
           Case{Json{{"level", 3}, {"message", "hello"}}, "level", "level not text"},
           Case{Json{{"level", "info"}}, "message", "message missing"},
           Case{Json{{"level", "info"}, {"message", nullptr}}, "message", "message null"},
           Case{Json::object(), "level", "both missing: the first in reading order is reported"},
       }) {
    testing::LogSandbox sandbox;
    const auto result = testing::run_invoke("frontend_log", c.args, sandbox.env());
    EXPECT_EQ(result.exit_code, 1) << c.reason;
    // A single line means that the error is the whole output, with no log record beside it.
    ASSERT_EQ(result.lines().size(), 1u) << c.reason;
    // Only the start is compared; the detail after the colon may change freely.
    EXPECT_TRUE(
        result.lines()[0].starts_with("err invalid argument '" + c.key + "' for command 'frontend_log': "))
        << c.reason << ": " << result.lines()[0];
    // Holds for an empty log file and for one that was never created, as file_lines returns no
    // lines for either.
    EXPECT_TRUE(testing::file_lines(sandbox.log_file()).empty()) << c.reason;
  }
}

// The sandbox stands outside the loop, so the second run opens the log the first one left. Opening
// it must not truncate it, and new records go to the end.
TEST(FrontendLog, RecordsAreAppendedAcrossRuns) {
  testing::LogSandbox sandbox;
  for (const char* message : {"first run", "second run"}) {
    ASSERT_EQ(
        testing::run_invoke("frontend_log", Json{{"level", "info"}, {"message", message}}, sandbox.env())
            .exit_code,
        0);
  }
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())),
            (std::vector<std::string>{"[app_lib::commands][INFO] [ui] first run",
                                      "[app_lib::commands][INFO] [ui] second run"}));
}

}  // namespace
}  // namespace brinmoor
