// The two outputs: every line whole and none lost with many threads logging
// at once; a standard output nobody reads does not stop the program.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "log_test_support.hpp"

namespace brinmoor {
namespace {

// The helper's eight threads each write lines 0 to 299, padded with 400 times
// the thread's own letter.
void expect_all_lines_whole(const std::vector<std::string>& lines, const char* output) {
  static const std::regex pattern(
      testing::time_stamp_pattern +
      R"(\[app_lib::commands\]\[INFO\] thread ([0-7]) line (\d+) ([a-h])\3{399})");
  std::set<std::pair<int, int>> seen;
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, pattern)) << output << ": broken line " << line.substr(0, 120);
    const int thread = std::stoi(match[1]);
    EXPECT_EQ(match[3].str()[0], 'a' + thread) << output << ": text of another thread inside a line";
    EXPECT_TRUE(seen.emplace(thread, std::stoi(match[2])).second)
        << output << ": line twice: " << line.substr(0, 60);
  }
  EXPECT_EQ(seen.size(), 8u * 300u) << output;
}

TEST(LogOutputs, LinesFromManyThreadsAreWholeOnBothOutputs) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"log-from-threads"}, sandbox.env());
  ASSERT_EQ(result.exit_code, 0);
  expect_all_lines_whole(testing::file_lines(sandbox.log_file()), "manager.log");
  expect_all_lines_whole(result.lines(), "standard output");
}

TEST(LogOutputs, ClosedStandardOutputLosesItsLinesButNotTheProgramOrTheFile) {
  testing::LogSandbox sandbox;
  const auto result =
      testing::run_helper({"log-from-threads"}, sandbox.env(), testing::StandardOutput::unread);
  EXPECT_EQ(result.exit_code, 0);
  expect_all_lines_whole(testing::file_lines(sandbox.log_file()), "manager.log");
}

}  // namespace
}  // namespace brinmoor
