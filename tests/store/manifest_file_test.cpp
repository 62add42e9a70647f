// "installed.json": the exact bytes written, the forgiving layout and the
// strict shape accepted on reading.

#include <gtest/gtest.h>

#include "commands/store/installed_manifest.hpp"
#include "store_env.hpp"
#include "support/system_errors.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using testing::StoreEnv;

// The fixture serves as both input and expected output: its records are sent one by one through
// the upsert command into an empty store, and the resulting file must match the fixture byte for
// byte. A change to the writer's layout therefore needs the fixtures changed with it.
TEST(ManifestFile, UpsertsWriteTheExactLayout) {
  for (const char* name : {
           "one-record.json",                 // a record with one install path
           "two-records.json",                // records separated, beta_only true, two paths
           "empty-install-paths.json",        // "[]" on the key's line
           "non-ascii-and-backslashes.json",  // UTF-8 unescaped, backslashes doubled, quote and tab escaped
       }) {
    StoreEnv store;
    const std::string expected = testing::fixture(name);
    const Json records = Json::parse(expected);
    for (const Json& record : records) {
      const auto upserted = testing::run_command("upsert_installed_plugin", {{"entry", record}});
      ASSERT_TRUE(upserted.has_value()) << name << ": " << upserted.error();
      EXPECT_EQ(*upserted, Json(nullptr));
    }

    EXPECT_EQ(testing::read_file(store.manifest_file()), expected) << name;
    EXPECT_EQ(testing::run_command("get_installed_manifest")->dump(), records.dump()) << name;
  }
}

TEST(ManifestFile, NoFileAndBlankFilesAreTheEmptyManifest) {
  struct Case {
    const char* reason;
    std::optional<std::string> content;
  };
  for (const Case& c : {
           Case{"no file", std::nullopt},
           Case{"empty file", ""},
           Case{"ASCII white space", " \n\t\r\n  "},
           Case{"Unicode white space", "\u3000\u00a0\u2028\n\u2003"},
       }) {
    StoreEnv store;
    // Tests the optional, not the text: the case holding "" still creates a file of zero bytes,
    // while nullopt leaves the path without a file.
    if (c.content) testing::write_file(store.manifest_file(), *c.content);

    EXPECT_EQ(testing::run_command("get_installed_manifest")->dump(), "[]") << c.reason;

    // Writing has to start from an empty list too, so after one upsert the file equals the
    // one-record fixture whatever blank content was there before.
    ASSERT_TRUE(testing::run_command("upsert_installed_plugin",
                                     {{"entry", Json::parse(testing::fixture("one-record.json"))[0]}}))
        << c.reason;
    EXPECT_EQ(testing::read_file(store.manifest_file()), testing::fixture("one-record.json")) << c.reason;
  }
}

TEST(ManifestFile, ReadingIgnoresLayoutAndUnknownKeysAndTheNextWriteNormalises) {
  StoreEnv store;
  testing::write_file(store.manifest_file(), testing::fixture("alpha-hand-edited.json"));
  const Json two = Json::parse(testing::fixture("two-records.json"));

  EXPECT_EQ(testing::run_command("get_installed_manifest")->dump(), Json::array({two[0]}).dump());

  // Adding the second record rewrites the first as well, so the byte comparison shows that neither
  // the old layout nor the unknown keys survive the write.
  ASSERT_TRUE(testing::run_command("upsert_installed_plugin", {{"entry", two[1]}}));
  EXPECT_EQ(testing::read_file(store.manifest_file()), testing::fixture("two-records.json"));
}

TEST(ManifestFile, AStrayTemporaryFileIsIgnoredAndReplacedByTheNextWrite) {
  StoreEnv store;
  testing::write_file(store.manifest_file(), testing::fixture("one-record.json"));
  const fs::path stray = store.data_dir() / "installed.json.tmp";
  // Cut off inside a string, so a command that read this file instead of the manifest would meet a
  // parse error.
  testing::write_file(stray, "[{\"plugin_slug\": \"half-writ");

  EXPECT_EQ(testing::run_command("get_installed_manifest")->dump(),
            Json::parse(testing::fixture("one-record.json")).dump());
  ASSERT_TRUE(testing::run_command("upsert_installed_plugin",
                                   {{"entry", Json::parse(testing::fixture("two-records.json"))[1]}}));
  EXPECT_EQ(testing::read_file(store.manifest_file()), testing::fixture("two-records.json"));
  EXPECT_FALSE(fs::exists(stray));
}

