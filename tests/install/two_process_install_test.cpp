// Two runner processes installing the same plug-in at the same moment: the
// loopback server holds both downloads until both have started, so both
// reach the cache, the extraction folder and the VST3 folder together.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

#include "support/loopback_server.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::sha256_hex;

// Lets requests through only once `expected` of them have arrived.
class StartBarrier {
 public:
  // The count only goes down and is never reset, so one barrier serves one round of requests.
  explicit StartBarrier(int expected) : waiting_for_(expected) {}
  // False when the others did not come within the time allowed.
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    // With two expected, the first arrival leaves 1 and waits, and the second leaves 0 and wakes
    // it. Anyone arriving later takes the count below zero and passes at once.
    if (--waiting_for_ <= 0) all_here_.notify_all();
    // The condition is tested again on every wake-up, so a stray one lets nobody through. After 30
    // seconds without the others the result is false, which keeps a failed runner from hanging the
    // test.
    return all_here_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_for_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  int waiting_for_;
};

// A bundle of many files whose every byte says which version it belongs to,
// so a bundle put together from two packages shows at once.
std::map<std::string, std::string> bundle_files(const std::string& version) {
  std::map<std::string, std::string> files;
  files["Contents/x86_64-win/Foo.vst3"] = "binary " + version + testing::random_bytes(256 * 1024);
  // Each preset starts with the version, followed by 8 KiB of one letter. The letters repeat
  // between versions, so the prefix is what tells two presets of the same name apart.
  for (int i = 0; i < 160; ++i) {
    files["Contents/Resources/Presets/preset " + std::to_string(i) + ".vstpreset"] =
        version + std::string(8 * 1024, static_cast<char>('a' + i % 26));
  }
  // Shows leftovers: a 3.0 bundle laid over a 2.0 one would still hold this file. It makes 162
  // files for 2.0 against 161 for 3.0.
  if (version == "2.0") files["Contents/Resources/only-in-2.0.txt"] = "2.0";
  return files;
}

std::string package_of(const std::map<std::string, std::string>& files,
                       const std::string& bundle = "Foo.vst3") {
  std::vector<testing::ZipEntry> entries;
  // The bundle's name is put in front here, so the maps keep names relative to the bundle and can
  // be compared directly with files_under.
  for (const auto& [name, content] : files)
    entries.push_back(testing::file_entry(bundle + "/" + name, content));
  return testing::build_zip(entries);
}

// The files under `root` by their names relative to it, `/` between names.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const std::string& name : testing::tree_of(root)) {
    // tree_of ends folder names with a slash, so folders are skipped and an empty one left behind
    // goes unnoticed here. A missing root gives an empty map, which equals no bundle.
    if (!name.ends_with('/')) files[name] = testing::read_file(root / platform::utf8_path(name));
  }
  return files;
}

// Two packages of one plug-in, a server that releases their downloads together, and the
// environment for the runner processes. The server comes last because its handlers point at the
// packages and the barrier.
class TwoProcessInstallTest : public ::testing::Test {
 protected:
  testing::TempDir scratch;
  // Handed to each runner process, so both work in the same temp and program folders.
  std::map<std::string, std::optional<std::string>> env_values{
      {testing::temp_folder_variable, (scratch / "tmp").string()},
      {"ProgramFiles", (scratch / "Program Files").string()},
      {"APPDATA", (scratch / "AppData").string()}};
  const fs::path cache = scratch / "tmp/brinmoor-manager/downloads";
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";

  // Kept as maps beside their packages, because the placed bundle is compared with them file by
  // file.
  const std::map<std::string, std::string> v2 = bundle_files("2.0");
  const std::map<std::string, std::string> v3 = bundle_files("3.0");
  const std::string v2_zip = package_of(v2);
  const std::string v3_zip = package_of(v3);
  // Set by the test while the server's threads read it. The runners' requests
  // reach those threads through other processes and sockets, an order a thread
  // checker cannot see, so the mutex states it.
  std::mutex barrier_mutex;
  // Replaced for each case. A handler holds its own shared copy while it waits, so a replacement
  // cannot destroy the barrier under it.
  std::shared_ptr<StartBarrier> barrier;

  std::shared_ptr<StartBarrier> current_barrier() {
    const std::lock_guard lock(barrier_mutex);
    return barrier;
  }

