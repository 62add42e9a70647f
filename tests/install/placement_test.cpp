// Finding bundles in an unpacked tree and swapping them into the VST3 folder.

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "commands/install/placement.hpp"
#include "support/native_path.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_of;
using testing::write_file;

// How the system refuses to rename a path that another program holds: a
// mount point or a running binary here, a sharing or lock violation on Windows.
#ifdef _WIN32
const std::error_code held_open(32, std::system_category());
const std::error_code held_locked(33, std::system_category());
#else
const std::error_code held_open = std::make_error_code(std::errc::device_or_resource_busy);
const std::error_code held_locked = std::make_error_code(std::errc::text_file_busy);
#endif
// Kept apart from the two codes above, since place_bundles treats them differently: a held path is
// reported as in use, this one with the system's own text.
const std::error_code denied = std::make_error_code(std::errc::permission_denied);

// Renames like the file system, except the ones it is told to refuse.
class FailingRenamer : public BundleRenamer {
 public:
  explicit FailingRenamer(std::string refused_suffix,
                          std::error_code cause = std::make_error_code(std::errc::permission_denied))
      : refused_suffix_(std::move(refused_suffix)), cause_(cause) {}
  void rename(const fs::path& from, const fs::path& to, std::error_code& error) const override {
    // A swap renames Foo.vst3 to .Foo.vst3.bm-install-old, then .Foo.vst3.bm-install-tmp to
    // Foo.vst3. Matching the end of the source path picks one of them: "Foo.vst3" refuses the
    // first, ".bm-install-tmp" the second. Putting the backup back starts from a path ending in
    // ".bm-install-old", which neither suffix matches, so the rollback still works.
    if (from.string().ends_with(refused_suffix_)) {
      error = cause_;
      return;
    }
    BundleRenamer::rename(from, to, error);
  }

 private:
  std::string refused_suffix_;
  std::error_code cause_;
};

class PlacementTest : public ::testing::Test {
 protected:
  // Shared with the copy of this program that a death test starts on Windows.
  testing::DeathTestTempDir scratch;
  testing::ScopedEnv env{
      {{"ProgramFiles", (scratch / "Program Files").string()}, {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  const fs::path extracted = scratch / "extracted";

  std::vector<std::string> placed(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back((vst3 / name).string());
    return paths;
  }
};

TEST_F(PlacementTest, FindsBundlesAtAnyDepthAndPlacesThemAtTheTop) {
  write_file(extracted / "Foo/Win/Foo.vst3/Contents/x86_64-win/Foo.vst3", "foo binary");
  // The search does not go into a bundle it has found, so Inner.vst3 travels as part of Foo.vst3
  // and is not placed at the top by itself.
  write_file(extracted / "Foo/Win/Foo.vst3/Contents/Inner.vst3/x", "a bundle inside a bundle");
  write_file(extracted / "__MACOSX/Foo/Win/Ghost.vst3/junk", "resource fork");
  write_file(extracted / "Foo/__pycache__/Hidden.vst3/x", "in a folder starting with __");
  write_file(extracted / "Foo/Loose.vst3", "a file, not a bundle");
  // The ending is compared with its case, so Caps.VST3 is walked through like any other folder and
  // is not placed itself.
  write_file(extracted / "Foo/Caps.VST3/Inside.vst3/x", "found through a folder that only looks like one");
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> sorted = *result;
  // The order in which a directory is read is unspecified, so only the set of placed bundles is
  // compared.
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, placed({"Foo.vst3", "Inside.vst3"}));
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{
                               "Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/Inner.vst3/",
                               "Foo.vst3/Contents/Inner.vst3/x", "Foo.vst3/Contents/x86_64-win/",
                               "Foo.vst3/Contents/x86_64-win/Foo.vst3", "Inside.vst3/", "Inside.vst3/x"}));
  EXPECT_EQ(read_file(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3"), "foo binary");
}

TEST_F(PlacementTest, PlacesSeveralBundlesInTheOrderTheyAreListed) {
  write_file(extracted / "Foo.vst3/foo.txt", "f");
  write_file(extracted / "Bar.vst3/bar.txt", "b");
  std::vector<std::string> listed;
  // The expected order is read from the same folder in the same way, since directory_iterator
  // promises no sorting and the names need not come out alphabetically.
  for (const auto& entry : fs::directory_iterator(extracted))
    listed.push_back(entry.path().filename().string());
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, placed(listed));
}

TEST_F(PlacementTest, CreatesTheVst3FolderEvenWhenNoBundleIsFound) {
  write_file(extracted / "readme.txt", "no bundle here");
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(fs::is_directory(vst3));
}

TEST_F(PlacementTest, ReplacesAnInstalledBundleEntirelyAndClearsLeftovers) {
  // This file is absent from the new bundle, so it would survive if the new files were merged into
  // the old folder instead of replacing it.
  write_file(vst3 / "Foo.vst3/Contents/old-only.txt", "old");
  write_file(vst3 / "Foo.vst3/Contents/shared.txt", "old");
  write_file(vst3 / ".Foo.vst3.bm-install-tmp/stale-staging.txt", "from an interrupted run");
  // Foo.vst3 is in place, so this backup is stale and must be deleted. When the bundle itself is
  // missing, the same folder is the only copy and is put back instead.
  write_file(vst3 / ".Foo.vst3.bm-install-old/stale-backup.txt", "from an interrupted run");
  write_file(extracted / "Foo.vst3/Contents/shared.txt", "new");
  write_file(extracted / "Foo.vst3/Contents/new-only.txt", "new");
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, placed({"Foo.vst3"}));
  EXPECT_EQ(tree_of(vst3),
            (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/new-only.txt",
                                      "Foo.vst3/Contents/shared.txt"}));
  EXPECT_EQ(read_file(vst3 / "Foo.vst3/Contents/shared.txt"), "new");
}

