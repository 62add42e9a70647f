// The data folder, the settings file and the install folders in effect,
// through the real command table and the headless runner.

#include <gtest/gtest.h>

#include "commands/store/install_locations.hpp"
#include "commands/store/manager_config.hpp"
#include "store_env.hpp"
#include "support/native_path.hpp"
#include "support/system_errors.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using testing::native_path;
using testing::path_string;
using testing::StoreEnv;

// With ProgramFiles unset, its usual place on Windows, joined with the
// system's own separator.
#ifdef _WIN32
const std::string unset_program_files_default = R"(C:\Program Files\Common Files\VST3)";
#else
const std::string unset_program_files_default = R"(C:\Program Files/Common Files/VST3)";
#endif

// The au list stays empty even for cases that set custom_au_path, such as "/au": the expected
// answer carries no Audio Unit folder.
Json locations(const std::string& vst3) { return Json{{"vst3", Json::array({vst3})}, {"au", Json::array()}}; }

TEST(InstallLocations, DefaultPathsFollowTheSettingsAndProgramFiles) {
  struct Case {
    const char* reason;
    std::optional<std::string> program_files;
    std::optional<std::string> config;  // content of config.json, none for no file
    std::string vst3;
  };
  const std::string vst3_default = native_path("/opt/Program Files/Common Files/VST3");
  const std::string pf = native_path("/opt/Program Files");
  // Settings count as a whole or not at all: one wrong type, a repeated key, a missing brace or a
  // bad byte discards the file, and the call still succeeds with the default. So "/v" next to a
  // custom_au_path of false is not used.
  for (const Case& c : {
           Case{"first run", pf, std::nullopt, vst3_default},
           Case{"trailing separator is not doubled", native_path("/opt/Program Files/"), std::nullopt,
                vst3_default},
           Case{"unset ProgramFiles falls back", std::nullopt, std::nullopt, unset_program_files_default},
           Case{"custom folder replaces the default", pf,
                R"({"custom_vst3_path": "D:\\Plug-ins", "custom_au_path": null})", "D:\\Plug-ins"},
           Case{"custom folder needs no ProgramFiles", std::nullopt, R"({"custom_vst3_path": "/mnt/vst"})",
                "/mnt/vst"},
           Case{"an empty custom folder is still a folder", pf, R"({"custom_vst3_path": ""})", ""},
           Case{"any key order, unknown keys ignored", pf,
                R"({"theme": [1, {"x": 2}], "custom_au_path": "/au", "custom_vst3_path": "/v"})", "/v"},
           Case{"only an Audio Unit folder", pf, R"({"custom_au_path": "/Library/Components"})",
                vst3_default},
           Case{"null means not set", pf, R"({"custom_vst3_path": null})", vst3_default},
           Case{"empty file", pf, "", vst3_default},
           Case{"not JSON", pf, "custom_vst3_path = /v", vst3_default},
           Case{"cut short, as a save in progress could look", pf, R"({"custom_vst3_path": "/v")",
                vst3_default},
           Case{"not an object", pf, R"(["/v"])", vst3_default},
           Case{"wrong type", pf, R"({"custom_vst3_path": 5})", vst3_default},
           Case{"a wrong Audio Unit value spoils the whole file", pf,
                R"({"custom_vst3_path": "/v", "custom_au_path": false})", vst3_default},
           Case{"a key given twice", pf, R"({"custom_vst3_path": "/a", "custom_vst3_path": "/b"})",
                vst3_default},
           Case{"not UTF-8", pf, "{\"custom_vst3_path\": \"/v\xff\"}", vst3_default},
       }) {
    StoreEnv store;
    // This goes over the ProgramFiles of StoreEnv, and no value unsets it. Being declared later,
    // it is undone before the store's own environment.
    testing::ScopedEnv program_files({{"ProgramFiles", c.program_files}});
    // An empty text still writes a file, so "empty file" differs from "first run", where none is
    // written; both end at the default.
    if (c.config) testing::write_file(store.config_file(), *c.config);

    const auto result = testing::run_command("get_default_install_paths");

    ASSERT_TRUE(result.has_value()) << c.reason << ": " << result.error();
    // Comparing the dumped text checks the key order as well: vst3 comes before au.
    EXPECT_EQ(result->dump(), locations(c.vst3).dump()) << c.reason;
    // Asking for the paths creates the data folder as a side effect, even on a first run with no
    // settings to read.
    EXPECT_TRUE(fs::is_directory(store.data_dir())) << c.reason;
  }
}