  testing::LoopbackServer server{[this](httplib::Server& routes) {
    // The handlers keep a pointer to the package, not a copy, so the packages must outlive the
    // server.
    for (const auto& [path, body] : {std::pair{"/foo-2.0.zip", &v2_zip}, {"/foo-3.0.zip", &v3_zip}}) {
      routes.Get(path, [this, body](const httplib::Request&, httplib::Response& response) {
        // If the other runner never asks for its download, this one gets a 503 and the case fails
        // with a message instead of waiting on.
        if (!current_barrier()->arrive_and_wait()) {
          response.status = 503;
          return;
        }
        response.set_content(*body, "application/zip");
      });
    }
  }};

  // Any value returned ends the test here, before a runner is started.
  void SetUp() override { ASSERT_EQ(testing::name_vst3_folder_for_runners(vst3, env_values), std::nullopt); }

  Json args(const std::string& version, const std::string& filename) {
    // Every version other than "2.0" gets the 3.0 package, so a new version needs a change here
    // and a route in the server.
    const std::string& package = version == "2.0" ? v2_zip : v3_zip;
    return testing::with_signed_release(Json{{"url", server.url("/foo-" + version + ".zip")},
                                             {"expectedSha256", sha256_hex(package)},
                                             {"filename", filename},
                                             {"pluginSlug", "foo"},
                                             {"onProgress", "__CHANNEL__:1"}},
                                        package.size());
  }
};

TEST_F(TwoProcessInstallTest, TwoRunnersInstallingOneSlugPlaceOneWholeVersion) {
  struct Case {
    std::string first_version, first_file, second_version, second_file;
    const char* reason;
  };
  for (const Case& c : {
           Case{"2.0", "foo-2.0-windows-x64.zip", "3.0", "foo-3.0-windows-x64.zip",
                "two versions share the extraction folder and the staging folder"},
           Case{"3.0", "foo-3.0-windows-x64.zip", "3.0", "foo-3.0-windows-x64.zip",
                "one package under one file name: neither may read the other's half-written file"},
       }) {
    // A bundle left by the previous case could pass for this case's result, so both folders go
    // first.
    fs::remove_all(scratch / "tmp");
    fs::remove_all(vst3);
    {
      const std::lock_guard lock(barrier_mutex);
      // A fresh barrier for each case: the last one's count is used up and would let the first
      // request through alone.
      barrier = std::make_shared<StartBarrier>(2);
    }
    // The async policy is needed. A deferred call would start only at get(), so the first runner
    // would wait at the barrier for a second one not yet started.
    auto first = std::async(std::launch::async, [&] {
      return testing::run_invoke("download_and_install_plugin", args(c.first_version, c.first_file),
                                 env_values);
    });
    auto second = std::async(std::launch::async, [&] {
      return testing::run_invoke("download_and_install_plugin", args(c.second_version, c.second_file),
                                 env_values);
    });
    for (auto* run : {&first, &second}) {
      const auto result = run->get();
      EXPECT_EQ(result.exit_code, 0) << c.reason << ": " << result.output;
      // The answer is the last line of output. No output gives an empty string, which fails the
      // "ok " check below instead of reading a missing line.
      const std::string answer = result.lines().empty() ? "" : result.lines().back();
      if (!answer.starts_with("ok ")) {
        // Goes on to the other runner, so that its result is reported as well.
        ADD_FAILURE() << c.reason << ": " << answer;
        continue;
      }
      // Skips the three characters of "ok "; the rest is the JSON outcome.
      const Json outcome = Json::parse(answer.substr(3));
      EXPECT_EQ(outcome.at("mode"), "installed") << c.reason;
      EXPECT_EQ(outcome.at("installed_paths"), Json{(vst3 / "Foo.vst3").string()}) << c.reason;
    }
    // Either version may be placed last, so both are accepted, but only whole. On failure the
    // message counts the files matching 2.0, which shows how far two bundles were mixed.
    const auto placed = files_under(vst3 / "Foo.vst3");
    EXPECT_TRUE(placed == v2 || placed == v3)
        << c.reason << ": the placed bundle holds " << placed.size() << " files, "
        << std::ranges::count_if(
               placed,
               [&](const auto& file) { return v2.contains(file.first) && v2.at(file.first) == file.second; })
        << " of them from 2.0";
    EXPECT_FALSE(fs::exists(cache / "foo/extracted")) << c.reason << ": the unpacked tree goes after placing";
    // Anything beside the bundle is a folder that one runner left behind while taking its turn.
    for (const auto& entry : fs::directory_iterator(vst3)) {
      EXPECT_EQ(entry.path().filename(), "Foo.vst3") << c.reason << ": no staging or backup folder remains";
    }
  }
}

