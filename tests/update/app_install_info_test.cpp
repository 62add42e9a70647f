// Where the running manager lives: the prefix test against the usual install
// folders, read from the environment on every call.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "commands/update/app_install_info.hpp"
#include "platform/paths.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

// Works on text alone: the paths need not exist, so Windows paths are checked on Linux too. A path
// counts as installed when it begins with the text of ProgramFiles or with a folder taken from
// LOCALAPPDATA; "C:\Program Files (x86)\..." passes because it begins with "C:\Program Files".
// Empty values have cases of their own because every string begins with the empty string, so
// D:\Tools\Manager.exe would pass as installed.
TEST(AppInstallInfo, InstallFolderIsAPlainCaseSensitivePrefix) {
  using Env = std::optional<std::string>;
  struct Case {
    const char* exe;
    Env program_files;
    Env local_app_data;
    bool in_install_folder;
    const char* reason;
  };
  const Env unset;
  for (const Case& c : {
           Case{R"(C:\Program Files\Brinmoor\Manager.exe)", R"(C:\Program Files)", unset, true,
                "machine-wide install"},
           Case{R"(C:\Users\ann\AppData\Local\Programs\Brinmoor\Manager.exe)", R"(C:\Program Files)",
                R"(C:\Users\ann\AppData\Local)", true, "per-user install under the local data folder"},
           Case{R"(C:\Program Files (x86)\Brinmoor\Manager.exe)", R"(C:\Program Files)", unset, true,
                "no separator has to follow the prefix"},
           Case{R"(C:\Users\ann\Downloads\Manager.exe)", R"(C:\Program Files)",
                R"(C:\Users\ann\AppData\Local)", false, "run from the downloads folder"},
           Case{R"(C:\Program Files\Brinmoor\Manager.exe)", unset, unset, true,
                "ProgramFiles unset falls back to C:\\Program Files"},
           Case{R"(C:\Program Files\Brinmoor\Manager.exe)", testing::not_text_in_the_environment, unset, true,
                "ProgramFiles that is not valid text falls back too"},
           Case{R"(c:\Program Files\Brinmoor\Manager.exe)", R"(C:\Program Files)", unset, false,
                "letter case counts"},
           Case{R"(C:/Program Files/Brinmoor/Manager.exe)", R"(C:\Program Files)", unset, false,
                "separators are not normalised"},
           Case{R"(D:\Tools\Manager.exe)", R"(C:\Program Files)", "", false,
                "an empty LOCALAPPDATA is not used as a prefix"},
           Case{R"(D:\Tools\Manager.exe)", "", unset, false,
                "an empty ProgramFiles falls back too, rather than prefixing every path"},
           Case{"/opt/brinmoor/manager", "/opt", unset, true, "any prefix text works"},
       }) {
    // Both variables are set or unset for each case and put back at its end, so the machine's own
    // values cannot decide a result.
    testing::ScopedEnv env({{"ProgramFiles", c.program_files}, {"LOCALAPPDATA", c.local_app_data}});
    const auto info = app_install_info(std::string(c.exe));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["inApplications"], c.in_install_folder) << c.reason << ": " << c.exe;
  }
}

TEST(AppInstallInfo, RecordCarriesThePathTwiceAndFixedValues) {
  testing::ScopedEnv env({{"ProgramFiles", R"(C:\Program Files)"}, {"LOCALAPPDATA", std::nullopt}});
  const auto info = app_install_info(std::string(R"(C:\Program Files\Brinmoor\Manager.exe)"));
  ASSERT_TRUE(info) << info.error();
  // Compared as dumped text, so the order of the keys counts as well as their values. JSON writes
  // each backslash of the path as two.
  EXPECT_EQ(info->dump(), R"({"currentExe":"C:\\Program Files\\Brinmoor\\Manager.exe",)"
                          R"("bundlePath":"C:\\Program Files\\Brinmoor\\Manager.exe",)"
                          R"("inApplications":true,"runningFromDmg":false,"otherInstallPath":null})");
}

// The literal is split after \x80 because a hexadecimal escape takes in the hex digits that
// follow, and b is one. \x80 becomes one U+FFFD; \xE2\x82 wants one more byte, meets the slash and
// also becomes one; \xC3\xA9 is kept as é.
TEST(AppInstallInfo, BytesThatAreNotTextBecomeReplacementCharacters) {
  testing::ScopedEnv env({{"ProgramFiles", std::nullopt}, {"LOCALAPPDATA", std::nullopt}});
  // A stray continuation byte, a three-byte sequence cut short (one
  // replacement for the whole broken part), and valid é.
  const auto info =
      app_install_info(std::string("/opt/a\x80"
                                   "b\xE2\x82/\xC3\xA9"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["currentExe"], "/opt/a\uFFFDb\uFFFD/\u00E9");
  EXPECT_EQ((*info)["bundlePath"], (*info)["currentExe"]);
}

// The argument is either the path or the failure to find it, so the error can be passed in without
// making the system produce one.
TEST(AppInstallInfo, UnresolvablePathIsTheCommandsError) {
  const auto info = app_install_info(std::unexpected(std::string("No such file or directory")));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "failed to resolve current exe: No such file or directory");
}

TEST(AppInstallInfo, CommandReportsTheRunningProgram) {
  const std::filesystem::path program = testing::this_program();
  const std::string exe = platform::path_text(program);
  // ProgramFiles names the folder that this test program is in, so the prefix matches wherever the
  // build lies.
  testing::ScopedEnv env(
      {{"ProgramFiles", platform::path_text(program.parent_path())}, {"LOCALAPPDATA", std::nullopt}});
  const auto info = testing::run_command("get_app_install_info");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["currentExe"], exe);
  EXPECT_EQ((*info)["inApplications"], true);
}

}  // namespace
}  // namespace brinmoor
