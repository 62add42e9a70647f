/*
 * Drives the program's install commands end to end against a loopback server, inside folders that
 * belong to one test. The environment is redirected first, then two zips are built in memory and
 * the server offers them under their version numbers. install() passes the paths reported by the
 * download command on to the manifest command, and the query helpers read back what was recorded.
 * The members depend on each other in the order they are declared, so a new one must come after
 * whatever it uses.
 */
#pragma once
// Installs of two versions of one plug-in through the real commands, with
// the cache, settings, VST3 folder and local data folder in a scratch folder.

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "lib/build_config.hpp"
#include "support/loopback_server.hpp"
#include "support/native_path.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::testing {

class KeepFixture : public ::testing::Test {
 protected:
  // Declared first because the environment values and the paths below are built from it, and so
  // destroyed last, after the server has gone and the environment objects have ended.
  TempDir scratch;
  std::map<std::string, std::optional<std::string>> env_values{
      {temp_folder_variable, (scratch / "tmp").string()},
      {"ProgramFiles", (scratch / "Program Files").string()},
      {"APPDATA", (scratch / "AppData").string()}};
  ScopedEnv env{env_values};
  ScopedLocalAppData local{scratch / "Local"};
  // Lies under the ProgramFiles value set above, so bundles land here and not in the machine's own
  // plug-in folder.
  const std::filesystem::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  const std::filesystem::path kept = scratch / "Local" / config::app_identifier / "kept";
  const std::filesystem::path data = scratch / "AppData" / "BrinmoorAudio" / "Manager";

  // 1.1 changes the binary, drops the old preset and adds a second bundle.
  const std::string zip_1_0 = build_zip({file_entry("Foo.vst3/Contents/x86_64-win/Foo.vst3", "binary 1.0"),
                                         file_entry("Foo.vst3/Contents/Resources/old.preset", "preset 1.0")});
  // "binary 1.1!" is eleven bytes against ten for "binary 1.0", so the two versions of the binary
  // differ in size as well as in content.
  const std::string zip_1_1 = build_zip({file_entry("Foo.vst3/Contents/x86_64-win/Foo.vst3", "binary 1.1!"),
                                         file_entry("FooExtra.vst3/Contents/extra.txt", "extra 1.1")});
  // Atomic because the handlers raise it while serving, on another thread than the test that reads
  // it. It and both zips stand before the server, whose handlers reach them through this.
  std::atomic<int> downloads = 0;
  LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/foo-1.0.zip", [this](const httplib::Request&, httplib::Response& response) {
      ++downloads;
      response.set_content(zip_1_0, "application/zip");
    });
    routes.Get("/foo-1.1.zip", [this](const httplib::Request&, httplib::Response& response) {
      ++downloads;
      response.set_content(zip_1_1, "application/zip");
    });
  }};

  // Installs and records a version, as the interface does; the manifest's
  // answer to the record, or the first failure.
  CommandResult install(const std::string& version) {
    // Every version other than "1.0" is paired with the 1.1 zip, but only the two routes above
    // exist, so a third version needs its own zip and route.
    const std::string& zip = version == "1.0" ? zip_1_0 : zip_1_1;
    // Digest and size are taken from the same bytes the server sends, so the download matches what
    // the signed release states.
    auto outcome = run_command("download_and_install_plugin",
                               with_signed_release(Json{{"url", server.url("/foo-" + version + ".zip")},
                                                        {"expectedSha256", sha256_hex(zip)},
                                                        {"filename", "foo-" + version + "-windows-x64.zip"},
                                                        {"pluginSlug", "foo"},
                                                        {"onProgress", "__CHANNEL__:1"}},
                                                   zip.size()));
    if (!outcome) return outcome;
    return run_command("upsert_installed_plugin", Json{{"entry",
                                                        {{"plugin_slug", "foo"},
                                                         {"version", version},
                                                         {"installed_at", "2026-01-01T00:00:00.000Z"},
                                                         {"install_paths", (*outcome)["installed_paths"]},
                                                         {"package_path", (*outcome)["downloaded_path"]},
                                                         {"beta_only", false}}}});
  }

  Json kept_versions() {
    auto summary = run_command("get_kept_versions");
    EXPECT_TRUE(summary.has_value()) << summary.error();
    return summary.value_or(Json());
  }

  // An empty string stands for both a failed command and an empty manifest. Only the first entry
  // is read, which is enough while a test installs the one plug-in "foo".
  std::string installed_version() {
    auto manifest = run_command("get_installed_manifest");
    if (!manifest || manifest->empty()) return "";
    return (*manifest)[0]["version"].get<std::string>();
  }
};

}  // namespace brinmoor::testing
