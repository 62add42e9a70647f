// A disk without room is said before anything is written to it: the cache
// before the package is saved or unpacked, the VST3 folder before bundles are
// copied. The small disks are tmpfs mounts (Linux and root only; skipped
// otherwise); the check itself is also given the volume's answer, on every
// system.

#include <gtest/gtest.h>

#include <mutex>

#include "commands/install/free_space.hpp"
#include "platform/paths.hpp"
#include "platform/volumes.hpp"
#include "support/loopback_server.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::file_entry;
using testing::read_file;
using testing::sha256_hex;
using testing::tree_of;
using testing::write_file;

#ifdef _WIN32
constexpr const char* cannot_mount =
    "Linux-only: the small disk to fill is a tmpfs mount; on Windows it would be a virtual disk, which takes "
    "administrator rights to attach and which Wine does not implement";
#else
constexpr const char* cannot_mount = "mounting a small tmpfs needs privileges this run does not have";
#endif
constexpr std::uint64_t mib = 1 << 20;

TEST(SizeText, ReadsAsMegabytesOrGigabytesRoundedTowardsTheSafeSide) {
  struct Case {
    std::uint64_t bytes;
    Rounding rounding;
    std::string text;
    const char* reason;
  };
  for (const Case& c : {
           Case{0, Rounding::up, "0.00 MB", "nothing"},
           Case{mib, Rounding::down, "1.00 MB", "one megabyte is 1024 x 1024 bytes"},
           Case{mib + 1, Rounding::up, "1.01 MB", "a byte over a size needed rounds up"},
           Case{mib + 1, Rounding::down, "1.00 MB", "and a size available rounds down"},
           Case{mib / 2, Rounding::up, "0.50 MB", "below a megabyte still in MB"},
           Case{25 * mib + mib / 4, Rounding::up, "25.3 MB", "three significant digits"},
           Case{1000 * mib, Rounding::down, "1000 MB", "up to a gigabyte in MB"},
           Case{1024 * mib, Rounding::down, "1.00 GB", "a gigabyte"},
           Case{3 * 1024 * mib + 600 * mib, Rounding::down, "3.58 GB", "gigabytes keep three digits"},
           Case{150ULL * 1024 * mib, Rounding::up, "150 GB", "whole gigabytes from a hundred on"},
       }) {
    EXPECT_EQ(size_text(c.bytes, c.rounding), c.text) << c.reason;
  }
}

// The system's own answer for a real folder: on Windows (and under Wine) the
// drive, "C:\\", through the system's free-space call.
TEST(VolumeSpace, NamesTheVolumeAFolderIsOnAndItsFreeSpace) {
  testing::TempDir scratch;
  const auto here = platform::volume_space(scratch.path());
  ASSERT_TRUE(here.has_value()) << here.error();
  EXPECT_TRUE(
      platform::path_text(fs::canonical(scratch.path())).starts_with(platform::path_text(here->volume)))
      << platform::path_text(here->volume) << " holds " << platform::path_text(scratch.path());
  const fs::space_info space = fs::space(scratch.path());
  EXPECT_GT(here->available, 0u);
  EXPECT_LE(here->available, space.capacity);
  // Others write to the disk meanwhile, so the two readings differ a little.
  EXPECT_NEAR(static_cast<double>(here->available), static_cast<double>(space.available), 256.0 * mib);
#ifdef _WIN32
  const auto system_drive = platform::volume_space("C:\\Windows");
  ASSERT_TRUE(system_drive.has_value()) << system_drive.error();
  EXPECT_EQ(platform::path_text(system_drive->volume), "C:\\");
  EXPECT_GT(system_drive->available, 0u);
#endif
}

TEST(VolumeSpace, AMountedDiskIsAVolumeOfItsOwn) {
  testing::TempDir scratch;
  const testing::SmallDisk disk(scratch / "disk", "1m");
  if (!disk.mounted()) GTEST_SKIP() << cannot_mount;
  fs::create_directories(scratch / "disk/sub");
  const auto mounted = platform::volume_space(scratch / "disk/sub");
  ASSERT_TRUE(mounted.has_value()) << mounted.error();
  EXPECT_EQ(mounted->volume, fs::canonical(scratch / "disk"));
  EXPECT_EQ(mounted->available, mib);
}

