// An installed bundle that another program holds (a DAW with the plug-in
// loaded) is said to be in use, and stays as it was.

#include <gtest/gtest.h>

#include <future>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/paths.hpp"
#include "support/loopback_server.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

TEST(BundleInUse, TheInstallSaysSoAndLeavesTheInstalledBundleAlone) {
  testing::TempDir scratch;
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  const std::string package = testing::build_zip({testing::file_entry("Foo.vst3/Contents/module", "new")});
  testing::LoopbackServer server{[&package](httplib::Server& routes) {
    routes.Get("/foo.zip", [&package](const httplib::Request&, httplib::Response& response) {
      response.set_content(package, "application/zip");
    });
  }};
  testing::write_file(vst3 / "Foo.vst3/Contents/module", "old");
  const Json args{{"url", server.url("/foo.zip")},
                  {"expectedSha256", testing::sha256_hex(package)},
                  {"filename", "foo-1.0.0-windows-x64.zip"},
                  {"pluginSlug", "foo"},
                  {"onProgress", "__CHANNEL__:5"}};
  {
    const testing::HeldFolder held(vst3 / "Foo.vst3");
    if (!held.held()) GTEST_SKIP() << "holding a folder here needs a tmpfs mount, which needs root";

    const auto result = testing::run_command("download_and_install_plugin", args);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Foo.vst3 is in use by another program (close your DAW and try again)");
    EXPECT_EQ(testing::tree_of(vst3),
              (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/module"}));
    EXPECT_EQ(testing::read_file(vst3 / "Foo.vst3/Contents/module"), "old");
  }
  const auto retried = testing::run_command("download_and_install_plugin", args);
  ASSERT_TRUE(retried.has_value()) << retried.error()
                                   << ": once the program lets go, the install goes through";
  EXPECT_EQ(testing::read_file(vst3 / "Foo.vst3/Contents/module"), "new");
}

#ifdef _WIN32
// Whether another program holds `file` open without delete sharing.
bool held_against_delete(const fs::path& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Antivirus programs and the search indexer open a file for a moment: an
// installed bundle held that briefly is waited for; one held for longer is
// in use, and stays as it was.
TEST(BundleInUse, AFileHeldForAMomentIsWaitedForAndOneHeldLongerIsInUse) {
  testing::TempDir scratch;
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path module = scratch / "Program Files/Common Files/VST3/Foo.vst3/Contents/module";
  const std::string package = testing::build_zip({testing::file_entry("Foo.vst3/Contents/module", "new")});
  testing::LoopbackServer server{[&package](httplib::Server& routes) {
    routes.Get("/foo.zip", [&package](const httplib::Request&, httplib::Response& response) {
      response.set_content(package, "application/zip");
    });
  }};
  const Json args{{"url", server.url("/foo.zip")},
                  {"expectedSha256", testing::sha256_hex(package)},
                  {"filename", "foo-1.0.0-windows-x64.zip"},
                  {"pluginSlug", "foo"},
                  {"onProgress", "__CHANNEL__:5"}};
  struct Case {
    int held_ms;
    bool installed;
    const char* reason;
  };
  for (const Case& c : {Case{1000, true, "let go within the two seconds of retries"},
                        Case{10000, false, "still held when the retries end"}}) {
    testing::write_file(module, "old");
    auto holder = std::async(std::launch::async, [&] {
      return testing::run_process({platform::path_text(testing::built_program("tests/hold_file")),
                                   platform::path_text(module), std::to_string(c.held_ms)});
    });
    for (int i = 0; i < 3000 && !held_against_delete(module); ++i) ::Sleep(10);
    ASSERT_TRUE(held_against_delete(module)) << c.reason;

    const auto result = testing::run_command("download_and_install_plugin", args);

    if (c.installed) {
      EXPECT_TRUE(result.has_value()) << c.reason << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), "Foo.vst3 is in use by another program (close your DAW and try again)")
          << c.reason;
    }
    EXPECT_EQ(testing::read_file(module), c.installed ? "new" : "old") << c.reason;
    EXPECT_EQ(holder.get().exit_code, 0) << c.reason;
  }
}
#endif

}  // namespace
}  // namespace brinmoor::install
