// The crash hook, in child processes: each kind of crash writes one crash
// line to the log and to panic.log and ends the process with status 101; a
// crash inside a background command fails only that call.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "log_test_support.hpp"

namespace brinmoor {
namespace {

// Whole seconds, the unit of the crash line's epoch, so that readings taken before and after a
// child process bracket its crash, both ends included.
std::int64_t epoch_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The fields of one parsed crash line. The default epoch of -1 cannot come from a parsed line, as
// the pattern takes digits only, and a default CrashLine has an empty message that no test
// expects.
struct CrashLine {
  std::int64_t epoch = -1;
  std::string thread;
  std::string place;
  std::string message;
};

// The whole line has to match, or the result is empty. The place is matched greedily and runs to
// the last " | ": "at f:1:2 | a | b" would give the place "f:1:2 | a" and the message "b".
// Messages used in these tests must therefore not contain " | ".
std::optional<CrashLine> parse_crash_line(const std::string& line) {
  static const std::regex pattern(R"(\[PANIC\] epoch=(\d+) \| thread='([^']*)' \| at (.*) \| (.*))");
  std::smatch match;
  if (!std::regex_match(line, match, pattern)) return std::nullopt;
  return CrashLine{std::stoll(match[1]), match[2], match[3], match[4]};
}

// The place the helper printed before it crashed.
std::string printed_place(const testing::ProcessResult& result) {
  for (const auto& line : result.lines()) {
    if (line.starts_with("place ")) return line.substr(6);
  }
  // No real place reads like this, so a helper that printed none fails the comparison with a text
  // that says why.
  return "<none printed>";
}

// Runs the helper once per row and checks the same crash in three outputs: panic.log is parsed
// field by field, and its line then serves as the expected text for the log and standard output.
TEST(CrashHook, EveryKindOfCrashWritesOneLineToBothFilesAndEnds101) {
  struct Case {
    std::vector<std::string> helper;
    std::string thread;
    std::string place;  // empty: the place the helper printed
    std::string message;
    const char* reason;
  };
  for (const Case& c : {
           // Rows with an empty place crash through panic_here, which prints its source position
           // first, so the test holds no line numbers. A thrown exception brings no position and
           // is reported as <unknown>; a fault has the signal's name as its place.
           Case{{"panic-main"}, "main", "", "the main thread gave up", "panic on the main thread"},
           Case{{"panic-unnamed-thread"},
                "unnamed",
                "",
                "a thread nobody named gave up",
                "panic on a thread without a name; escaping the thread adds no second line"},
           Case{{"throw-exception"},
                "main",
                "<unknown>",
                "nobody caught this",
                "uncaught exception: its text"},
           Case{{"throw-exception", "first line\n[PANIC] forged"},
                "main",
                "<unknown>",
                "first line\\n[PANIC] forged",
                "a line end in the text is escaped: still one line in each file"},
           Case{{"throw-non-text"},
                "main",
                "<unknown>",
                "<non-string panic payload>",
                "uncaught exception that carries no text"},
           Case{{"invalid-memory-access"}, "main", "SIGSEGV", "invalid memory access", "a real fault"},
           Case{{"illegal-instruction"}, "main", "SIGILL", "illegal instruction", "a real trap instruction"},
           Case{{"abort"}, "main", "SIGABRT", "aborted", "abort()"},
           Case{{"raise", "SIGFPE"}, "main", "SIGFPE", "arithmetic fault", "SIGFPE"},
#ifndef _WIN32  // Windows on x64 raises no alignment faults
           Case{{"raise", "SIGBUS"}, "main", "SIGBUS", "bus error", "SIGBUS"},
#endif
           Case{{"raise", "SIGILL"}, "main", "SIGILL", "illegal instruction", "SIGILL"},
       }) {
    // A new sandbox for each row, or the lines of earlier rows would still be in the files and
    // break the counts.
    testing::LogSandbox sandbox;
    const std::int64_t before = epoch_now();
    const auto result = testing::run_helper(c.helper, sandbox.env());
    const std::int64_t after = epoch_now();
    EXPECT_EQ(result.exit_code, crash_exit_status) << c.reason;

    const auto crash_file = testing::file_lines(sandbox.panic_file());
    // Guards the index below. A failed ASSERT leaves the whole test, so the rows after it do not
    // run.
    ASSERT_EQ(crash_file.size(), 1u) << c.reason;
    // file_lines gives the same result with or without a final line end, so that is checked on the
    // raw text. Without it the next crash would continue on this line.
    EXPECT_TRUE(testing::read_file(sandbox.panic_file()).ends_with("\n")) << c.reason;
    const auto line = parse_crash_line(crash_file[0]);
    ASSERT_TRUE(line) << c.reason << ": " << crash_file[0];
    EXPECT_GE(line->epoch, before) << c.reason;
    EXPECT_LE(line->epoch, after) << c.reason;
    EXPECT_EQ(line->thread, c.thread) << c.reason;
    EXPECT_EQ(line->place, c.place.empty() ? printed_place(result) : c.place) << c.reason;
    EXPECT_EQ(line->message, c.message) << c.reason;

    // The log repeats the panic.log line word for word after its own target and level; records has
    // already cut off the time stamp.
    const std::string record = "[app_lib][ERROR] " + crash_file[0];
    EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())), std::vector<std::string>{record})
        << c.reason;
    // The "place" line is on standard output too, but records drops it because it has no time
    // stamp.
    EXPECT_EQ(testing::records(result.lines()), std::vector<std::string>{record})
        << c.reason << ": standard output";
  }
}