TEST(InstallLocations, SettingsFolderThatIsAFolderCountsAsNoSettings) {
  StoreEnv store;
  // A folder at the path of config.json exists but cannot be read as a file, so a check for
  // existence alone would not be enough.
  fs::create_directories(store.config_file());
  EXPECT_EQ(testing::run_command("get_default_install_paths")->dump(),
            locations(path_string(store.program_files() / "Common Files" / "VST3")).dump());
}

TEST(InstallLocations, SavedSettingsAreWrittenInTheirExactLayout) {
  struct Case {
    const char* reason;
    Json args;
    std::string file;
  };
  // The file is compared byte for byte: two-space indent, custom_vst3_path first, nulls written
  // out, no line feed after the closing brace. The path D:\Plug-ins is D:\\Plug-ins in the file,
  // hence the four backslashes in the literal.
  for (const Case& c : {
           Case{"both set; backslashes doubled, non-ASCII kept",
                Json{{"vst3Path", "D:\\Plug-ins\\VST3 Müller"},
                     {"auPath", "/Library/Audio/Plug-Ins/Components"}},
                "{\n  \"custom_vst3_path\": \"D:\\\\Plug-ins\\\\VST3 Müller\",\n"
                "  \"custom_au_path\": \"/Library/Audio/Plug-Ins/Components\"\n}"},
           Case{"both null", Json{{"vst3Path", nullptr}, {"auPath", nullptr}},
                "{\n  \"custom_vst3_path\": null,\n  \"custom_au_path\": null\n}"},
           Case{"missing keys read as null", Json::object(),
                "{\n  \"custom_vst3_path\": null,\n  \"custom_au_path\": null\n}"},
           Case{"values kept exactly, no trimming", Json{{"vst3Path", " "}, {"auPath", ""}},
                "{\n  \"custom_vst3_path\": \" \",\n  \"custom_au_path\": \"\"\n}"},
       }) {
    StoreEnv store;
    const auto saved = testing::run_command("set_custom_install_paths", c.args);
    ASSERT_TRUE(saved.has_value()) << c.reason << ": " << saved.error();
    EXPECT_EQ(*saved, Json(nullptr)) << c.reason;
    EXPECT_EQ(testing::read_file(store.config_file()), c.file) << c.reason;
  }
}

TEST(InstallLocations, ASaveTakesEffectAtTheNextCallAndReplacesBothFields) {
  StoreEnv store;
  const std::string vst3_default = path_string(store.program_files() / "Common Files" / "VST3");
  // A save must not depend on the old settings being readable: it replaces the garbage.
  testing::write_file(store.config_file(), "garbage");

  ASSERT_TRUE(testing::run_command("set_custom_install_paths", {{"vst3Path", "/v"}, {"auPath", "/au"}}));
  EXPECT_EQ(testing::run_command("get_default_install_paths")->dump(), locations("/v").dump());

  // The null takes back "/v" instead of leaving it in place, since a save writes both fields and
  // merges nothing; the next answer is the default folder again.
  ASSERT_TRUE(testing::run_command("set_custom_install_paths", {{"vst3Path", nullptr}, {"auPath", "/au2"}}));
  EXPECT_EQ(testing::run_command("get_default_install_paths")->dump(), locations(vst3_default).dump());
  EXPECT_EQ(testing::read_file(store.config_file()),
            "{\n  \"custom_vst3_path\": null,\n  \"custom_au_path\": \"/au2\"\n}");
}