// The check given the volume's answer in place of the system's: a full disk
// on every system, Windows included, where no small disk can be mounted.
fs::path asked_about;
platform::VolumeSpace answered;

std::expected<platform::VolumeSpace, std::string> answer_space(const fs::path& folder) {
  asked_about = folder;
  return answered;
}

std::expected<platform::VolumeSpace, std::string> unreadable_space(const fs::path&) {
  return std::unexpected(std::string("the device is not ready"));
}

TEST(FreeSpaceCheck, ComparesWhatIsNeededWithWhatTheVolumeHas) {
  testing::TempDir scratch;
  const fs::path volume = scratch.path().root_path();  // "C:\\" on Windows
  const std::string full = "not enough free space on " + platform::path_text(volume) + ": ";
  struct Case {
    std::uint64_t available;
    std::uint64_t needed;
    std::uint64_t freed_first;
    std::string error;  // empty: there is room
    const char* reason;
  };
  for (const Case& c : {
           Case{mib, 2 * mib + 10'000, 0, full + "2.01 MB needed, 1.00 MB available",
                "the package does not fit"},
           Case{2 * mib, 2 * mib, 0, "", "exactly enough room"},
           Case{mib, 2 * mib, mib, "", "the old tree removed first makes the room"},
           Case{mib, 3 * mib, mib, full + "3.00 MB needed, 2.00 MB available",
                "what is removed first counts, but not enough"},
           Case{UINT64_MAX - 1, UINT64_MAX, 5, "", "counting what is removed does not wrap around"},
       }) {
    answered = {volume, c.available};
    asked_about.clear();
    const auto checked =
        ensure_free_space(scratch / "cache/downloads", c.needed, c.freed_first, answer_space);
    EXPECT_EQ(asked_about, scratch.path()) << c.reason << ": the nearest folder that exists is asked about";
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.reason << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.reason;
      EXPECT_EQ(checked.error(), c.error) << c.reason;
    }
  }
  EXPECT_TRUE(ensure_free_space(scratch.path(), UINT64_MAX, 0, unreadable_space).has_value())
      << "a volume that cannot be read is left to the write";
}

class FullDiskTest : public ::testing::Test {
 protected:
  testing::TempDir scratch;
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path tmp = scratch / "tmp";
  const fs::path cache = tmp / "brinmoor-manager/downloads";
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";

  // Two megabytes that do not compress.
  const std::string big_zip =
      build_zip({file_entry("Big.vst3/Contents/module", testing::random_bytes(2 * mib))});
  // Three megabytes that compress to a few kilobytes.
  const std::string sparse_zip =
      build_zip({file_entry("Big.vst3/Contents/module", std::string(3 * mib, '\0'))});
  // Set by the test while the server's threads read it; the request that
  // orders the two passes through a socket, which a thread checker cannot
  // follow, so the mutex states the order.
  std::mutex served_mutex;
  std::string served;

  testing::LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/package.zip", [this](const httplib::Request&, httplib::Response& response) {
      const std::lock_guard lock(served_mutex);
      response.set_content(served, "application/zip");
    });
  }};

  CommandResult install(const std::string& package) {
    {
      const std::lock_guard lock(served_mutex);
      served = package;
    }
    return testing::run_command("download_and_install_plugin",
                                testing::with_signed_release(Json{{"url", server.url("/package.zip")},
                                                                  {"expectedSha256", sha256_hex(package)},
                                                                  {"filename", "big-1.0.0-windows-x64.zip"},
                                                                  {"pluginSlug", "big"},
                                                                  {"onProgress", "__CHANNEL__:5"}},
                                                             package.size()));
  }
};

TEST_F(FullDiskTest, ACacheDiskWithoutRoomForThePackageIsSaidBeforeItIsSaved) {
  const testing::SmallDisk disk(tmp, "1m");
  if (!disk.mounted()) GTEST_SKIP() << cannot_mount;

  const auto result = install(big_zip);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "not enough free space on " + platform::path_text(fs::canonical(tmp)) +
                                ": 2.01 MB needed, 1.00 MB available");
  EXPECT_FALSE(fs::exists(cache)) << "no cache folder was made";
  EXPECT_FALSE(fs::exists(vst3));
}

