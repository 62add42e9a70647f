// The tree walks of the install (finding bundles, measuring, copying into
// staging, removing) over trees that could make a walk go round for ever:
// a folder mounted inside itself, and names Windows reads as other names.

#include <gtest/gtest.h>

#include "commands/install/free_space.hpp"
#include "commands/install/placement.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/extended_path.hpp"
#endif

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

// Makes a folder or a file under exactly this name, as another program
// could: on Windows through the extended form, which takes names literally.
void make_literally(const fs::path& path, bool folder) {
#ifdef _WIN32
  const std::wstring name = platform::win32::extended_path(path);
  if (folder) {
    ASSERT_TRUE(::CreateDirectoryW(name.c_str(), nullptr)) << ::GetLastError();
  } else {
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(file, "12345", 5, &written, nullptr);
    ::CloseHandle(file);
  }
#else
  if (folder) {
    fs::create_directory(path);
  } else {
    testing::write_file(path, "12345");
  }
#endif
}

// Each of these names is a folder of its own holding a file; on Windows,
// taken as an ordinary path, each would be another folder: the parent, the
// folder itself, or a sibling without the dot.
TEST(FolderWalk, NamesWindowsReadsAsOtherNamesAreWalkedAsThemselves) {
  const testing::TempDir scratch;
  testing::write_file(scratch / "outside.txt", "must stay");
  const fs::path tree = scratch / "extracted";
  make_literally(tree, true);
  make_literally(tree / "Probe.vst3", true);
  std::uint64_t size = 0;
  for (const char* name : {".. ", ". ", "Probe.vst3."}) {
    SCOPED_TRACE(name);
    make_literally(tree / "Probe.vst3" / name, true);
    make_literally(tree / "Probe.vst3" / name / "inside.txt", false);
    size += 5;
  }

  EXPECT_EQ(testing::within_a_minute("measuring", [&] { return tree_size(tree); }), size);
  std::vector<fs::path> bundles;
  EXPECT_TRUE(
      testing::within_a_minute("finding bundles", [&] { return find_bundles(tree, bundles); }).has_value());
  EXPECT_EQ(bundles, std::vector<fs::path>{tree / "Probe.vst3"});
  const auto copied =
      testing::within_a_minute("copying", [&] { return copy_tree(tree, scratch / "staging"); });
  EXPECT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(testing::within_a_minute("measuring the copy", [&] { return tree_size(scratch / "staging"); }),
            size);
  for (const fs::path& root : {tree, scratch / "staging"}) {
    std::error_code error;
    testing::within_a_minute("removing", [&] { platform::remove_tree(root, error); });
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(platform::entry_kind(root), platform::EntryKind::none);
  }
  EXPECT_EQ(testing::read_file(scratch / "outside.txt"), "must stay");
}

// A folder mounted inside itself (a bind mount here, as a junction to a
// parent would be on Windows) is the same folder under another name: each
// walk ends with an error when it comes back to it.
TEST(FolderWalk, AFolderMountedInsideItselfEndsEveryWalkWithAnError) {
  BRINMOOR_LINUX_ONLY("a bind mount; Wine cannot make a junction");
  const testing::TempDir scratch;
  const fs::path tree = scratch / "extracted";
  testing::write_file(tree / "a/b.txt", "b");
  const fs::path loop = tree / "a/loop";
  fs::create_directories(loop);
  if (testing::run_process({"/bin/mount", "--bind", tree.string(), loop.string()}).exit_code != 0) {
    GTEST_SKIP() << "only root can mount";
  }
  const std::string looped = platform::walk_loop_error().message();

  EXPECT_LE(testing::within_a_minute("measuring", [&] { return tree_size(tree); }), 1U);
  std::vector<fs::path> bundles;
  EXPECT_EQ(testing::within_a_minute("finding bundles", [&] { return find_bundles(tree, bundles); }),
            std::unexpected("failed to scan extraction tree: " + looped));
  EXPECT_EQ(testing::within_a_minute("copying", [&] { return copy_tree(tree, scratch / "staging"); }),
            std::unexpected("failed to read source directory: " + looped));
  std::error_code error;
  testing::within_a_minute("removing", [&] { platform::remove_tree(tree, error); });
  EXPECT_EQ(error, platform::walk_loop_error());
  testing::run_process({"/bin/umount", "-l", loop.string()});
}

}  // namespace
}  // namespace brinmoor::install