// A record that is fine apart from what each case changes.
std::string record_text(const std::string& extra_or_replaced) {
  return "[\n  {\n    \"plugin_slug\": \"alpha\",\n" + extra_or_replaced + "  }\n]";
}

TEST(ManifestFile, AnUnreadableFileFailsEveryManifestCommandAndIsLeftAlone) {
  // Three lines that complete a record once a version line precedes them; the last has no comma
  // because the closing brace follows.
  const std::string rest =
      "    \"installed_at\": \"t\",\n    \"install_paths\": [],\n    \"package_path\": \"/p.zip\"\n";
  struct Case {
    const char* reason;
    std::string content;
    std::string error;
  };
  // Positions follow where a fault is noticed. A missing key or a wrong type inside a record is
  // reported at the record's closing brace. A repeated key is reported at its own closing quote:
  // four spaces and the nine characters of "version" with its quotes end at column 13, and the
  // thirteen of "plugin_slug" at column 17.
  for (const Case& c : {
           // Syntax errors take precedence over shape errors: in the trailing comma case the
           // record also lacks required keys, yet the message is about the ']'. Invalid UTF-8
           // gives "failed to read" instead of "failed to parse"; the byte 0xE9 opens a multi-byte
           // sequence that the quote after it does not continue.
           Case{"a required key missing",
                record_text(
                    "    \"version\": \"1\",\n    \"installed_at\": \"t\",\n    \"install_paths\": []\n"),
                "failed to parse installed manifest: missing key 'package_path' at line 7, column 3"},
           Case{"a key given twice", record_text("    \"version\": \"1\",\n    \"version\": \"2\",\n" + rest),
                "failed to parse installed manifest: duplicate key 'version' at line 5, column 13"},
           Case{"the slug given twice", record_text("    \"plugin_slug\": \"alpha\",\n" + rest),
                "failed to parse installed manifest: duplicate key 'plugin_slug' at line 4, column 17"},
           Case{"version not a string", record_text("    \"version\": 1.5,\n" + rest),
                "failed to parse installed manifest: key 'version' must be a string, found number"
                " at line 8, column 3"},
           Case{"install_paths not an array",
                record_text("    \"version\": \"1\",\n" + std::string("    \"installed_at\": \"t\",\n"
                                                                      "    \"install_paths\": \"/a\",\n"
                                                                      "    \"package_path\": \"/p.zip\"\n")),
                "failed to parse installed manifest: key 'install_paths' must be an array of strings, found "
                "string at line 8, column 3"},
           Case{"an install path not a string",
                record_text(
                    "    \"version\": \"1\",\n    \"installed_at\": \"t\",\n    \"install_paths\": [\"/a\", "
                    "null],\n    \"package_path\": \"/p.zip\"\n"),
                "failed to parse installed manifest: key 'install_paths' must hold only strings, found null"
                " at line 8, column 3"},
           Case{"beta_only not a boolean",
                record_text("    \"version\": \"1\",\n    \"beta_only\": \"yes\",\n" + rest),
                "failed to parse installed manifest: key 'beta_only' must be a boolean, found string"
                " at line 9, column 3"},
           Case{
               "the second record is not an object",
               "[{\"plugin_slug\": \"a\", \"version\": \"1\", "
               "\"installed_at\": \"t\", \"install_paths\": [], "
               "\"package_path\": \"/p\"},\n \"alpha\"]",
               "failed to parse installed manifest: expected an installed plug-in record object, found string"
               " at line 2, column 8"},
           Case{"not an array", "{\n  \"plugin_slug\": \"alpha\"\n}\n",
                "failed to parse installed manifest: expected an array of installed plug-in records, found "
                "object at line 3, column 1"},
           Case{"a trailing comma", "[\n  {\"plugin_slug\": \"a\"},\n]",
                "failed to parse installed manifest: [json.exception.parse_error.101] parse error at line 3, "
                "column 1: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
                "literal"},
           Case{"something after the array", "[]\n[]",
                "failed to parse installed manifest: [json.exception.parse_error.101] parse error at line 2, "
                "column 1: syntax error while parsing value - unexpected '['; expected end of input"},
           Case{"cut short", "[\n  {\"plugin_slug\": \"al",
                "failed to parse installed manifest: [json.exception.parse_error.101] parse error at line 2, "
                "column 22: syntax error while parsing value - invalid string: missing closing quote; last "
                "read: '\"al'"},
           Case{"not UTF-8", record_text("    \"version\": \"caf\xe9\",\n" + rest),
                "failed to read installed manifest: the file is not valid UTF-8"},
       }) {
    StoreEnv store;
    const fs::path bundle = store.dir() / "Alpha.vst3";
    fs::create_directories(bundle);
    testing::write_file(store.manifest_file(), c.content);

    // The three commands run in turn on the same file, and its bytes are compared after the last.
    // The upsert must fail as well: taking an unreadable manifest for an empty one would replace
    // the records it holds.
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"get_installed_manifest", Json::object()},
             {"upsert_installed_plugin", {{"entry", testing::plugin_record("b", "1", {}, "/p.zip")}}},
             {"uninstall_plugin", {{"pluginSlug", "alpha"}}},
         }) {
      const auto result = testing::run_command(command, args);
      ASSERT_FALSE(result.has_value()) << c.reason << ", " << command;
      EXPECT_EQ(result.error(), c.error) << c.reason << ", " << command;
    }
    EXPECT_EQ(testing::read_file(store.manifest_file()), c.content) << c.reason;
    EXPECT_TRUE(fs::exists(bundle)) << c.reason;
  }
}

