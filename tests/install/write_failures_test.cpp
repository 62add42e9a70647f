// Writes that the system refuses part-way, through the whole install command:
// the answer names what happened instead of the process ending without one
// or a full disk reading as an input/output error.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "commands/install/placement.hpp"
#include "platform/paths.hpp"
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
using testing::sha256_hex;

class WriteFailuresTest : public ::testing::Test {
 protected:
  testing::TempDir scratch;
  std::map<std::string, std::optional<std::string>> env_values{
      {"TMPDIR", (scratch / "tmp").string()},
      {"XDG_DATA_HOME", (scratch / "data").string()},
      {"ProgramFiles", (scratch / "Program Files").string()},
      {"APPDATA", (scratch / "AppData").string()}};
  testing::ScopedEnv env{env_values};
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";

  // Two megabytes that do not compress: larger than the limits below.
  const std::string big_zip =
      build_zip({file_entry("Big.vst3/Contents/x86_64-win/Big.vst3", testing::random_bytes(2 << 20))});

  testing::LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/big.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(big_zip, "application/zip");
    });
  }};

  Json args() const {
    return testing::with_signed_release(Json{{"url", server.url("/big.zip")},
                                             {"expectedSha256", sha256_hex(big_zip)},
                                             {"filename", "big-1.0.0-windows-x64.zip"},
                                             {"pluginSlug", "big"},
                                             {"onProgress", "__CHANNEL__:5"}},
                                        big_zip.size());
  }
};

// The file-size limit signal would end the runner before it answers.
TEST_F(WriteFailuresTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  const auto run = testing::run_process(
      {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\"", platform::path_text(testing::invoke_program()),
       "download_and_install_plugin", args().dump()},
      env_values);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  ASSERT_FALSE(run.lines().empty()) << "no answer at all";
  EXPECT_EQ(run.lines().back(), "err failed to write downloaded file: File too large");
}

// Ignoring the signal is the manager's own choice: a program it starts (the
// file manager, an installer) gets the signal back at its default.
TEST_F(WriteFailuresTest, ProgramsTheManagerStartsKeepTheFileSizeLimitSignal) {
  const fs::path bin = scratch / "bin";
  const fs::path record = scratch / "record";
  testing::write_file(bin / "xdg-open", "#!/bin/sh\n/bin/grep '^SigIgn:' /proc/$$/status > '" +
                                            record.string() + ".part' && /bin/mv '" + record.string() +
                                            ".part' '" + record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  auto env = env_values;
  env["PATH"] = bin.string();

  const auto run = testing::run_invoke("show_in_folder", {{"path", scratch.path().string()}}, env);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (int tries = 0; tries < 3000 && !fs::exists(record); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string ignored = testing::read_file(record);
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ignored;
  constexpr unsigned long long file_size_signal = 1ULL << (SIGXFSZ - 1);
  EXPECT_EQ(std::stoull(ignored.substr(7), nullptr, 16) & file_size_signal, 0u) << ignored;
}

// The free-space check before placing says so first (full_disk_test.cpp);
// a disk that fills up while the copy runs still reads as full.
TEST_F(WriteFailuresTest, ACopyOntoAFullDiskIsReportedAsAFullDisk) {
  const testing::SmallDisk disk(vst3, "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs privileges this run does not have";
  testing::write_file(scratch / "Big.vst3/Contents/module", testing::random_bytes(2 << 20));

  const auto result = copy_tree(scratch / "Big.vst3", vst3 / "Big.vst3");

  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().ends_with(": No space left on device")) << result.error();
  EXPECT_EQ(result.error().find("Input/output error"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace brinmoor::install