// An overflow leaves no room on the thread's own stack, so the crash line can only be written if
// the handler runs on another one.
TEST(CrashHook, StackOverflowIsReportedFromTheSpareStack) {
  if (testing::under_wine()) {
    GTEST_SKIP() << "Wine 8 commits a thread's whole stack, so an overflow reaches its last page with no "
                    "room to run any handler, and Wine ends the process itself";
  }
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"stack-overflow"}, sandbox.env());
  EXPECT_EQ(result.exit_code, crash_exit_status);
  const auto crash_file = testing::file_lines(sandbox.panic_file());
  ASSERT_EQ(crash_file.size(), 1u);
  const auto line = parse_crash_line(crash_file[0]);
  ASSERT_TRUE(line) << crash_file[0];
  // Running off the end of the stack is a memory fault like any other, so the texts are those of
  // the invalid-memory-access case.
  EXPECT_EQ(line->place, "SIGSEGV");
  EXPECT_EQ(line->message, "invalid memory access");
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())),
            std::vector<std::string>{"[app_lib][ERROR] " + crash_file[0]});
}

// panic.log lies under HOME. When that is missing or empty the crash must still reach the log and
// end with the same status, and no file may turn up elsewhere.
TEST(CrashHook, WithoutHomeOnlyTheLogGetsTheLine) {
  struct Case {
    std::optional<std::string> home;
    const char* reason;
  };
  for (const Case& c :
       {Case{std::nullopt, "HOME unset"}, Case{"", "HOME empty: no crash file at the root"}}) {
    testing::LogSandbox sandbox;
    auto env = sandbox.env();
    // Only HOME changes; XDG_DATA_HOME still points into the sandbox, where log_file looks.
    env["HOME"] = c.home;
    const auto result = testing::run_helper({"panic-main"}, env);
    EXPECT_EQ(result.exit_code, crash_exit_status) << c.reason;
    const auto records = testing::records(testing::file_lines(sandbox.log_file()));
    ASSERT_EQ(records.size(), 1u) << c.reason;
    EXPECT_TRUE(records[0].starts_with("[app_lib][ERROR] [PANIC] ")) << c.reason;
    // The two places where a path built from an empty HOME could end up: relative, in the current
    // folder, or absolute, at the root. Neither may exist before the test runs.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "Library")) << c.reason;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/Library/Logs") / config::app_identifier))
        << c.reason;
  }
}