TEST(ManifestFile, AManifestThatIsAFolderCannotBeRead) {
  StoreEnv store;
  // This makes the last component a folder too, so the path exists but cannot be read as a file,
  // which must not pass for a missing manifest.
  fs::create_directories(store.manifest_file());
  // Windows refuses to open a folder as a file as it refuses any access.
  const std::string failure =
      "failed to read installed manifest: " +
      testing::system_error_text(std::errc::is_a_directory, testing::windows_access_denied);
  EXPECT_EQ(testing::run_command("get_installed_manifest").error(), failure);
  EXPECT_EQ(testing::run_command("upsert_installed_plugin",
                                 {{"entry", testing::plugin_record("b", "1", {}, "/p.zip")}})
                .error(),
            failure);
}

TEST(ManifestFile, AManifestThatCannotBeEncodedIsReportedAndTheFileKept) {
  StoreEnv store;
  testing::write_file(store.manifest_file(), testing::fixture("one-record.json"));
  // The variable `store` does not hide the namespace here, because a name before :: is looked up
  // among namespaces, types and templates only.
  store::InstalledPluginRecord record;
  // The byte 0xFF occurs nowhere in valid UTF-8 and sits at index 1, the position the message
  // names. The '-' after it also ends the hex escape, which would otherwise take in the b.
  record.plugin_slug = "a\xff-b";
  EXPECT_EQ(store::write_manifest({record}).error(),
            "failed to serialize installed manifest: [json.exception.type_error.316] invalid UTF-8 byte at "
            "index 1: 0xFF");
  // Serialising has to succeed before the file is touched, or a failure would cost the records
  // already stored.
  EXPECT_EQ(testing::read_file(store.manifest_file()), testing::fixture("one-record.json"));
}

TEST(ManifestFile, TheHeadlessRunnerReadsAndWritesTheSameFile) {
  StoreEnv store;
  const Json record = Json::parse(testing::fixture("non-ascii-and-backslashes.json"))[0];
  // The runner is a separate process, so it is handed the store's folders as environment
  // variables. The non-ASCII text and the backslashes must survive the trip through its arguments.
  EXPECT_EQ(testing::run_invoke("upsert_installed_plugin", {{"entry", record}}, store.variables()).lines(),
            std::vector<std::string>{"ok null"});
  EXPECT_EQ(testing::read_file(store.manifest_file()), testing::fixture("non-ascii-and-backslashes.json"));
  EXPECT_EQ(testing::run_invoke("get_installed_manifest", Json::object(), store.variables()).lines(),
            std::vector<std::string>{"ok " + Json::array({record}).dump()});
}

}  // namespace
}  // namespace brinmoor