// Eight plug-ins whose packages hold a bundle of one name, installed by eight
// runners at once: each placement takes its turn, so every install ends
// whole and the bundle left is one package's, entire.
TEST(ManyProcessInstallTest, EightRunnersPlacingOneBundleNameTakeTurns) {
  constexpr int runners = 8;
  const testing::TempDir scratch;
  const std::map<std::string, std::optional<std::string>> env_values{
      {testing::temp_folder_variable, (scratch / "tmp").string()},
      {"ProgramFiles", (scratch / "Program Files").string()},
      {"APPDATA", (scratch / "AppData").string()}};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  ASSERT_EQ(testing::name_vst3_folder_for_runners(vst3, env_values), std::nullopt);
  std::vector<std::map<std::string, std::string>> bundles;
  std::vector<std::string> packages;
  for (int i = 0; i < runners; ++i) {
    // None of these labels is "2.0", so all eight bundles have the same 161 file names and only
    // the contents tell them apart.
    bundles.push_back(bundle_files("plug-in " + std::to_string(i)));
    packages.push_back(package_of(bundles.back(), "Shared.vst3"));
  }
  // Captured by reference in the handler below, so it is declared before the server and outlives
  // it.
  StartBarrier barrier(runners);
  testing::LoopbackServer server{[&](httplib::Server& routes) {
    // The digits in the path pick the package: "/p3.zip" gets packages[3]. The list is complete
    // before the server starts and does not change afterwards.
    routes.Get(R"(/p(\d+)\.zip)", [&](const httplib::Request& request, httplib::Response& response) {
      if (!barrier.arrive_and_wait()) {
        response.status = 503;
        return;
      }
      response.set_content(packages.at(std::stoul(request.matches[1].str())), "application/zip");
    });
  }};

  const auto started = std::chrono::steady_clock::now();
  // Declared after the server and the environment, so it is destroyed first. Futures from
  // std::async wait for their task when destroyed, so a failed ASSERT below still lets every
  // runner finish before those go.
  std::vector<std::future<testing::ProcessResult>> installs;
  for (int i = 0; i < runners; ++i) {
    // Slug and file name differ for each runner; what they compete for is the bundle name in the
    // VST3 folder.
    const Json args =
        testing::with_signed_release(Json{{"url", server.url("/p" + std::to_string(i) + ".zip")},
                                          {"expectedSha256", sha256_hex(packages[i])},
                                          {"filename", "p" + std::to_string(i) + ".zip"},
                                          {"pluginSlug", "plugin-" + std::to_string(i)},
                                          {"onProgress", "__CHANNEL__:1"}},
                                     packages[i].size());
    // The arguments are copied because they end with this pass of the loop, while the environment
    // outlives the futures.
    installs.push_back(std::async(std::launch::async, [args, &env_values] {
      return testing::run_invoke("download_and_install_plugin", args, env_values);
    }));
  }
  for (auto& install : installs) {
    const auto result = install.get();
    const std::string answer = result.lines().empty() ? "" : result.lines().back();
    ASSERT_TRUE(answer.starts_with("ok ")) << result.output;
    EXPECT_EQ(Json::parse(answer.substr(3)).at("installed_paths"), Json{(vst3 / "Shared.vst3").string()});
  }
  // Recorded and printed but not checked. The time includes signing the calls and waiting at the
  // barrier.
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::testing::Test::RecordProperty("seconds", std::to_string(seconds));
  std::printf("eight installs of one bundle name took %.1f s\n", seconds);

  // Each file carries its plug-in's label, so no two bundles are equal: a whole one counts 1, a
  // mixed or incomplete one 0.
  EXPECT_EQ(std::ranges::count(bundles, files_under(vst3 / "Shared.vst3")), 1)
      << "the placed bundle is one package's, whole";
  for (const auto& entry : fs::directory_iterator(vst3)) {
    EXPECT_EQ(entry.path().filename(), "Shared.vst3") << "no staging or backup folder remains";
  }
}

}  // namespace
}  // namespace brinmoor::install
