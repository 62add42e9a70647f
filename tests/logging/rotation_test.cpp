// The log file's size limit: one file, started afresh when the next line
// would take it past 5,000,000 bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "lib/logger.hpp"
#include "lib/rotating_file_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor::log {
namespace {

using namespace std::chrono;

// "[2025-03-04][09:15:02][app_lib][INFO] " and the final line feed.
constexpr std::size_t line_overhead = 39;

// A whole formatted line of exactly `length` bytes.
std::string line_of_length(std::size_t length, char fill) {
  // The fixed text takes 38 bytes and the line feed one, so a length of 60 leaves 21 fill
  // characters. The length must be at least 39: the subtraction is unsigned and would wrap round
  // below that.
  return "[2025-03-04][09:15:02][app_lib][INFO] " + std::string(length - line_overhead, fill) + "\n";
}

// The members depend on their order: path is built from dir, and destruction runs backwards, so
// logger and sink are let go before the temporary folder.
struct LogFile {
  testing::TempDir dir;
  std::filesystem::path path = dir / "manager.log";
  std::shared_ptr<RotatingFileSink> sink;
  std::unique_ptr<Logger> logger;

  // Opens the log over a file that already holds `existing`.
  explicit LogFile(const std::string& existing) {
    if (!existing.empty()) testing::write_file(path, existing);
    auto opened = RotatingFileSink::open(path.string(), file_size_limit);
    if (!opened) throw std::runtime_error(opened.error());
    sink = *opened;
    // The clock stands still at the moment that line_of_length spells out, so a logged line can be
    // compared byte for byte.
    logger = std::make_unique<Logger>(std::vector<spdlog::sink_ptr>{sink},
                                      [] { return sys_days{2025y / March / 4} + 9h + 15min + 2s; });
  }

  // Writes a record whose line is `line` (made by line_of_length).
  void write(const std::string& line) {
    // The logger adds the prefix and the line feed itself, so just the message goes in: for a
    // 60-byte line, 21 characters from index 38.
    logger->write(Level::info, app,
                  std::string_view(line).substr(line_overhead - 1, line.size() - line_overhead));
  }
  std::string content() const { return testing::read_file(path); }
};

TEST(LogRotation, AtStart) {
  struct Case {
    std::size_t existing;
    std::size_t line;
    bool started_afresh;
    const char* reason;
  };
  // The limit itself is allowed: 4,999,940 + 60 is 5,000,000 and appends, while 4,999,990 + 60 is
  // 5,000,050 and starts the file afresh.
  for (const Case& c : {
           Case{4'999'990, 60, true, "the line would take the file past the limit"},
           Case{4'999'940, 60, false, "the line brings the file to exactly the limit, not past it"},
           Case{5'000'000, 60, true, "a full file is replaced before the first line"},
           Case{5'000'100, 60, true, "a file over the limit is replaced too"},
           Case{0, 60, false, "no file yet: created"},
       }) {
    const std::string existing(c.existing, 'o');
    LogFile log(existing);
    const std::string line = line_of_length(c.line, 'n');
    log.write(line);
    EXPECT_EQ(log.content(), c.started_afresh ? line : existing + line) << c.reason;
  }
}

TEST(LogRotation, FullFileIsReplacedBeforeAnythingIsWritten) {
  // Nothing is logged here, so the size of 0 shows that opening alone empties a full file.
  LogFile log(std::string(file_size_limit, 'o'));
  EXPECT_TRUE(std::filesystem::exists(log.path));
  EXPECT_EQ(std::filesystem::file_size(log.path), 0u);
}

TEST(LogRotation, LimitHoldsDuringTheRun) {
  // 4,999,000 bytes and ten lines of 100 make 5,000,000, so the eleventh line is the first that
  // does not fit.
  LogFile log(std::string(4'999'000, 'o'));
  for (int index = 0; index < 10; ++index) log.write(line_of_length(100, static_cast<char>('a' + index)));
  ASSERT_EQ(std::filesystem::file_size(log.path), file_size_limit) << "ten lines fill the file exactly";

  const std::string eleventh = line_of_length(100, 'z');
  log.write(eleventh);
  EXPECT_EQ(log.content(), eleventh);

  const std::string twelfth = line_of_length(80, 'y');
  log.write(twelfth);
  EXPECT_EQ(log.content(), eleventh + twelfth) << "the count starts again from the new file";
}

TEST(LogRotation, LineLongerThanTheLimitIsWrittenAloneAndWhole) {
  LogFile log(std::string(100, 'o'));
  // One byte over the limit does not fit even in an empty file, so starting afresh cannot make
  // room for it.
  const std::string huge = line_of_length(file_size_limit + 1, 'h');
  log.write(huge);
  EXPECT_EQ(log.content(), huge) << "the older text goes, the long line is kept whole";

  const std::string next = line_of_length(50, 'n');
  log.write(next);
  EXPECT_EQ(log.content(), next) << "the file was already past the limit";
}

TEST(LogRotation, AppendsAfterWhatOthersWroteMeanwhile) {
  LogFile log("");
  const std::string first = line_of_length(60, 'a');
  const std::string second = line_of_length(60, 'b');
  log.write(first);
  // The stream is a temporary that closes at the end of the statement, so its text is in the file
  // before the second line is logged.
  std::ofstream(log.path, std::ios::app | std::ios::binary) << "written by another program\n";
  log.write(second);
  EXPECT_EQ(log.content(), first + "written by another program\n" + second);
}

TEST(LogRotation, StartsAgainWhenSomeoneDeletedTheFile) {
  LogFile log(std::string(4'999'990, 'o'));
  // The line has to appear at the path again; a write through a handle to the removed file would
  // not show there.
  std::filesystem::remove(log.path);
  const std::string line = line_of_length(60, 'n');
  log.write(line);
  EXPECT_EQ(log.content(), line);
}

}  // namespace
}  // namespace brinmoor::log
