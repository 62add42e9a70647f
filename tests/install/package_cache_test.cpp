// Saving a verified package into the cache.

#include <gtest/gtest.h>

#include "commands/install/package_cache.hpp"
#include "support/native_path.hpp"
#include "support/system_errors.hpp"
#include "support/test_support.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

// The span borrows the string's bytes. A temporary made from a literal lasts until the end of the
// full expression, long enough for the call to save_package but not for a span kept in a variable.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(SavePackage, WritesUnderTheSlugsCacheFolderAndReportsFileSystemFailures) {
  testing::TempDir scratch;
  testing::ScopedEnv env({{testing::temp_folder_variable, scratch.path().string()}});
  const fs::path folder = scratch / "brinmoor-manager/downloads/foo";

  const auto saved = save_package("foo", "foo-1.0-windows-x64.zip", bytes_of("package"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, testing::path_string(folder / "foo-1.0-windows-x64.zip"));
  EXPECT_EQ(testing::read_file(*saved), "package");

  // A folder already has the name the package needs, so the cache folder can be made and only
  // opening the file fails.
  fs::create_directories(folder / "a-folder.zip");
  const auto over_folder = save_package("foo", "a-folder.zip", bytes_of("package"));
  ASSERT_FALSE(over_folder.has_value());
  // Windows refuses to open a folder as a file as it refuses any access.
  EXPECT_EQ(over_folder.error(),
            "failed to write downloaded file: " +
                testing::system_error_text(std::errc::is_a_directory, testing::windows_access_denied));

  // Here the slug's own folder cannot be made because a plain file has its name, so the failure
  // comes one step earlier and carries the other message.
  testing::write_file(scratch / "brinmoor-manager/downloads/bar", "a file where the folder must go");
  const auto under_file = save_package("bar", "bar.zip", bytes_of("package"));
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), "failed to create cache directory: Not a directory");
}

}  // namespace
}  // namespace brinmoor::install
