// uninstall_plugin: what is deleted, what is skipped, how failures are
// reported, and that a failed uninstall can be repeated.

#include <gtest/gtest.h>

#include "store_env.hpp"
#include "support/system_errors.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using testing::plugin_record;
using testing::StoreEnv;

// Writes the file directly instead of through upserts, so a test can set up whatever records it
// needs, such as the same slug twice.
void write_manifest(const StoreEnv& store, const Json& records) {
  testing::write_file(store.manifest_file(), records.dump(1));
}

// Keeps the order of the manifest, so comparing the result checks the order of the remaining
// records as well as which ones remain. The command's result is held in a local because the loop
// refers into it.
Json slugs() {
  const auto manifest = testing::run_command("get_installed_manifest");
  Json seen = Json::array();
  for (const Json& record : manifest.value()) seen.push_back(record["plugin_slug"]);
  return seen;
}

// A bundle folder with content, including a read-only file.
fs::path make_bundle(const fs::path& path) {
  testing::write_file(path / "Contents" / "x86_64-win" / "Plugin.vst3", "binary");
  testing::write_file(path / "Contents" / "Resources" / "read-only.txt", "r");
  // On Windows the read-only attribute makes a plain delete fail, while on Linux the permissions
  // of the parent folder decide. Uninstalling has to cope with both.
  fs::permissions(path / "Contents" / "Resources" / "read-only.txt", fs::perms::owner_read);
  return path;
}

TEST(Uninstall, DeletesFoldersAndFilesSkipsWhatIsGoneAndDropsTheRecord) {
  StoreEnv store;
  const fs::path root = store.dir().path();
  const fs::path bundle = make_bundle(root / "vst3" / "Alpha.vst3");
  const fs::path single = root / "vst3" / "Alpha.dll";
  testing::write_file(single, "x");
  fs::permissions(single, fs::perms::owner_read);
  // Not created on disk, yet listed in the record between two paths that exist, so skipping it
  // must not end the loop over the paths.
  const fs::path gone = root / "vst3" / "Gone.vst3";
  const fs::path package = root / "cache" / "alpha.zip";
  testing::write_file(package, "zip");
  // Belongs to another record but lies in the same folder as the bundle being removed, which shows
  // that the parent folder is not cleared out.
  const fs::path other_bundle = make_bundle(root / "vst3" / "Beta.vst3");
  write_manifest(store,
                 Json::array({plugin_record("beta", "1", {other_bundle.string()}, "/b.zip"),
                              plugin_record("alpha", "1", {bundle.string(), gone.string(), single.string()},
                                            package.string()),
                              plugin_record("gamma", "1", {}, "/g.zip")}));

  const auto removed = testing::run_command("uninstall_plugin", {{"pluginSlug", "alpha"}});

  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The answer lists what was really deleted, in the order of the record: the missing path is left
  // out, and so is the package, although it is deleted too.
  EXPECT_EQ(*removed, Json::array({bundle.string(), single.string()}));
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(fs::exists(single));
  EXPECT_FALSE(fs::exists(package));
  EXPECT_TRUE(fs::exists(other_bundle));
  EXPECT_EQ(slugs(), Json::array({"beta", "gamma"}));
}

// A bundle moved to another disk with a link left in its place: the link
// goes, the moved bundle and the user's files in it stay; a link whose
// target is gone goes too.
TEST(Uninstall, RemovesALinkedBundleAsALinkAndLeavesWhatItLeadsTo) {
  BRINMOOR_LINUX_ONLY(
      "making a link takes a privilege on Windows and Wine only pretends to; invoke_under_wine.sh shows a "
      "link made from the Linux side");
  StoreEnv store;
  const fs::path root = store.dir().path();
  const fs::path moved = make_bundle(root / "Other Disk" / "Alpha.vst3");
  testing::write_file(moved / "Contents" / "Resources" / "user preset.vstpreset", "the user's own");
  const fs::path link = root / "vst3" / "Alpha.vst3";
  const fs::path dangling = root / "vst3" / "Beta.vst3";
  fs::create_directories(root / "vst3");
  fs::create_directory_symlink(moved, link);
  // The target is not created, so this link dangles from the start.
  fs::create_directory_symlink(root / "Deleted By Hand.vst3", dangling);
  write_manifest(store, Json::array({plugin_record("alpha", "1", {link.string(), dangling.string()}, "")}));

  const auto removed = testing::run_command("uninstall_plugin", {{"pluginSlug", "alpha"}});

  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The dangling link is reported as removed, unlike a path that is gone. A check that follows
  // links would take it for missing and leave it behind.
  EXPECT_EQ(*removed, Json::array({link.string(), dangling.string()}));
  // symlink_status looks at the link itself. Plain exists(path) follows it and would be false for
  // the dangling link even if that were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
  EXPECT_EQ(testing::read_file(moved / "Contents" / "Resources" / "user preset.vstpreset"), "the user's own");
  EXPECT_EQ(testing::read_file(moved / "Contents" / "x86_64-win" / "Plugin.vst3"), "binary");
}

