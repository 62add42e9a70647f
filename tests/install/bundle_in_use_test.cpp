// An installed bundle that another program holds (a DAW with the plug-in
// loaded) is said to be in use, and stays as it was.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brinmoor::install
