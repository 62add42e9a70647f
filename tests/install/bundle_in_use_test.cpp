// An installed bundle that another program holds (a DAW with the plug-in
// loaded) is said to be in use, and stays as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/loopback_server.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

// An installed Foo.vst3 and a package that replaces its module.
class BundleInUse : public ::testing::Test {
 protected:
  testing::TempDir scratch;
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  const fs::path module = vst3 / "Foo.vst3/Contents/module";
  const std::string package = testing::build_zip({testing::file_entry("Foo.vst3/Contents/module", "new")});
  testing::LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/foo.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(package, "application/zip");
    });
  }};
  const Json args = testing::with_signed_release(Json{{"url", server.url("/foo.zip")},
                                                      {"expectedSha256", testing::sha256_hex(package)},
                                                      {"filename", "foo-1.0.0-windows-x64.zip"},
                                                      {"pluginSlug", "foo"},
                                                      {"onProgress", "__CHANNEL__:5"}},
                                                 package.size());

  void SetUp() override { testing::write_file(module, "old"); }
};

TEST_F(BundleInUse, TheInstallSaysSoAndLeavesTheInstalledBundleAlone) {
  {
    const testing::HeldFolder held(vst3 / "Foo.vst3");
    if (!held.held()) GTEST_SKIP() << "holding a folder here needs a tmpfs mount, which needs root";

    const auto result = testing::run_command("download_and_install_plugin", args);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Foo.vst3 is in use by another program (close your DAW and try again)");
    EXPECT_EQ(testing::tree_of(vst3),
              (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/module"}));
    EXPECT_EQ(testing::read_file(module), "old");
  }
  const auto retried = testing::run_command("download_and_install_plugin", args);
  ASSERT_TRUE(retried.has_value()) << retried.error()
                                   << ": once the program lets go, the install goes through";
  EXPECT_EQ(testing::read_file(module), "new");
}

#ifdef _WIN32
// Holds `file` open without delete sharing, as a scanner reading it does,
// and lets go after `held_for`.
std::jthread hold_for_a_while(const fs::path& file, std::chrono::milliseconds held_for) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  return std::jthread([handle, held_for] {
    std::this_thread::sleep_for(held_for);
    ::CloseHandle(handle);
  });
}

// Antivirus programs and the search indexer open a file for a moment: an
// installed bundle held that briefly is waited for; one held for longer is
// in use, and stays as it was.
TEST_F(BundleInUse, AFileHeldForAMomentIsWaitedForAndOneHeldLongerIsInUse) {
  struct Case {
    int held_ms;
    bool installed;
    const char* reason;
  };
  for (const Case& c : {Case{1000, true, "let go within the two seconds of retries"},
                        Case{10000, false, "still held when the retries end"}}) {
    testing::write_file(module, "old");
    const std::jthread holder = hold_for_a_while(module, std::chrono::milliseconds(c.held_ms));

    const auto result = testing::run_command("download_and_install_plugin", args);

    if (c.installed) {
      EXPECT_TRUE(result.has_value()) << c.reason << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), "Foo.vst3 is in use by another program (close your DAW and try again)")
          << c.reason;
    }
    EXPECT_EQ(testing::read_file(module), c.installed ? "new" : "old") << c.reason;
  }
}
#endif

}  // namespace
}  // namespace brinmoor::install