TEST(Uninstall, TheLastPluginLeavesAnEmptyManifestFile) {
  StoreEnv store;
  const fs::path package = store.dir() / "gamma.zip";
  testing::write_file(package, "zip");
  write_manifest(store, Json::array({plugin_record("gamma", "1", {}, package.string())}));

  // With no install paths the answer is an empty array, though the package is deleted; the file
  // then holds an empty list instead of being removed.
  EXPECT_EQ(*testing::run_command("uninstall_plugin", {{"pluginSlug", "gamma"}}), Json::array());
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(testing::read_file(store.manifest_file()), "[]");
}

TEST(Uninstall, ThePackageIsDeletedOnlyWhenItIsAFile) {
  struct Case {
    const char* reason;
    bool make_folder;
    bool make_file;
  };
  for (const Case& c : {
           Case{"package already gone", false, false},
           Case{"package path names a folder: left in place", true, false},
           Case{"package file", false, true},
       }) {
    StoreEnv store;
    const fs::path package = store.dir() / "cache" / "alpha.zip";
    // Writing a file below the package path turns that path into a folder.
    if (c.make_folder) testing::write_file(package / "inside", "x");
    if (c.make_file) testing::write_file(package, "zip");
    write_manifest(store, Json::array({plugin_record("alpha", "1", {}, package.string())}));

    const auto removed = testing::run_command("uninstall_plugin", {{"pluginSlug", "alpha"}});

    ASSERT_TRUE(removed.has_value()) << c.reason << ": " << removed.error();
    // One check covers the three cases: "inside" exists beforehand just in the folder case and has
    // to be there afterwards too.
    EXPECT_EQ(fs::exists(package / "inside"), c.make_folder) << c.reason;
    if (c.make_file) {
      EXPECT_FALSE(fs::exists(package)) << c.reason;
    }
    // The record is dropped in each case, so neither a missing package nor a folder in its place
    // counts as a failure.
    EXPECT_EQ(slugs(), Json::array()) << c.reason;
  }
}

TEST(Uninstall, WithASlugListedTwiceTheFirstRecordsFilesGoAndBothRecords) {
  StoreEnv store;
  const fs::path first = make_bundle(store.dir() / "First.vst3");
  const fs::path second = make_bundle(store.dir() / "Second.vst3");
  write_manifest(store, Json::array({plugin_record("dup", "1", {first.string()}, "/1.zip"),
                                     plugin_record("keep", "1", {}, "/k.zip"),
                                     plugin_record("dup", "2", {second.string()}, "/2.zip")}));

  // Traced through the three records: the first "dup" supplies the paths to delete, both "dup"
  // records are dropped, and "keep" stays. Second.vst3 is left on disk without a record that names
  // it.
  EXPECT_EQ(*testing::run_command("uninstall_plugin", {{"pluginSlug", "dup"}}),
            Json::array({first.string()}));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(slugs(), Json::array({"keep"}));
}

TEST(Uninstall, ASlugNotInTheManifestFailsAndWritesNothing) {
  // "Alpha" and "alpha " differ from the stored slug by case and by a trailing space, so the match
  // must be exact, with no folding or trimming.
  for (const char* slug : {"ghost", "Alpha", "alpha ", ""}) {
    StoreEnv store;
    // Laid out by hand, so even a rewrite with unchanged records would alter the bytes and be
    // noticed.
    const std::string hand_written =
        "[{\"plugin_slug\": \"alpha\", \"version\": \"1\", \"installed_at\": \"t\",\n"
        " \"install_paths\": [], \"package_path\": \"/a.zip\"}]";
    testing::write_file(store.manifest_file(), hand_written);

    EXPECT_EQ(testing::run_command("uninstall_plugin", {{"pluginSlug", slug}}).error(),
              "plugin '" + std::string(slug) + "' is not in the installed manifest");
    EXPECT_EQ(testing::read_file(store.manifest_file()), hand_written) << slug;
  }
}

TEST(Uninstall, WithoutAManifestEveryPluginIsUnknown) {
  StoreEnv store;
  EXPECT_EQ(testing::run_command("uninstall_plugin", {{"pluginSlug", "alpha"}}).error(),
            "plugin 'alpha' is not in the installed manifest");
  // A missing manifest reads as an empty list, and the failed lookup must not leave a file behind.
  EXPECT_FALSE(fs::exists(store.manifest_file()));
}