TEST(InstallLocations, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* reason;
    Json args;
    std::string error_start;
  };
  // vst3Path is checked before auPath, so with true and 5 the message names vst3Path. In the last
  // case the good vst3Path is not saved by itself either.
  for (const Case& c : {
           Case{"vst3Path not a string", Json{{"vst3Path", 5}, {"auPath", "/au"}},
                "invalid argument 'vst3Path' for command 'set_custom_install_paths': "},
           Case{"the first bad argument is the one reported", Json{{"vst3Path", true}, {"auPath", 5}},
                "invalid argument 'vst3Path' for command 'set_custom_install_paths': "},
           Case{"auPath not a string", Json{{"vst3Path", "/v"}, {"auPath", Json::array()}},
                "invalid argument 'auPath' for command 'set_custom_install_paths': "},
       }) {
    StoreEnv store;
    const auto result = testing::run_command("set_custom_install_paths", c.args);
    ASSERT_FALSE(result.has_value()) << c.reason;
    // The text after the colon gives the details of the mismatch and is left open; the argument
    // and the command named before it are fixed.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.reason << ": " << result.error();
    EXPECT_FALSE(fs::exists(store.config_file())) << c.reason;
  }
}

TEST(InstallLocations, WithoutAppDataOnlyTheDefaultPathsStillAnswer) {
  StoreEnv store;
  // Declared after the store, so APPDATA is unset for the rest of the test and comes back before
  // the store is taken down.
  testing::ScopedEnv no_app_data({{"APPDATA", std::nullopt}});

  // Without a data folder there are no settings to read, so this command answers from ProgramFiles
  // alone.
  EXPECT_EQ(testing::run_command("get_default_install_paths")->dump(),
            locations(path_string(store.program_files() / "Common Files" / "VST3")).dump());
  // The arguments are valid, so the error comes from the data folder and not from the argument
  // checks. Even get_installed_manifest, which is asked just to read, needs the folder.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"set_custom_install_paths", {{"vst3Path", "/v"}, {"auPath", nullptr}}},
           {"get_installed_manifest", Json::object()},
           {"upsert_installed_plugin", {{"entry", testing::plugin_record("a", "1", {}, "/p.zip")}}},
           {"uninstall_plugin", {{"pluginSlug", "a"}}},
       }) {
    EXPECT_EQ(testing::run_command(command, args).error(), "APPDATA is not set") << command;
  }
}

TEST(InstallLocations, ADataFolderThatCannotBeCreatedFailsEveryStoreCommand) {
  StoreEnv store;
  // The data folder would lie below this file, so creating it fails with the system's "Not a
  // directory".
  testing::write_file(store.app_data(), "a file where the folder should be");

  // For the default paths a data folder that cannot be created is no error, in contrast to the
  // commands below.
  EXPECT_TRUE(testing::run_command("get_default_install_paths").has_value());
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"set_custom_install_paths", {{"vst3Path", "/v"}, {"auPath", nullptr}}},
           {"get_installed_manifest", Json::object()},
           {"upsert_installed_plugin", {{"entry", testing::plugin_record("a", "1", {}, "/p.zip")}}},
           {"uninstall_plugin", {{"pluginSlug", "a"}}},
       }) {
    EXPECT_EQ(testing::run_command(command, args).error(),
              "failed to create manager data directory: Not a directory")
        << command;
  }
}

TEST(InstallLocations, AFailedSaveReportsTheCauseAndLeavesNoTemporaryFile) {
  StoreEnv store;
  // With a folder that has something in it at the place of config.json, the save cannot put its
  // file there.
  fs::create_directories(store.config_file() / "in-the-way");

  // Windows refuses to replace a folder by a file as it refuses any access.
  EXPECT_EQ(
      testing::run_command("set_custom_install_paths", {{"vst3Path", "/v"}, {"auPath", nullptr}}).error(),
      "failed to write config: " +
          testing::system_error_text(std::errc::is_a_directory, testing::windows_access_denied));
  // A default-made directory_iterator marks the end, so the pair lists the whole data folder. With
  // config.json as its single entry, no temporary file is left.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(store.data_dir()), fs::directory_iterator()),
            std::vector<fs::path>{store.config_file()});
}

TEST(InstallLocations, SettingsThatCannotBeEncodedAreReportedAndNotWritten) {
  StoreEnv store;
  // The byte 0xFF follows '/' at 0 and 'v' at 1, hence index 2. The JSON library throws on such
  // text, and save_settings hands the message back as an error.
  EXPECT_EQ(
      store::save_settings({"/v\xff", std::nullopt}).error(),
      "failed to serialize config: [json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF");
  EXPECT_FALSE(fs::exists(store.config_file()));
}

