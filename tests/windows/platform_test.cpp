// The Windows side of the platform layer where it differs in kind from the
// Linux one: command-line quoting, UTF-16 environment and paths, file
// sharing and replacement.

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/append_file.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/extended_path.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

// Uses the system's own parser as the judge, so the tests check that arguments survive the round
// trip and do not depend on one particular way of quoting.
std::vector<std::wstring> split_by_the_system(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
  // The pointers and the strings they lead to share one block, so they are copied before LocalFree
  // gives it back.
  std::vector<std::wstring> result(parts, parts + count);
  ::LocalFree(parts);
  return result;
}

// Paths reach the file functions in the extended form, which has no length
// limit and takes every name literally: so "." and ".." must be gone first.
TEST(ExtendedPath, IsTheFullPathWithTheLiteralPrefix) {
  struct Case {
    std::wstring path;
    std::wstring extended;
    const char* reason;
  };
  // In the row with a\.\b\..\c the single dot vanishes and the double dot cancels b, which leaves
  // a\c. In the row with a blank after the double dot, that component is an ordinary name and must
  // survive, as must the final dot of b.
  for (const Case& c : {
           Case{LR"(C:\Program Files\Common Files\VST3)", LR"(\\?\C:\Program Files\Common Files\VST3)",
                "a drive path"},
           Case{LR"(c:/Users/x/AppData)", LR"(\\?\c:\Users\x\AppData)", "slashes become backslashes"},
           Case{LR"(C:\)", LR"(\\?\C:\)", "the root of a drive keeps its backslash"},
           Case{LR"(C:\VST3\)", LR"(\\?\C:\VST3)", "a trailing separator goes"},
           Case{LR"(\\server\share\VST3\Foo.vst3)", LR"(\\?\UNC\server\share\VST3\Foo.vst3)",
                "a network share"},
           Case{LR"(\\?\C:\already)", LR"(\\?\C:\already)", "already extended"},
           Case{LR"(\\?\UNC\server\share)", LR"(\\?\UNC\server\share)", "already extended, on a share"},
           Case{LR"(C:\a\.\b\..\c)", LR"(\\?\C:\a\c)", "\".\" and \"..\" resolved, as Windows does"},
           Case{LR"(C:\..\..\a)", LR"(\\?\C:\a)", "\"..\" never climbs above the drive"},
           Case{LR"(C:\a\.. \b.)", LR"(\\?\C:\a\.. \b.)", "names ending in a blank or a dot stay"},
           Case{LR"(relative\path)", LR"(relative\path)",
                "a relative path has no extended form: left as it is"},
           Case{LR"(C:drive-relative)", LR"(C:drive-relative)", "nor has a drive-relative one"},
       }) {
    EXPECT_EQ(platform::win32::extended_path(std::filesystem::path(c.path)), c.extended) << c.reason;
  }
}

TEST(CommandLine, TheSystemSplitsItBackIntoTheSameArguments) {
  struct Case {
    std::string argument;
    const char* reason;
  };
  // Kept in a vector because it is used twice: to build the argument list and, by index, to
  // compare what comes back.
  const std::vector<Case> cases{
      {"plain", "nothing to quote"},
      {"", "an empty argument still counts"},
      {"two words", "a blank"},
      {"tab\there", "a tab"},
      {R"(say "hi")", "quotes inside"},
      {R"(C:\Program Files\)", "backslashes before the closing quote"},
      {R"(C:\a\\b)", "backslashes not before a quote stay as they are"},
      {R"(\\server\share\"x")", "backslashes before a quote"},
      {R"(ends with \)", "one backslash at the end"},
      {"Plügin ♫", "letters outside ASCII"},
      {"& | < > ^ % !", "what cmd would act on is plain text here"},
  };
  std::vector<std::string> arguments;
  for (const auto& c : cases) arguments.push_back(c.argument);
  const std::wstring program = LR"(C:\Program Files\Brinmoor\tool.exe)";
  // The program is passed apart from the arguments, and its path has a blank too, so it needs
  // quoting of its own.
  const auto line = platform::win32::command_line(program, arguments);
  ASSERT_TRUE(line) << line.error();

  const auto parts = split_by_the_system(*line);
  // The program takes the first place, hence one more part than cases. This must be an ASSERT: the
  // loop reads parts[index + 1] and would run past the end if arguments had been merged or lost.
  ASSERT_EQ(parts.size(), cases.size() + 1);
  EXPECT_EQ(parts[0], program);
  for (std::size_t index = 0; index < cases.size(); ++index) {
    // With a length of -1 the size includes the terminator: "plain" gives 6, so the string is made
    // 5 long and the second call puts its terminator where the string keeps its own.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, parts[index + 1].c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, parts[index + 1].c_str(), -1, back.data(), size, nullptr, nullptr);
    EXPECT_EQ(back, cases[index].argument) << cases[index].reason;
  }
  // The system reads the program name by simpler rules than the arguments, with no way to escape a
  // quote, so such a name can only be refused.
  EXPECT_FALSE(platform::win32::command_line(LR"(a"b.exe)", {})) << "a program name with a quote";
}

TEST(Environment, IsReadAsUnicodeAndUnpairedSurrogatesAreNoValue) {
  ::SetEnvironmentVariableW(L"BRINMOOR_TEST_TEXT", L"Pl\u00fcgin \u266b");
  EXPECT_EQ(platform::env("BRINMOOR_TEST_TEXT"), "Plügin ♫");
  // 0xD800 is the first half of a surrogate pair, and the letter b cannot be its second half, so
  // the value is not valid UTF-16 and has no UTF-8 form.
  const wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), L'b', L'\0'};
  ::SetEnvironmentVariableW(L"BRINMOOR_TEST_TEXT", broken);
  EXPECT_EQ(platform::env("BRINMOOR_TEST_TEXT"), std::nullopt);
  ::SetEnvironmentVariableW(L"BRINMOOR_TEST_TEXT", nullptr);
  // Setting the variable to null removed it, so this checks the unset case and leaves nothing
  // behind for later tests.
  EXPECT_EQ(platform::env("BRINMOOR_TEST_TEXT"), std::nullopt);
}