TEST_F(FullDiskTest, ACacheDiskWithoutRoomForTheUnpackedFilesIsSaidBeforeTheOldTreeGoes) {
  const testing::SmallDisk disk(tmp, "1m");
  if (!disk.mounted()) GTEST_SKIP() << cannot_mount;
  write_file(cache / "big/extracted/Old.vst3/old.txt", "the previous install");

  const auto result = install(sparse_zip);

  ASSERT_FALSE(result.has_value());
  const std::string prefix =
      "not enough free space on " + platform::path_text(fs::canonical(tmp)) + ": 3.00 MB needed, 0.9";
  EXPECT_TRUE(result.error().starts_with(prefix) && result.error().ends_with(" MB available"))
      << result.error();
  EXPECT_EQ(tree_of(cache / "big/extracted"), (std::vector<std::string>{"Old.vst3/", "Old.vst3/old.txt"}));
  EXPECT_FALSE(fs::exists(vst3));
}

// Sizes the central directory claims are capped by what the entry's data can
// unpack to: a claim of gigabytes for a few bytes is no reason to refuse.
TEST_F(FullDiskTest, ADirectoryClaimingAbsurdSizesIsNotTakenAtItsWord) {
  const testing::SmallDisk disk(tmp, "1m");
  if (!disk.mounted()) GTEST_SKIP() << cannot_mount;
  struct Case {
    std::uint16_t method;
    std::string content;
    const char* reason;
  };
  for (const Case& c : {
           Case{0, "a thousand bytes at most", "stored data unpacks to its own size"},
           Case{8, std::string(mib / 2, '\0'), "Deflate data unpacks to at most 1032 times its size"},
       }) {
    testing::ZipEntry lying = file_entry("Lie.vst3/Contents/module", c.content);
    lying.method = c.method;
    lying.claimed_size = 0xF0000000;
    const auto result = install(build_zip({lying}));
    if (!result) {
      EXPECT_FALSE(result.error().starts_with("not enough free space")) << c.reason << ": " << result.error();
    }
  }
}

TEST_F(FullDiskTest, AVst3DiskWithoutRoomForTheBundlesIsSaidBeforeAnyIsCopied) {
  const testing::SmallDisk disk(vst3, "1m");
  if (!disk.mounted()) GTEST_SKIP() << cannot_mount;
  write_file(vst3 / "Big.vst3/old.txt", "installed before");

  const auto result = install(big_zip);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "not enough free space on " + platform::path_text(fs::canonical(vst3)) +
                                ": 2.00 MB needed, 0.99 MB available");
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{"Big.vst3/", "Big.vst3/old.txt"}));
  EXPECT_EQ(read_file(vst3 / "Big.vst3/old.txt"), "installed before");
}

// A folder on a file system that is no place for files also reports a volume
// without free space; the install tells why nothing can be made there.
TEST_F(FullDiskTest, AVst3FolderThatTakesNoFilesSaysWhyRatherThanThatItIsFull) {
  BRINMOOR_LINUX_ONLY("sysfs and procfs are Linux's own file systems");
  struct Case {
    const char* folder;
    const char* reason;
  };
  for (const Case& c : {
           Case{"/sys/kernel", "sysfs refuses new entries, to root as well"},
           Case{"/proc", "procfs makes no entry on request"},
       }) {
    const auto space = platform::volume_space(c.folder);
    ASSERT_TRUE(space.has_value()) << c.reason << ": " << space.error();
    ASSERT_EQ(space->available, 0u) << c.reason << ": the volume says it has no room";
    ASSERT_TRUE(
        testing::run_command("set_custom_install_paths", Json{{"vst3Path", c.folder}, {"auPath", nullptr}})
            .has_value());

    const auto result = install(big_zip);

    ASSERT_FALSE(result.has_value()) << c.reason;
    const std::string prefix = "failed to create target directory: ";
    EXPECT_TRUE(result.error().starts_with(prefix) && result.error().size() > prefix.size())
        << c.reason << ": " << result.error();
  }
}

}  // namespace
}  // namespace brinmoor::install
