// The line format, against a fixed clock, through the real file output.

#include <gtest/gtest.h>

#include <chrono>

#include "lib/logger.hpp"
#include "lib/rotating_file_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor::log {
namespace {

using namespace std::chrono;

// Each row gives the logger a clock that stands still, then compares the complete file, so a
// missing line end or an extra line fails as well.
TEST(LineFormat, DateTimeTargetLevelAndMessageInUtc) {
  struct Case {
    system_clock::time_point time;
    std::string_view target;
    Level level;
    std::string_view message;
    std::string expected;  // empty: nothing written
    const char* reason;
  };
  // The row before 1970 is 2 seconds below zero on the system clock. Its date needs rounding down:
  // cutting toward zero would give 1970-01-01 in place of 1969-12-31. In the same way 23:59:59.999
  // has to stay at second 59.
  const Case cases[] = {
      {sys_days{2025y / March / 4} + 9h + 15min + 2s, app, Level::info,
       "manager starting | version=0.3.0 | platform=windows",
       "[2025-03-04][09:15:02][app_lib][INFO] manager starting | version=0.3.0 | platform=windows\n",
       "the start line as the record of it reads"},
      {sys_days{2031y / January / 1} + 0s, commands, Level::warn, "[ui] slow",
       "[2031-01-01][00:00:00][app_lib::commands][WARN] [ui] slow\n", "midnight: every field zero-padded"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, app, Level::error, "late",
       "[2024-02-29][23:59:59][app_lib][ERROR] late\n",
       "a leap day; fractions of a second cut, not rounded up"},
      {sys_days{1969y / December / 31} + 23h + 59min + 58s, "glib::Gtk", Level::info, "",
       "[1969-12-31][23:59:58][glib::Gtk][INFO] \n", "before 1970, any target, an empty message"},
      {sys_days{2025y / March / 4}, app, Level::debug, "chatter", "", "Debug is below the threshold"},
      {sys_days{2025y / March / 4}, app, Level::trace, "chatter", "", "Trace is below the threshold"},
  };
  for (const Case& c : cases) {
    // A new folder for each row, so the file starts empty and an empty expected text really means
    // that nothing was written.
    testing::TempDir dir;
    const auto path = dir / "manager.log";
    auto file = RotatingFileSink::open(path.string(), file_size_limit);
    ASSERT_TRUE(file) << file.error();
    // The clock refers to the row itself, which outlives the logger. Dereferencing `file` relies
    // on the ASSERT above.
    const Logger logger({*file}, [&c] { return c.time; });
    logger.write(c.level, c.target, c.message);
    // Read while the logger is still open, so a record has to be in the file by the time write
    // returns.
    EXPECT_EQ(testing::read_file(path), c.expected) << c.reason;
  }
}

// Whatever a message holds, it stays on its own line: a line end inside it
// cannot start a record that was never written.
TEST(LineFormat, ControlCharactersInAMessageAreWrittenEscaped) {
  struct Case {
    std::string message;
    std::string written;
    const char* reason;
  };
  // In the expected texts an escape is written out: a line feed becomes a backslash and an n. The
  // row with the NUL gives its length, 20 bytes, because a string made from the bare literal would
  // end after "nul". Backslashes already in a message are not doubled.
  for (const Case& c : {
           Case{"filename=Setup.exe\n[2025-03-04][09:15:02][app_lib][INFO] forged",
                "filename=Setup.exe\\n[2025-03-04][09:15:02][app_lib][INFO] forged", "a line feed"},
           Case{"a\r\nb\tc", "a\\r\\nb\\tc", "carriage return, line feed and tab by name"},
           Case{std::string("nul\0bell\aesc\x1b[2Kdel\x7f", 20), "nul\\x00bell\\x07esc\\x1b[2Kdel\\x7f",
                "other controls, DEL and an embedded NUL as hexadecimal"},
           Case{"C:\\Program Files\\Common Files\\VST3 — Über",
                "C:\\Program Files\\Common Files\\VST3 — Über",
                "backslashes and non-ASCII text are left as they are"},
       }) {
    testing::TempDir dir;
    const auto path = dir / "manager.log";
    auto file = RotatingFileSink::open(path.string(), file_size_limit);
    ASSERT_TRUE(file) << file.error();
    const Logger logger({*file}, [] { return sys_days{2025y / March / 4} + 9h + 15min + 2s; });
    logger.write(Level::info, commands, c.message);
    // The prefix is there once and the line end only after the message, so this also shows that
    // the message stayed on one line.
    EXPECT_EQ(testing::read_file(path), "[2025-03-04][09:15:02][app_lib::commands][INFO] " + c.written + "\n")
        << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor::log
