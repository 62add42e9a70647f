// An environment variable set to the empty text names no folder: every
// reader of APPDATA, LOCALAPPDATA, ProgramFiles and HOME behaves as if it
// were unset, instead of putting files at the root of the file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands/store/install_locations.hpp"
#include "commands/update/app_install_info.hpp"
#include "platform/platform.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;

// Turns success and failure into one text, so that probes with different result types share a
// table. The prefixes keep a folder from passing for an error.
template <class T>
std::string outcome(const std::expected<T, std::string>& result) {
  if (!result) return "error: " + result.error();
  // A Json result is dumped without a prefix; any other T must be able to join a string.
  if constexpr (std::is_same_v<T, Json>) {
    return result->dump();
  } else {
    return "value: " + *result;
  }
}

TEST(EmptyVariable, CountsAsUnsetForEveryReader) {
  testing::TempDir temp;
  const std::string app_data = (temp / "appdata").string();
  const std::string program_files = (temp / "pf").string();
  struct Case {
    const char* variable;
    // The probe is a function because its answer depends on the environment at the time of the
    // call, which the loop sets up first.
    std::function<std::string()> probe;
    std::string unset_outcome;
    const char* reason;
  };
  const Case cases[] = {
      {"APPDATA", [] { return outcome(testing::run_command("get_installed_manifest")); },
       "error: APPDATA is not set", "no data folder at /BrinmoorAudio/Manager"},
      {"ProgramFiles", [] { return outcome(testing::run_command("get_default_install_paths")); },
       R"({"vst3":["C:\\Program Files/Common Files/VST3"],"au":[]})",
       "the default folder falls back, not /Common Files/VST3"},
      {"ProgramFiles", [] { return outcome(store::resolve_vst3_target_folder()); },
       "error: ProgramFiles is not set", "an install places nothing in /Common Files/VST3"},
      {"LOCALAPPDATA", [] { return outcome(app_install_info(std::string("/opt/elsewhere/manager"))); },
       R"({"currentExe":"/opt/elsewhere/manager","bundlePath":"/opt/elsewhere/manager",)"
       R"("inApplications":false,"runningFromDmg":false,"otherInstallPath":null})",
       "an empty folder is not a prefix of every path"},
      {"HOME", [] { return outcome(platform::local_app_data_dir()); }, "error: HOME is not set",
       "the log folder, without XDG_DATA_HOME, is not /.local/share"},
      {"HOME", [] { return outcome(platform::temp_dir()); }, "error: HOME is not set",
       "the cache, without TMPDIR, is not /.cache"},
  };
  for (const Case& c : cases) {
    // The variables that would answer before HOME are unset too: with XDG_DATA_HOME or TMPDIR
    // present, the HOME cases would get a folder instead of the error.
    testing::ScopedEnv base({{"APPDATA", app_data},
                             {"ProgramFiles", program_files},
                             {"LOCALAPPDATA", std::nullopt},
                             {"XDG_DATA_HOME", std::nullopt},
                             {"TMPDIR", std::nullopt},
                             {"XDG_RUNTIME_DIR", std::nullopt}});
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
      // This change lies over base and is undone at the end of each round, so the empty value
      // starts from the same environment as the unset one.
      testing::ScopedEnv variable({{c.variable, value}});
      EXPECT_EQ(c.probe(), c.unset_outcome)
          << c.variable << (value ? " empty" : " unset") << ": " << c.reason;
    }
  }
  // Joining a folder name to an empty variable gives a path from the root, such as
  // /BrinmoorAudio/Manager, so neither folder may exist after the probes.
  for (const char* root_folder : {"/BrinmoorAudio", "/Common Files"}) {
    EXPECT_FALSE(fs::exists(root_folder)) << root_folder;
  }
}

TEST(EmptyVariable, OnlyTheEmptyTextIsDropped) {
  struct Case {
    std::optional<std::string> value;
    // Unset, empty and undecodable text all read as no value, so a caller of platform::env cannot
    // tell them apart.
    std::optional<std::string> read;
    const char* reason;
  };
  // The byte 0xFF cannot occur in UTF-8, so that value is dropped whole, whereas a single space
  // passes: nothing is trimmed before the check for empty.
  for (const Case& c : {
           Case{std::nullopt, std::nullopt, "unset"},
           Case{"", std::nullopt, "empty"},
           Case{"\xFF", std::nullopt, "not UTF-8"},
           Case{" ", " ", "a space is a name, if an odd one"},
           Case{"C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\AppData\\Roaming", "a usual value"},
       }) {
    testing::ScopedEnv env({{"APPDATA", c.value}});
    EXPECT_EQ(platform::env("APPDATA"), c.read) << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor
