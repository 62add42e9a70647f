// Keeping the replaced version, rolling back to it, holding and releasing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "commands/install/kept_versions.hpp"
#include "commands/store/install_records.hpp"
#include "commands/store/installed_manifest.hpp"
#include "keep_fixture.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_command;
using testing::tree_of;
using testing::write_file;

// The paths and helpers the tests share, such as vst3, kept, install and kept_versions, come from
// the fixture.
class Rollback : public testing::KeepFixture {};

// Follows one plug-in through a first install, an update and a reinstall, and reads the summary of
// kept versions after each.
TEST_F(Rollback, AnUpdateKeepsTheReplacedVersionAndASameVersionReinstallDoesNotReplaceIt) {
  ASSERT_TRUE(install("1.0"));
  EXPECT_EQ(kept_versions(), Json::array()) << "a first install replaces nothing";
  ASSERT_TRUE(install("1.1"));
  const Json summary = kept_versions();
  // Asserted before indexing, because reading a missing element of a const JSON array is
  // undefined.
  ASSERT_EQ(summary.size(), 1U) << summary.dump();
  EXPECT_EQ(summary[0]["plugin_slug"], "foo");
  EXPECT_EQ(summary[0]["previous_version"], "1.0");
  EXPECT_EQ(summary[0]["held_at"], nullptr);
  EXPECT_EQ(summary[0]["held_package_sha256"], nullptr);
  // Ten bytes for each of the two files of 1.0, so 20. The text of 1.1 is one byte longer, so
  // counting the wrong version would show.
  EXPECT_EQ(summary[0]["kept_bytes"], std::string("binary 1.0").size() + std::string("preset 1.0").size());
  EXPECT_EQ(read_file(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3"), "binary 1.1!");
  EXPECT_FALSE(fs::exists(vst3 / ".Foo.vst3.bm-install-old")) << "the backup was moved, not left";

  ASSERT_TRUE(install("1.1"));
  const Json after_reinstall = kept_versions();
  ASSERT_EQ(after_reinstall.size(), 1U);
  EXPECT_EQ(after_reinstall[0]["previous_version"], "1.0") << "1.1 over 1.1 is no previous version";
  // One download for 1.0 and one for 1.1; the third install adds none.
  EXPECT_EQ(downloads, 2) << "the reinstall took the saved package whose digest still matches";
}

// The build names release keys: a rollback puts back only a version whose
// recorded statement still verifies against its saved package's digest.
TEST_F(Rollback, RollsBackOnlyToAVersionWhoseRecordedStatementVerifies) {
  struct Case {
    const char* reason;
    // Alters the stored records between the update and the rollback. The path of the saved package
    // is the key into both statements and packages.
    std::function<void(store::InstallRecords&, const std::string& package)> change;
    bool rolls_back;
  };
  const std::vector<Case> cases{
      {"the statement recorded at its install", [](store::InstallRecords&, const std::string&) {}, true},
      {"no statement recorded (installed by a build without keys)",
       [](store::InstallRecords& records, const std::string& package) { records.statements.erase(package); },
       false},
      {"a changed byte in the recorded statement",
       [](store::InstallRecords& records, const std::string& package) {
         // Turns the first "1.0" of the statement into "7.0" and leaves the signature as it was,
         // so the two no longer belong together. The text must contain "1.0" for the index to be
         // valid.
         std::string& text = records.statements.at(package).statement;
         text[text.find("1.0")] = '7';
       },
       false},
      {"another package's digest recorded for it",
       [](store::InstallRecords& records, const std::string& package) {
         // Has the length and the alphabet of a SHA-256 digest, so the entry is well formed and
         // just does not match the package.
         records.packages.at(package) = std::string(64, 'a');
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case starts with no records, kept copies or installed bundles, so nothing an earlier
    // case altered carries over.
    fs::remove_all(scratch / "AppData");
    fs::remove_all(scratch / "Local");
    fs::remove_all(vst3);
    ASSERT_TRUE(install("1.0"));
    ASSERT_TRUE(install("1.1"));
    auto records = store::read_records();
    ASSERT_TRUE(records);
    // Installing 1.1 over 1.0 made 1.0 the previous version, and its entry names the package it
    // came from.
    const std::string package = records->plugins.at("foo").previous->package_path;
    ASSERT_TRUE(records->statements.contains(package)) << "the install recorded the statement it came with";
    // The change goes through the store, so the command that follows reads it from there.
    ASSERT_TRUE(store::change_records([&](store::InstallRecords& changed) { c.change(changed, package); }));

    const auto rolled = run_command("roll_back_plugin", Json{{"pluginSlug", "foo"}});
    EXPECT_EQ(rolled.has_value(), c.rolls_back) << (rolled ? rolled->dump() : rolled.error());
    // Reading the error of a result that holds a value is undefined, so an unexpected success is
    // left to the check above.
    if (!c.rolls_back && !rolled) {
      EXPECT_TRUE(rolled.error().starts_with("cannot roll back to 1.0: ")) << rolled.error();
    }
    // A refusal must leave both the files and the manifest at 1.1, and a success must move both to
    // 1.0.
    EXPECT_EQ(read_file(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3"),
              c.rolls_back ? "binary 1.0" : "binary 1.1!");
    EXPECT_EQ(installed_version(), c.rolls_back ? "1.0" : "1.1");
  }
}

TEST_F(Rollback, KeepingTheReplacedBundleIsARenameOnOneVolume) {
  BRINMOOR_LINUX_ONLY("reads the inode number");
#ifndef _WIN32
  ASSERT_TRUE(install("1.0"));
  struct stat before {};
  // Taken before the update, while the file is still at its installed place.
  ASSERT_EQ(::stat((vst3 / "Foo.vst3/Contents/Resources/old.preset").c_str(), &before), 0);
  ASSERT_TRUE(install("1.1"));
  std::vector<fs::path> kept_presets;
  // Searches the whole kept folder, so the test does not depend on how the folders inside it are
  // named.
  for (const auto& entry : fs::recursive_directory_iterator(kept)) {
    if (entry.path().filename() == "old.preset") kept_presets.push_back(entry.path());
  }
  // Exactly one match: a second would mean that the preset was kept twice, none that it was lost.
  ASSERT_EQ(kept_presets.size(), 1U);
  struct stat after {};
  ASSERT_EQ(::stat(kept_presets[0].c_str(), &after), 0);
  // A rename within one volume keeps the inode number, while a copy is a new file with a number of
  // its own.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the installed file itself, not a copy";
#endif
}

TEST_F(Rollback, RollsBackHoldsAndReleasesAndAllOfItIsReadAfresh) {
  ASSERT_TRUE(install("1.0"));
  ASSERT_TRUE(install("1.1"));
  // Only 1.1 has this bundle. Without it in place, its absence after the rollback would prove
  // nothing.
  ASSERT_TRUE(fs::exists(vst3 / "FooExtra.vst3"));

  const auto rolled = run_command("roll_back_plugin", Json{{"pluginSlug", "foo"}});
  ASSERT_TRUE(rolled) << rolled.error();
  EXPECT_EQ((*rolled)["held_at"], "1.0");
  EXPECT_EQ((*rolled)["record"]["version"], "1.0");
  // Comparing the full listing also catches a leftover backup folder or a stray file of 1.1.
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{
                               "Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/Resources/",
                               "Foo.vst3/Contents/Resources/old.preset", "Foo.vst3/Contents/x86_64-win/",
                               "Foo.vst3/Contents/x86_64-win/Foo.vst3"}))
      << "1.0 whole, and the bundle only 1.1 had is gone";
  EXPECT_EQ(read_file(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3"), "binary 1.0");
  EXPECT_EQ(installed_version(), "1.0");
  const auto manifest = run_command("get_installed_manifest");
  ASSERT_TRUE(manifest);
  // The manifest has to drop FooExtra.vst3 as well, or it would go on naming a bundle that is no
  // longer there.
  EXPECT_EQ((*manifest)[0]["install_paths"], Json::array({testing::path_string(vst3 / "Foo.vst3")}));
  Json summary = kept_versions();
  ASSERT_EQ(summary.size(), 1U) << summary.dump();
  // The statement is stored as a string of JSON, so it is parsed a second time to reach its
  // digest.
  const Json held_statement = Json::parse(summary[0]["held_statement"].get<std::string>());
  EXPECT_EQ(held_statement["sha256"], testing::sha256_hex(zip_1_0)) << "a repair carries 1.0's own statement";
  EXPECT_TRUE(summary[0]["held_signature"].is_string());
  // Both are checked above, and removing them lets the remaining fields be compared as one exact
  // object.
  summary[0].erase("held_statement");
  summary[0].erase("held_signature");
  // No previous version and no kept bytes remain; the entry is still listed because foo is held at
  // 1.0.
  EXPECT_EQ(summary, Json::parse(R"([{"plugin_slug":"foo","previous_version":null,"held_at":"1.0",
                                      "kept_bytes":0,"held_package_sha256":")" +
                                 testing::sha256_hex(zip_1_0) + R"("}])"))
      << "a repair finds 1.0's package by its digest";
  EXPECT_EQ((*rolled)["record"]["package_path"],
            testing::path_string(scratch / "tmp/brinmoor-manager/downloads/foo/foo-1.0-windows-x64.zip"));
  EXPECT_EQ(tree_of(kept), std::vector<std::string>{}) << "the kept copy went back into place";
  EXPECT_TRUE(fs::exists(data / "install_records.json")) << "beside installed.json";

  // Asks for digests too, so the files put back are compared by content with what is recorded for
  // them.
  const auto check =
      run_command("check_installed_plugins", Json{{"digests", true}, {"onProgress", "__CHANNEL__:2"}});
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ((*check)["plugins"], Json::array()) << "the records follow the rollback: " << check->dump();

  // The rollback used up the kept 1.0 and did not keep 1.1 in its place, so there is nothing to go
  // back to.
  const auto again = run_command("roll_back_plugin", Json{{"pluginSlug", "foo"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "no previous version of foo is kept");

  // The hold was all that kept foo in the summary, so releasing it empties the list.
  ASSERT_TRUE(run_command("release_plugin_hold", Json{{"pluginSlug", "foo"}}));
  EXPECT_EQ(kept_versions(), Json::array());
}

TEST_F(Rollback, UninstallAndRemovingKeptVersionsTakeTheKeptCopiesAway) {
  struct Case {
    const char* command;
    Json args;
    Json summary_after;
    const char* reason;
  };
  // The first command names one plug-in and the second takes no arguments. With only foo
  // installed, both must end in the same empty state.
  for (const Case& c : {
           Case{"uninstall_plugin", Json{{"pluginSlug", "foo"}}, Json::array(),
                "an uninstalled plug-in keeps nothing, its hold neither"},
           Case{"remove_kept_versions", Json::object(), Json::array(), "Settings removes kept versions"},
       }) {
    ASSERT_TRUE(install("1.0"));
    ASSERT_TRUE(install("1.1"));
    // Moves the kept 1.0 back into place, so the install that follows has a 1.0 to replace once
    // more.
    ASSERT_TRUE(run_command("roll_back_plugin", Json{{"pluginSlug", "foo"}}));
    ASSERT_TRUE(install("1.1")) << "1.0 is kept again, and installing another version ends the hold";
    // Makes sure there is something to remove, as otherwise the checks after the command would
    // pass without it doing anything.
    ASSERT_NE(tree_of(kept), std::vector<std::string>{});
    const auto done = run_command(c.command, c.args);
    ASSERT_TRUE(done) << c.reason << ": " << done.error();
    EXPECT_EQ(tree_of(kept), std::vector<std::string>{}) << c.reason;
    EXPECT_EQ(kept_versions(), c.summary_after) << c.reason;
    (void)run_command("uninstall_plugin", Json{{"pluginSlug", "foo"}});
  }
}

// Ends the process, as a power cut or a kill would, when asked to rename a
// path whose last two names are `crash_suffix`.
class CrashingRenamer : public BundleRenamer {
 public:
  explicit CrashingRenamer(std::string crash_suffix) : crash_suffix_(std::move(crash_suffix)) {}
  void rename(const fs::path& from, const fs::path& to, std::error_code& error) const override {
    // Looks at the source path before anything is renamed, so the crash leaves that rename undone.
    // _Exit runs no destructors or exit handlers, so nothing gets a chance to tidy up. Status 3 is
    // what the death test waits for.
    if ((from.parent_path().filename() / from.filename()).generic_string() == crash_suffix_) std::_Exit(3);
    // Other renames happen for real, so a crash at the second one leaves the effect of the first
    // on disk.
    BundleRenamer::rename(from, to, error);
  }

 private:
  std::string crash_suffix_;
};

// One point at which the process dies, and the tree it must leave in the VST3 folder.
struct CrashCase {
  // The last two names of the path being moved: "VST3/Foo.vst3" is the installed bundle,
  // "kept-1/Foo.vst3" the kept one.
  std::string crash_at;
  std::vector<std::string> after_crash;
  const char* reason;
};

// 1.1 installed, 1.0 kept, written directly so that the copy of this program
// a death test starts on Windows makes the same state again.
class RollbackDeathTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  // Declared before the variables that point into it, since members are built in this order.
  testing::DeathTestTempDir scratch;
  testing::ScopedEnv env{
      {{"ProgramFiles", (scratch / "Program Files").string()}, {"APPDATA", (scratch / "AppData").string()}}};
  testing::ScopedLocalAppData local{scratch / "Local"};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  // A fixed folder name, so that a crash case can refer to it.
  const fs::path kept_bundle = scratch / "Local" / "kept-1" / "Foo.vst3";

  void SetUp() override {
    // The two versions use different file names, so a listing alone tells which one is in place.
    write_file(vst3 / "Foo.vst3/new.txt", "1.1");
    write_file(kept_bundle / "old.txt", "1.0");
    const std::string installed = testing::path_string(vst3 / "Foo.vst3");
    ASSERT_TRUE(store::write_manifest({{"foo", "1.1", "2026-01-01T00:00:00.000Z", {installed}, "", false}}));
    ASSERT_TRUE(store::change_records([&](store::InstallRecords& records) {
      // Ties the installed path to the kept copy and lists its one file, old.txt, with the three
      // bytes of "1.0".
      records.plugins["foo"].previous = store::KeptVersion{
          "1.0", "", {{installed, testing::path_string(kept_bundle), {{"old.txt", 3, ""}}}}};
    }));
  }
};

// Crashes a rollback at one rename, checks what is left, then runs a second rollback over that
// state to its end.
TEST_P(RollbackDeathTest, ACrashAtEitherRenameLeavesOneWholeVersionAndTheNextRollbackEnds) {
  const CrashCase& c = GetParam();
  // The crash ends only the child process that EXPECT_EXIT starts. Its renames stay on disk, where
  // the checks below find them.
  EXPECT_EXIT((void)roll_back_plugin("foo", {}, CrashingRenamer(c.crash_at)), ::testing::ExitedWithCode(3),
              "")
      << c.reason;
  // In the second case Foo.vst3 itself is missing at this moment, and 1.1 exists only under its
  // backup name.
  EXPECT_EQ(tree_of(vst3), c.after_crash) << c.reason;
  EXPECT_EQ(read_file(kept_bundle / "old.txt"), "1.0") << c.reason << ": the kept copy is still whole";

  // Uses the ordinary renamer and gets no hint of the crash, so it has to recognise a leftover
  // backup from the disk alone.
  const auto rolled = roll_back_plugin("foo", {});
  ASSERT_TRUE(rolled) << c.reason << ": " << rolled.error();
  // Neither the backup nor new.txt may remain, whichever rename was interrupted.
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/old.txt"})) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(
    AtEitherRename, RollbackDeathTest,
    ::testing::Values(CrashCase{"VST3/Foo.vst3",
                                {"Foo.vst3/", "Foo.vst3/new.txt"},
                                "killed before moving 1.1 aside: 1.1 in place"},
                      CrashCase{"kept-1/Foo.vst3",
                                {".Foo.vst3.bm-install-old/", ".Foo.vst3.bm-install-old/new.txt"},
                                "killed between the renames: the backup is the whole 1.1, put back first"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
      // Goes by position, so the names must follow the order of the values above. GoogleTest
      // accepts only letters, digits and underscores here, which rules out using the paths.
      return info.index == 0 ? "BeforeMovingAside" : "BetweenTheRenames";
    });

}  // namespace
}  // namespace brinmoor::install