// The helper sends bytes that are not UTF-8 through each way into the log, then crashes with one
// more such text. Each bad byte has to come out as one U+FFFD, with the text around it unchanged.
TEST(CrashHook, TextsThatAreNotUtf8AreMendedInEveryOutput) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"log-invalid-text"}, sandbox.env());
  EXPECT_EQ(result.exit_code, crash_exit_status);

  const std::string panic_file = testing::read_file(sandbox.panic_file());
  // at() throws when the file has no line, which fails the test instead of reading past the end.
  const auto crash = parse_crash_line(testing::file_lines(sandbox.panic_file()).at(0));
  ASSERT_TRUE(crash) << panic_file;
  EXPECT_EQ(crash->message, "gave up on caf\uFFFD");
  const auto records = testing::records(testing::file_lines(sandbox.log_file()));
  // Built in the order in which log_invalid_text writes, with the crash last.
  std::vector<std::string> expected{"[app_lib::commands][INFO] notes: Am\uFFFDliorations"};
#ifndef _WIN32
  expected.push_back("[glib::Gtk][WARN] cannot open \uFFFD.txt");  // GLib is the GTK window's
#endif
  expected.push_back("[app_lib][ERROR] " + testing::file_lines(sandbox.panic_file()).at(0));
  EXPECT_EQ(records, expected);
  EXPECT_EQ(testing::records(result.lines()), records) << "standard output";
}

// Two child processes share one sandbox, so the second finds the files of the first.
TEST(CrashHook, SecondCrashAppendsToPanicLog) {
  testing::LogSandbox sandbox;
  ASSERT_EQ(testing::run_helper({"panic-main"}, sandbox.env()).exit_code, crash_exit_status);
  const std::string first = testing::read_file(sandbox.panic_file());
  ASSERT_EQ(testing::run_helper({"throw-exception"}, sandbox.env()).exit_code, crash_exit_status);

  const auto lines = testing::file_lines(sandbox.panic_file());
  ASSERT_EQ(lines.size(), 2u);
  // file_lines removed the line end, so it is put back to compare with the raw text read after the
  // first crash.
  EXPECT_EQ(lines[0] + "\n", first) << "the first line is kept as it was";
  // A line that does not parse becomes an empty CrashLine, and the comparison fails without
  // touching an empty optional.
  EXPECT_EQ(parse_crash_line(lines[1]).value_or(CrashLine{}).message, "nobody caught this");
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())).size(), 2u);
}

// The helper installs the crash hook before it starts the log, so a crash between the two steps
// has panic.log as its only file. The log file must not even be created.
TEST(CrashHook, CrashBeforeTheLogStartedWritesNoRecord) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"panic-before-logging"}, sandbox.env());
  EXPECT_EQ(result.exit_code, crash_exit_status);
  EXPECT_FALSE(std::filesystem::exists(sandbox.log_file()));
  EXPECT_TRUE(testing::records(result.lines()).empty());
  const auto crash_file = testing::file_lines(sandbox.panic_file());
  ASSERT_EQ(crash_file.size(), 1u);
  EXPECT_EQ(parse_crash_line(crash_file[0]).value_or(CrashLine{}).message,
            "crashed before the log was started");
}

// The command panics on a worker thread while the helper waits for its result. The call has to
// come back as an error, and the helper then logs one more line and returns 0 instead of the crash
// status.
TEST(CrashHook, CrashInBackgroundCommandFailsThatCallAndTheProgramGoesOn) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"panic-in-background-command"}, sandbox.env());
  EXPECT_EQ(result.exit_code, 0);
  const auto output = result.lines();
  // Searched for among all lines, since the place and the log records are on standard output as
  // well.
  EXPECT_NE(std::find(output.begin(), output.end(), "err the command blew up"), output.end());

  const auto crash_file = testing::file_lines(sandbox.panic_file());
  ASSERT_EQ(crash_file.size(), 1u);
  const auto line = parse_crash_line(crash_file[0]);
  ASSERT_TRUE(line) << crash_file[0];
  EXPECT_EQ(line->thread, "worker-1");
  EXPECT_EQ(line->place, printed_place(result));
  EXPECT_EQ(line->message, "the command blew up");
  // The order matters: the helper logs its own line only after the failed result has arrived, so
  // the crash record comes first.
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())),
            (std::vector<std::string>{"[app_lib][ERROR] " + crash_file[0],
                                      "[app_lib][INFO] still running after the crashed command"}));
}

}  // namespace
}  // namespace brinmoor