TEST(InstallLocations, TheVst3TargetFolderIsResolvedAndCreated) {
  struct Case {
    const char* reason;
    std::optional<std::string> program_files;  // below the temporary folder
    std::optional<std::string> custom;         // below the temporary folder
    std::optional<std::string> target;         // below the temporary folder, none for an error
    std::string error;
  };
  // ProgramFiles is required even when a custom folder is set: the fourth case fails although
  // "custom" is saved. get_default_install_paths is less strict and answers with the custom folder
  // alone.
  for (const Case& c : {
           Case{"default folder", "pf", std::nullopt, "pf/Common Files/VST3", ""},
           Case{"custom folder with missing parents", "pf", "custom/deep/VST3", "custom/deep/VST3", ""},
           Case{"ProgramFiles unset", std::nullopt, std::nullopt, std::nullopt, "ProgramFiles is not set"},
           Case{"ProgramFiles unset, custom folder or not", std::nullopt, "custom", std::nullopt,
                "ProgramFiles is not set"},
           Case{"a parent is a file", "pf", "a-file/VST3", std::nullopt,
                "failed creating Windows VST3 target directory: Not a directory"},
       }) {
    StoreEnv store;
    const fs::path root = store.dir().path();
    // This plain file is the parent in the "a-file/VST3" case, where no folder can be made below
    // it.
    testing::write_file(root / "a-file", "");
    // The cases hold paths relative to root, which are joined here: "pf" becomes root/pf. No value
    // leaves ProgramFiles unset.
    testing::ScopedEnv program_files(
        {{"ProgramFiles",
          c.program_files ? std::optional((root / *c.program_files).string()) : std::nullopt}});
    if (c.custom) {
      ASSERT_TRUE(testing::run_command("set_custom_install_paths",
                                       {{"vst3Path", (root / *c.custom).string()}, {"auPath", nullptr}}));
    }

    const auto target = store::resolve_vst3_target_folder();

    if (c.target) {
      ASSERT_TRUE(target.has_value()) << c.reason << ": " << target.error();
      // The custom folder is kept as given, separators and all: the same path.
      EXPECT_EQ(platform::utf8_path(*target), root / platform::utf8_path(*c.target)) << c.reason;
      // The call makes missing parents too: custom/deep/VST3 is there although the test created
      // none of its three levels.
      EXPECT_TRUE(fs::is_directory(*target)) << c.reason;
    } else {
      ASSERT_FALSE(target.has_value()) << c.reason;
      EXPECT_EQ(target.error(), c.error) << c.reason;
      // A call that fails must not leave the custom folder behind.
      if (c.custom) {
        EXPECT_FALSE(fs::exists(root / *c.custom)) << c.reason;
      }
    }
  }
}

// Saving keeps any text; an install refuses a folder that would resolve
// against the working folder, and creates nothing there.
TEST(InstallLocations, FoldersThatAreNotAbsoluteAreRefusedInsteadOfUsingTheWorkingFolder) {
  struct Case {
    const char* reason;
    std::optional<std::string> custom;
    std::optional<std::string> program_files;  // the store's own when not given
    std::string error;
  };
  const std::string failure = "failed creating Windows VST3 target directory: ";
  // An empty custom folder is not the same as null: it is saved and used, then refused with a
  // message of its own. "relative/VST3" and "./VST3" are refused because neither starts at a root.
  for (const Case& c : {
           Case{"an empty custom folder", "", std::nullopt, failure + "the folder path is empty"},
           Case{"a relative custom folder", "relative/VST3", std::nullopt,
                failure + "the folder path is not absolute"},
           Case{"a custom folder that starts at the working folder", "./VST3", std::nullopt,
                failure + "the folder path is not absolute"},
           Case{"a relative ProgramFiles makes the default folder relative", std::nullopt, "Program Files",
                failure + "the folder path is not absolute"},
       }) {
    StoreEnv store;
    const fs::path working = store.dir() / "working";
    fs::create_directories(working);
    // No value means the store's own folder here, not unset as in the table above, so the first
    // three errors come from the custom folder and not from ProgramFiles.
    testing::ScopedEnv program_files(
        {{"ProgramFiles", c.program_files.value_or(store.program_files().string())}});
    // This asks whether a value is given, not whether it has text, so the empty folder is saved as
    // well.
    if (c.custom) {
      ASSERT_TRUE(
          testing::run_command("set_custom_install_paths", {{"vst3Path", *c.custom}, {"auPath", nullptr}}))
          << c.reason << ": saving keeps the text as it is";
    }
    const fs::path started_in = fs::current_path();
    fs::current_path(working);
    const auto target = store::resolve_vst3_target_folder();
    // The working folder belongs to the whole process, so it goes back before the checks: a failed
    // ASSERT leaves the test at once, and later tests would start in a folder of this store.
    fs::current_path(started_in);

    ASSERT_FALSE(target.has_value()) << c.reason << ": " << *target;
    EXPECT_EQ(target.error(), c.error) << c.reason;
    // Had "relative/VST3" been used as it stands, working/relative/VST3 would now exist.
    EXPECT_TRUE(fs::is_empty(working)) << c.reason << ": nothing is made in the working folder";
  }
}