TEST(Folders, TemporaryFolderFollowsTmpAndProgramPathIsThisProgram) {
  testing::TempDir dir;
  // The accented letter makes the path non-ASCII, so a conversion through the wrong code page
  // would show as a different name.
  const std::string folder = platform::path_text(dir.path()) + "\\t\u00e9mp";
  std::filesystem::create_directories(platform::utf8_path(folder));
  {
    testing::ScopedEnv tmp({{"TMP", folder}});
    EXPECT_EQ(platform::temp_dir(), folder) << "no separator at the end either";
  }
  const auto exe = platform::current_exe_path();
  ASSERT_TRUE(exe) << exe.error();
  // Ties the test to its own binary: it must be built under the name windows_tests.exe.
  EXPECT_TRUE(exe->ends_with("\\windows_tests.exe")) << *exe;
  EXPECT_EQ(platform::path_separator(), '\\');
}

TEST(AppendFile, OthersMayReadWriteAndDeleteItWhileItIsOpen) {
  testing::TempDir dir;
  const std::string path = platform::path_text(dir / "manager.log");
  auto log = platform::AppendFile::open(path);
  ASSERT_TRUE(log) << log.error();
  ASSERT_TRUE(log->append("first\n"));
  // Another writer appends too; both lines land at the end.
  auto other = platform::AppendFile::open(path);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(other->append("second\n"));
  // Written through the first handle after the second one has made the file longer. A handle that
  // wrote at its own remembered position would overwrite "second" here.
  ASSERT_TRUE(log->append("third\n"));
  EXPECT_EQ(testing::read_file(platform::utf8_path(path)), "first\nsecond\nthird\n");
  // The lines are 6, 7 and 6 bytes, 19 in all. The first handle wrote only 12 of them, so its size
  // has to take in the other writer's bytes.
  EXPECT_EQ(log->size(), 19u);
  // Both handles are still open here, so the removal works only if each was opened with delete
  // sharing.
  EXPECT_TRUE(std::filesystem::remove(platform::utf8_path(path)))
      << "the log must not hold off a rotation or a cleanup";
}

TEST(DurableWrite, ReplacesTheFileAndAFileHeldWithoutDeleteSharingRefusesCleanly) {
  testing::TempDir dir;
  const std::string path = platform::path_text(dir / "installed.json");
  ASSERT_TRUE(platform::write_file_durably(path, "old"));
  // The first write creates the file; this one has to replace a file that exists.
  ASSERT_TRUE(platform::write_file_durably(path, "new"));
  EXPECT_EQ(testing::read_file(platform::utf8_path(path)), "new");

  // A reader that shares nothing but reading (as some scanners do) blocks the
  // rename: the write fails, the content stays, no temporary file is left.
  const HANDLE held = ::CreateFileW(platform::utf8_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the handle nothing would block the rename, and the checks below would mean nothing.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The result is kept and checked after the handle is closed, so the reads below meet no other
  // open handle.
  const auto refused = platform::write_file_durably(path, "newer");
  ::CloseHandle(held);
  EXPECT_FALSE(refused);
  EXPECT_EQ(testing::read_file(platform::utf8_path(path)), "new");
  // Expects the temporary file beside its target, under the same name with .tmp added.
  EXPECT_FALSE(std::filesystem::exists(platform::utf8_path(path + ".tmp")));
}

}  // namespace
}  // namespace brinmoor