// On the extraction's volume each placed file is a further name of the
// unpacked one, so its bytes are written once; the placed bundle is the same.
TEST_F(PlacementTest, PlacesFilesAsFurtherNamesOfTheUnpackedOnesOnTheSameVolume) {
  const std::vector<std::string> files{"Foo.vst3/Contents/x86_64-win/Foo.vst3",
                                       "Foo.vst3/Contents/Resources/a"};
  for (const std::string& file : files) write_file(extracted / file, file);
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  for (const std::string& file : files) {
    EXPECT_EQ(read_file(vst3 / file), file);
    // Comparing contents would pass for a copy too. equivalent() is true only when both paths lead
    // to the same file on the same device.
    EXPECT_TRUE(fs::equivalent(vst3 / file, extracted / file)) << file << " was copied, not linked";
  }
}

#ifndef _WIN32
// A folder on the other volume of this machine: /dev/shm, a tmpfs.
class OtherVolumeFolder {
 public:
  OtherVolumeFolder() {
    std::string name = "/dev/shm/brinmoor-other-volume-XXXXXX";
    // mkdtemp writes the chosen letters over the six X, so it needs the string's own buffer. On
    // failure path_ stays empty, which the test takes as a reason to skip.
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~OtherVolumeFolder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  OtherVolumeFolder(const OtherVolumeFolder&) = delete;
  OtherVolumeFolder& operator=(const OtherVolumeFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A path that cannot be read by stat also gives false, so the answer means "different volumes"
// only when both paths exist.
bool on_one_volume(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}
#endif

// No link reaches across volumes: the files' bytes are copied instead, and
// the placed bundle is the same, whole.
TEST_F(PlacementTest, CopiesTheFilesWhereNoLinkCanBeMade) {
  BRINMOOR_LINUX_ONLY("a second volume is the tmpfs of /dev/shm");
#ifndef _WIN32
  const OtherVolumeFolder other;
  if (other.path().empty()) GTEST_SKIP() << "no folder can be made in /dev/shm";
  // Must come before the volume comparison: with no VST3 folder its stat would fail, and the test
  // would go on as if the volumes differed.
  fs::create_directories(vst3);
  if (on_one_volume(other.path(), vst3)) GTEST_SKIP() << "/dev/shm is on the volume of the VST3 folder";
  const fs::path unpacked = other.path() / "extracted";
  // The empty file checks that copying still creates a file when there are no bytes to write.
  const std::vector<std::string> files{"Foo.vst3/Contents/x86_64-win/Foo.vst3",
                                       "Foo.vst3/Contents/Resources/a", "Foo.vst3/Contents/Resources/empty"};
  for (const std::string& file : files) write_file(unpacked / file, file.ends_with("empty") ? "" : file);
  const auto result = place_bundles(unpacked);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{
                               "Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/Resources/",
                               "Foo.vst3/Contents/Resources/a", "Foo.vst3/Contents/Resources/empty",
                               "Foo.vst3/Contents/x86_64-win/", "Foo.vst3/Contents/x86_64-win/Foo.vst3"}));
  for (const std::string& file : files) {
    EXPECT_EQ(read_file(vst3 / file), file.ends_with("empty") ? "" : file);
    // A linked file would count at least two names, the unpacked one and the placed one. One name
    // shows that the bytes were really copied.
    EXPECT_EQ(fs::hard_link_count(vst3 / file), 1U) << file;
  }
#endif
}

TEST_F(PlacementTest, PutsTheOldBundleBackWhenARenameFails) {
  const std::string in_use = "Foo.vst3 is in use by another program (close your DAW and try again)";
  struct Case {
    std::string refused;
    std::error_code cause;
    std::string error;
    std::vector<std::string> tree;
    const char* reason;
  };
  // The cases differ in what happens to the staged copy. When the old bundle cannot be moved
  // aside, a denied rename leaves the staging folder behind, while a busy one removes it. When the
  // final rename fails, it is removed whatever the cause.
  for (const Case& c : {
           Case{".bm-install-tmp",
                denied,
                "failed installing bundle into place: Permission denied",
                {"Foo.vst3/", "Foo.vst3/old.txt"},
                "the final rename fails: the backup goes back and the staging folder is removed"},
           Case{"Foo.vst3",
                denied,
                "failed moving existing bundle aside: Permission denied",
                {".Foo.vst3.bm-install-tmp/", ".Foo.vst3.bm-install-tmp/new.txt", "Foo.vst3/",
                 "Foo.vst3/old.txt"},
                "the old bundle cannot be moved aside: it stays, and so does the staged copy"},
           Case{"Foo.vst3",
                held_open,
                in_use,
                {"Foo.vst3/", "Foo.vst3/old.txt"},
                "the old bundle is busy: it stays, and the staged copy goes"},
           Case{"Foo.vst3",
                held_locked,
                in_use,
                {"Foo.vst3/", "Foo.vst3/old.txt"},
                "a running or locked binary in the old bundle counts as in use too"},
           Case{".bm-install-tmp",
                held_open,
                in_use,
                {"Foo.vst3/", "Foo.vst3/old.txt"},
                "the new copy is busy: rolled back like any failed final rename"},
       }) {
    // The denied case leaves a staging folder behind, so the VST3 folder is emptied to give the
    // next case an exact tree to compare.
    fs::remove_all(vst3);
    write_file(vst3 / "Foo.vst3/old.txt", "old");
    write_file(extracted / "Foo.vst3/new.txt", "new");
    const auto result = place_bundles(extracted, FailingRenamer(c.refused, c.cause));
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    EXPECT_EQ(tree_of(vst3), c.tree) << c.reason;
    EXPECT_EQ(read_file(vst3 / "Foo.vst3/old.txt"), "old") << c.reason;
  }
}

// Musicians move bundles to another disk and leave a link in their place.
// The swap moves the link, never what it leads to, and removing the backup
// removes the link alone.
TEST_F(PlacementTest, SwapsALinkedBundleAsALinkAndLeavesWhatItLeadsTo) {
  BRINMOOR_LINUX_ONLY(
      "making a link takes a privilege on Windows and Wine only pretends to; invoke_under_wine.sh shows a "
      "link made from the Linux side");
  const fs::path moved = scratch / "Other Disk/Foo.vst3";
  struct Case {
    std::string refused;  // a rename the renamer refuses, or none
    bool dangling;        // the link leads nowhere (its target was deleted by hand)
    bool placed;
    const char* reason;
  };
  for (const Case& c : {
           Case{"", false, true, "the new bundle takes the link's place; the moved copy stays"},
           Case{".bm-install-tmp", false, false, "the final rename fails: the link goes back into place"},
           Case{"", true, true, "a link to nowhere is replaced like a bundle"},
       }) {
    fs::remove_all(scratch / "Other Disk");
    fs::remove_all(vst3);
    write_file(moved / "Contents/old.txt", "old");
    write_file(moved / "Contents/user preset.vstpreset", "the user's own");
    fs::create_directories(vst3);
    fs::create_directory_symlink(moved, vst3 / "Foo.vst3");
    // The link itself stays. fs::exists follows links and is false for this one, so asking it
    // alone would make the place look free.
    if (c.dangling) fs::remove_all(scratch / "Other Disk");
    write_file(extracted / "Foo.vst3/Contents/new.txt", "new");

    // With no refused suffix the default renamer is used. An empty suffix given to FailingRenamer
    // would match every path and refuse every rename.
    const auto result =
        c.refused.empty() ? place_bundles(extracted) : place_bundles(extracted, FailingRenamer(c.refused));
    ASSERT_EQ(result.has_value(), c.placed) << c.reason;
    if (c.placed) {
      EXPECT_FALSE(fs::is_symlink(vst3 / "Foo.vst3")) << c.reason;
      EXPECT_EQ(tree_of(vst3),
                (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/new.txt"}))
          << c.reason;
    } else {
      // Reads the target stored in the link, which shows that the link was restored as a link and
      // not as a copy of the folder it leads to.
      EXPECT_EQ(fs::read_symlink(vst3 / "Foo.vst3"), moved) << c.reason;
      // Counts the direct entries of the VST3 folder, hidden names included: the link must be the
      // only one.
      EXPECT_EQ(std::distance(fs::directory_iterator(vst3), {}), 1)
          << c.reason << ": no staging or backup left";
    }
    if (!c.dangling) {
      // Had the swap followed the link, the moved folder would have lost its files or gained
      // new.txt.
      EXPECT_EQ(tree_of(moved),
                (std::vector<std::string>{"Contents/", "Contents/old.txt", "Contents/user preset.vstpreset"}))
          << c.reason;
    }
  }
}

// Ends the process the moment it is asked to rename a path ending in
// `crash_suffix`, as a power cut or a kill would.
class CrashingRenamer : public BundleRenamer {
 public:
  explicit CrashingRenamer(std::string crash_suffix) : crash_suffix_(std::move(crash_suffix)) {}
  void rename(const fs::path& from, const fs::path& to, std::error_code& error) const override {
    // _Exit runs no destructors and no exit handlers, so the half-finished swap stays on disk
    // exactly as it was. The code 3 is what the death test waits for, which tells this end from
    // any other.
    if (from.string().ends_with(crash_suffix_)) std::_Exit(3);
    BundleRenamer::rename(from, to, error);
  }

 private:
  std::string crash_suffix_;
};

// A placement killed at either rename of the swap, then one that fails while
// copying (as on a full disk), then one that succeeds: the old bundle is
// under its name after the failure, the new one after the success.
struct CrashCase {
  // The end of the source path at whose rename the process stops, matched as in CrashingRenamer.
  std::string crash_at;
  std::vector<std::string> after_crash;
  const char* reason;
};

// One crash per test: where a death test's statement runs in a new copy of
// this program (Windows), that copy runs the test from its start up to the
// statement, so nothing before the statement may depend on an earlier crash.
class PlacementDeathTest : public PlacementTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(PlacementDeathTest, KeepsTheOldBundleThroughACrashInTheSwapAndAFailingRetry) {
  const CrashCase& c = GetParam();
  write_file(vst3 / "Foo.vst3/old.txt", "old");
  write_file(extracted / "Foo.vst3/new.txt", "new");
  // The placement runs in a child process that works on the same scratch folder, so what it leaves
  // behind can be examined here after it has ended.
  EXPECT_EXIT((void)place_bundles(extracted, CrashingRenamer(c.crash_at)), ::testing::ExitedWithCode(3), "")
      << c.reason;
  // Stops the test on a mismatch, because the retries below only mean something when they start
  // from exactly this state.
  ASSERT_EQ(tree_of(vst3), c.after_crash) << c.reason;

  {
    // Makes the copying fail. The object lives only inside this block, so the file is gone again
    // before the last placement, whose tree does not list it.
    const testing::UnreadableFile unreadable(extracted / "Foo.vst3/unreadable");
    const auto failed = place_bundles(extracted);
    ASSERT_FALSE(failed.has_value()) << c.reason;
    EXPECT_TRUE(failed.error().starts_with("failed to copy file ")) << c.reason << ": " << failed.error();
    // After a crash between the renames the old bundle existed only under its backup name. For it
    // to be back although this placement failed while copying, it must have been restored before
    // the copying began.
    EXPECT_EQ(read_file(vst3 / "Foo.vst3/old.txt"), "old") << c.reason << ": the old bundle is in place";
    EXPECT_FALSE(fs::exists(vst3 / ".Foo.vst3.bm-install-old")) << c.reason;
  }

  const auto placed_again = place_bundles(extracted);
  ASSERT_TRUE(placed_again.has_value()) << c.reason << ": " << placed_again.error();
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/new.txt"})) << c.reason;
}

// The two suffixes pick the two renames of a swap in turn. The first leaves the old bundle under
// its own name, the second leaves no Foo.vst3 at all.
INSTANTIATE_TEST_SUITE_P(
    AtEitherRename, PlacementDeathTest,
    ::testing::Values(CrashCase{"Foo.vst3",
                                {".Foo.vst3.bm-install-tmp/", ".Foo.vst3.bm-install-tmp/new.txt", "Foo.vst3/",
                                 "Foo.vst3/old.txt"},
                                "killed before moving the old bundle aside"},
                      CrashCase{
                          ".bm-install-tmp",
                          {".Foo.vst3.bm-install-old/", ".Foo.vst3.bm-install-old/old.txt",
                           ".Foo.vst3.bm-install-tmp/", ".Foo.vst3.bm-install-tmp/new.txt"},
                          "killed between the renames: the backup is the only copy of the old bundle"}));

TEST_F(PlacementTest, RestoresAStrandedBackupEvenWhenTheFinalRenameFails) {
  // The state left by a stop between the two renames: a backup and no Foo.vst3. The placement puts
  // it back, moves it aside again for the swap, and must then bring it back a second time when the
  // final rename is refused.
  write_file(vst3 / ".Foo.vst3.bm-install-old/old.txt", "old");
  write_file(extracted / "Foo.vst3/new.txt", "new");
  const auto result = place_bundles(extracted, FailingRenamer(".bm-install-tmp"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "failed installing bundle into place: Permission denied");
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/old.txt"}));
}

TEST_F(PlacementTest, StopsAtTheFirstBundleThatFailsAndKeepsTheOnesBefore) {
  for (const char* name : {"A.vst3", "B.vst3", "C.vst3"}) write_file(extracted / name / "file.txt", name);
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(extracted))
    listed.push_back(entry.path().filename().string());
  // The second name in reading order is refused, so one bundle comes before the failure and one
  // after it. The leading dot and the full name match the staging folder of that bundle alone: for
  // B.vst3 the suffix is ".B.vst3.bm-install-tmp".
  const auto result = place_bundles(extracted, FailingRenamer("." + listed[1] + ".bm-install-tmp"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "failed installing bundle into place: Permission denied");
  EXPECT_TRUE(fs::exists(vst3 / listed[0] / "file.txt")) << "placed before the failure";
  EXPECT_FALSE(fs::exists(vst3 / listed[1])) << "the failing one";
  EXPECT_FALSE(fs::exists(vst3 / listed[2])) << "never reached";
}

TEST_F(PlacementTest, ReportsAFileThatCannotBeCopiedAndLeavesTheOldBundleAlone) {
  write_file(vst3 / "Foo.vst3/old.txt", "old");
  write_file(extracted / "Foo.vst3/Contents/a.txt", "a");
  {
    const testing::UnreadableFile unreadable(extracted / "Foo.vst3/Contents/unreadable");
    const auto result = place_bundles(extracted);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "failed to copy file " +
                                  testing::path_string(extracted / "Foo.vst3/Contents/unreadable") + ": " +
                                  testing::UnreadableFile::error_text());
    // The copying is finished before any rename starts, so a failure here has not yet touched the
    // installed bundle.
    EXPECT_EQ(tree_of(vst3 / "Foo.vst3"), std::vector<std::string>{"old.txt"});
    EXPECT_TRUE(fs::exists(vst3 / ".Foo.vst3.bm-install-tmp")) << "the partly filled staging folder stays";
  }

  // The unreadable file went with the block above, so this run can copy everything. An exact tree
  // shows that the staging folder was emptied first and nothing from the failed run was carried
  // over.
  const auto retried = place_bundles(extracted);
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ(tree_of(vst3),
            (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/a.txt"}))
      << "the next placement clears the leftover";
}

TEST_F(PlacementTest, RefusesToPlaceWithoutProgramFilesEvenWithACustomFolder) {
  ASSERT_TRUE(testing::run_command("set_custom_install_paths",
                                   Json{{"vst3Path", (scratch / "Custom").string()}, {"auPath", nullptr}})
                  .has_value());
  write_file(extracted / "Foo.vst3/foo.txt", "f");
  {
    // An empty optional unsets the variable, for this block only. The custom folder does not lie
    // under it, yet the placement still refuses.
    testing::ScopedEnv no_program_files({{"ProgramFiles", std::nullopt}});
    const auto result = place_bundles(extracted);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "ProgramFiles is not set");
    // The refusal comes before any folder is made, so a failed call leaves no trace in the custom
    // place.
    EXPECT_FALSE(fs::exists(scratch / "Custom"));
  }
  const auto result = place_bundles(extracted);
  ASSERT_TRUE(result.has_value()) << result.error();
  // With ProgramFiles set again the same settings work, and the custom folder takes the place of
  // the usual VST3 folder.
  EXPECT_EQ(*result, std::vector<std::string>{testing::path_string(scratch / "Custom/Foo.vst3")});
}

}  // namespace
}  // namespace brinmoor::install