TEST(InstallLocations, TheDataFolderNeedsAppData) {
  StoreEnv store;
  EXPECT_EQ(*store::manager_data_dir(), store.data_dir().string());
  testing::ScopedEnv no_app_data({{"APPDATA", std::nullopt}});
  EXPECT_EQ(store::manager_data_dir().error(), "APPDATA is not set");
}

TEST(InstallLocations, TheHeadlessRunnerAnswersFromTheSameFiles) {
  StoreEnv store;
  // The runner is a separate process, so it is handed the store's environment, and the settings
  // pass from one call to the next through config.json. It prints "ok " and then the result as
  // JSON.
  const auto saved = testing::run_invoke("set_custom_install_paths",
                                         {{"vst3Path", "D:\\VST3 ü"}, {"auPath", "/au"}}, store.variables());
  EXPECT_EQ(saved.lines(), std::vector<std::string>{"ok null"});

  const auto paths = testing::run_invoke("get_default_install_paths", Json::object(), store.variables());
  EXPECT_EQ(paths.exit_code, 0);
  // In this raw literal the doubled backslash is JSON's escape for a single one, and ü is printed
  // as it is.
  EXPECT_EQ(paths.lines(), std::vector<std::string>{R"(ok {"vst3":["D:\\VST3 ü"],"au":[]})"});

  // Both the saved folder and ProgramFiles have to go, as either would answer before the built-in
  // default.
  fs::remove(store.config_file());
  auto unset = store.variables();
  unset["ProgramFiles"] = std::nullopt;
  EXPECT_EQ(testing::run_invoke("get_default_install_paths", Json::object(), unset).lines(),
            std::vector<std::string>{"ok " + locations(unset_program_files_default).dump()});
}

// The settings screen says when this account cannot write in the VST3 folder
// in use: a folder made and removed there tells, and nothing stays behind.
TEST(CheckVst3Folder, TellsWhetherThisAccountCanMakeSomethingInTheFolderInUse) {
  BRINMOOR_LINUX_ONLY(
      "Wine runs every program as the account that owns the prefix, root here, and a read-only mark on a "
      "Windows folder keeps nothing from being made in it");
  StoreEnv store;
  const fs::path root = store.dir().path();
  const fs::path vst3 = root / "VST3";
  fs::create_directories(vst3);
  ASSERT_TRUE(
      testing::run_command("set_custom_install_paths", {{"vst3Path", vst3.string()}, {"auPath", nullptr}}));
  auto env = store.variables();
  env["HOME"] = (root / "home").string();
  fs::create_directories(root / "home");
  testing::open_to_everyone(root);

  EXPECT_EQ(testing::run_invoke_restricted("check_vst3_folder", Json::object(), env).lines(),
            std::vector<std::string>{R"(ok {"writable":true,"reason":null})"});
  // Command, settings and environment stay the same and just the lock is new, so the changed
  // answer comes from trying the folder. The command itself still succeeds and carries the refusal
  // in reason.
  testing::lock_folder(vst3);
  EXPECT_EQ(testing::run_invoke_restricted("check_vst3_folder", Json::object(), env).lines(),
            std::vector<std::string>{R"(ok {"writable":false,"reason":"Permission denied"})"});
  testing::unlock_folder(vst3);
  // This covers both runs: the folder that the first one made to find out must be gone, and the
  // refused one must have left nothing.
  EXPECT_TRUE(fs::is_empty(vst3));
}

}  // namespace
}  // namespace brinmoor