TEST(Uninstall, APathThatCannotBeRemovedFailsTheUninstallWhichCanBeRepeated) {
  StoreEnv store;
  const fs::path root = store.dir().path();
  const fs::path locked = root / "locked";
  const fs::path stuck_bundle = make_bundle(locked / "Stuck.vst3");
  const fs::path free_file = root / "free" / "Free.dll";
  testing::write_file(free_file, "x");
  const fs::path stuck_file = locked / "Stuck.dll";
  testing::write_file(stuck_file, "x");
  const fs::path package = root / "cache" / "alpha.zip";
  testing::write_file(package, "zip");
  fs::create_directories(store.data_dir());
  // The removable file stands between the two stuck ones, so the test can tell whether work goes
  // on after the first failure and whether the second is reported too.
  write_manifest(store, Json::array({plugin_record(
                            "alpha", "1", {stuck_bundle.string(), free_file.string(), stuck_file.string()},
                            package.string())}));
  auto env = store.variables();
  env["HOME"] = (root / "home").string();
  fs::create_directories(root / "home");
  // Changes what exists at this moment, so the manifest and the home folder have to be in place by
  // now. It must also come before the lock, whose permissions it would overwrite.
  testing::open_to_everyone(root);
  testing::lock_folder(locked);
  const std::string manifest_before = testing::read_file(store.manifest_file());
  // A read-only folder here; on Windows files held open without delete sharing.
  const std::string refused =
      testing::system_error_text(std::errc::permission_denied, testing::windows_sharing_violation);
  // Failures are collected in the order of the record and joined with "; " into one line. Free.dll
  // is not mentioned because its removal succeeds.
  const std::string failure = "err could not remove " + stuck_bundle.string() + ": " + refused + "; " +
                              "could not remove " + stuck_file.string() + ": " + refused;

  const auto first = testing::run_invoke_restricted("uninstall_plugin", {{"pluginSlug", "alpha"}}, env);
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_EQ(first.lines(), std::vector<std::string>{failure});
  // The file after the first stuck path is gone, but the package and the manifest are kept while
  // an install path remains. The surviving record is what lets the uninstall be repeated.
  EXPECT_FALSE(fs::exists(free_file));
  EXPECT_TRUE(fs::exists(stuck_file));
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(testing::read_file(store.manifest_file()), manifest_before);

  const auto again = testing::run_invoke_restricted("uninstall_plugin", {{"pluginSlug", "alpha"}}, env);
  // Free.dll is already missing on this second run and is skipped, so the message is the same as
  // before.
  EXPECT_EQ(again.lines(), std::vector<std::string>{failure});

  testing::unlock_folder(locked);
  const auto finally = testing::run_invoke_restricted("uninstall_plugin", {{"pluginSlug", "alpha"}}, env);
  // The answer covers this run alone: it names the two paths that were stuck and not Free.dll,
  // which the first run deleted.
  EXPECT_EQ(finally.lines(), std::vector<std::string>{
                                 "ok " + Json::array({stuck_bundle.string(), stuck_file.string()}).dump()});
  EXPECT_FALSE(fs::exists(stuck_bundle));
  EXPECT_FALSE(fs::exists(stuck_file));
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(testing::read_file(store.manifest_file()), "[]");
}

TEST(Uninstall, APackageThatCannotBeDeletedDoesNotFailTheUninstall) {
  StoreEnv store;
  const fs::path root = store.dir().path();
  const fs::path bundle = make_bundle(root / "Alpha.vst3");
  const fs::path package = root / "cache" / "alpha.zip";
  testing::write_file(package, "zip");
  fs::create_directories(store.data_dir());
  write_manifest(store, Json::array({plugin_record("alpha", "1", {bundle.string()}, package.string())}));
  auto env = store.variables();
  env["HOME"] = (root / "home").string();
  fs::create_directories(root / "home");
  testing::open_to_everyone(root);
  // Locks just the package's folder. The bundle lies directly under root and must stay removable,
  // so that the package is the one thing that fails.
  testing::lock_folder(root / "cache");

  const auto result = testing::run_invoke_restricted("uninstall_plugin", {{"pluginSlug", "alpha"}}, env);

  // Unlocked before the checks, so the temporary folder can be cleaned up whatever they find.
  testing::unlock_folder(root / "cache");
  // The answer is a plain success without a word about the package. The record is dropped as well,
  // so the leftover package is no longer named in the manifest.
  EXPECT_EQ(result.lines(), std::vector<std::string>{"ok " + Json::array({bundle.string()}).dump()});
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(testing::read_file(store.manifest_file()), "[]");
}

}  // namespace
}  // namespace brinmoor
