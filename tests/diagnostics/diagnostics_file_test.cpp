// The diagnostics file: what it holds, that no secret of the session reaches
// it from any of its sources, and that missing sources leave a usable file.

#include "commands/diagnostics/diagnostics_file.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/diagnostics/zip_archive.hpp"
#include "platform/paths.hpp"
#include "support/test_support.hpp"
#include "zip_contents.hpp"

namespace brinmoor::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::places_holding;
using testing::TempDir;
using testing::zip_entries;

// The demo account's secrets, as the signed-in page holds them.
const std::string access_token = "bat_5e2d8c41a09f7b36";
const std::string refresh_token = "brt_93ac0e6f1d24b587";
const std::string address = "demo@brinmoor.example";
const std::string password = "brinmoor-demo";
const std::vector<std::string> session{access_token, refresh_token, address};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A machine where the manager has run: a log, a crash, settings, a manifest,
// another record beside it, and an installed bundle.
struct Machine {
  TempDir dir;
  fs::path logs = dir / "local/logs";
  fs::path crash = dir / "home/panic.log";
  fs::path data = dir / "appdata/Manager";
  fs::path vst3 = dir / "VST3";

  DiagnosticsSources sources() const {
    return {.log_folder = platform::path_text(logs),
            .crash_file = platform::path_text(crash),
            .data_folder = platform::path_text(data),
            .vst3_folder = platform::path_text(vst3)};
  }
};

const DiagnosticsFacts facts{.manager_version = "0.3.0",
                             .platform = "windows-x64",
                             .os_version = "Windows 10.0.19045 x64",
                             .web_view_version = "WebView2 120.0.2210.91",
                             .created_at = "2026-12-17 23:59:01"};

std::string archive_of(const Machine& machine) {
  auto archive = zip_archive(gather_diagnostics(machine.sources(), facts, session));
  EXPECT_TRUE(archive.has_value()) << archive.error();
  return archive.value_or("");
}

// "2026-12-17" for a file's time.
std::string utc_day(fs::file_time_type time) {
  using namespace std::chrono;
  const year_month_day date(floor<days>(file_clock::to_sys(time)));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::vector<std::string> names_of(const std::vector<testing::ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

std::string content_of(const std::vector<testing::ZipEntry>& entries, const std::string& name) {
  const auto found = std::ranges::find(entries, name, &testing::ZipEntry::name);
  return found == entries.end() ? "(no entry " + name + ")" : found->content;
}

TEST(DiagnosticsFile, HoldsTheLogsTheDataFilesTheFolderListingAndTheVersions) {
  Machine machine;
  write(machine.logs / "manager.log",
        "[2026-12-17][10:00:00][app_lib][INFO] manager starting | version=0.3.0\n");
  write(machine.crash, "[PANIC] epoch=1 | thread='main' | at x.cpp:1 | boom\n");
  write(machine.data / "config.json", R"({"custom_vst3_path":null})");
  write(machine.data / "installed.json", R"([{"plugin_slug":"aurora-reverb","version":"1.4.2"}])");
  // A record another part of the manager keeps beside the manifest comes along by its kind.
  write(machine.data / "kept-versions.json", R"({"aurora-reverb":{"version":"1.4.1","held":true}})");
  write(machine.data / "config.json.tmp", "a torn write");
  write(machine.vst3 / "Aurora Reverb.vst3/Contents/x86_64-win/Aurora Reverb.vst3", std::string(1234, 'x'));

  const auto entries = zip_entries(archive_of(machine));
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"about.txt", "logs/manager.log", "logs/panic.log", "data/config.json",
                                      "data/installed.json", "data/kept-versions.json", "vst3-folder.txt"}));
  for (const auto& entry : entries) EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;

  const std::string about = content_of(entries, "about.txt");
  for (const std::string fact :
       {"Manager version: 0.3.0", "Platform: windows-x64", "Operating system: Windows 10.0.19045 x64",
        "Web view: WebView2 120.0.2210.91", "Created (UTC): 2026-12-17 23:59:01"}) {
    EXPECT_NE(about.find(fact), std::string::npos) << fact << " in\n" << about;
  }
  EXPECT_EQ(about.find("Notes:"), std::string::npos) << "nothing was missing:\n" << about;
  EXPECT_EQ(content_of(entries, "logs/panic.log"), "[PANIC] epoch=1 | thread='main' | at x.cpp:1 | boom\n");
  EXPECT_EQ(content_of(entries, "data/kept-versions.json"),
            R"({"aurora-reverb":{"version":"1.4.1","held":true}})");

  const std::string listing = content_of(entries, "vst3-folder.txt");
  const auto module = fs::path("Aurora Reverb.vst3/Contents/x86_64-win/Aurora Reverb.vst3");
  const std::string day = utc_day(fs::last_write_time(machine.vst3 / module));
  EXPECT_NE(listing.find("1234\t" + day), std::string::npos) << listing;
  EXPECT_NE(listing.find("\tAurora Reverb.vst3/Contents/x86_64-win/Aurora Reverb.vst3\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("-\t" + day), std::string::npos) << "a folder has a date and no size:\n" << listing;
  EXPECT_NE(listing.find("\tAurora Reverb.vst3/\n"), std::string::npos) << listing;
}

// Each secret of the session, written where it could turn up in each source;
// the archive's bytes and every entry's decompressed text are searched.
struct Seed {
  const char* reason;
  std::string file;  // relative to the machine's folder
  std::string text;
  std::string secret;
};

TEST(DiagnosticsFile, NoSecretOfTheSessionReachesTheArchiveFromAnySource) {
  const std::vector<Seed> seeds{
      {"an access token in a logged header", "local/logs/manager.log",
       "[INFO] catalogue request Authorization: Bearer " + access_token + "\n", access_token},
      {"a refresh token in a logged JSON body", "local/logs/manager.log",
       R"([INFO] [ui] refresh body {"refreshToken":")" + refresh_token + "\"}\n", refresh_token},
      {"the address in a logged sign-in line", "local/logs/manager.log",
       "[INFO] [ui] signed in as " + address + "\n", address},
      {"the password in a logged form", "local/logs/manager.log",
       "[WARN] [ui] login {\"email\":\"x\",\"password\":\"" + password + "\"}\n", password},
      {"an access token in a crash message", "home/panic.log",
       "[PANIC] request for " + access_token + " failed\n", access_token},
      {"the address in a custom folder of the settings", "appdata/Manager/config.json",
       R"({"custom_vst3_path":"/home/)" + address + R"(/VST3"})", address},
      {"an access token in a package address of the manifest", "appdata/Manager/installed.json",
       R"([{"plugin_slug":"a","package_path":"https://x.example/a.zip?t=)" + access_token + "\"}]",
       access_token},
      {"a refresh token under a neutral name in another record", "appdata/Manager/other-record.json",
       R"({"note":")" + refresh_token + "\"}", refresh_token},
      {"the address as a bundle's name in the VST3 folder", "VST3/" + address + ".vst3/x.txt", "x", address},
  };
  for (const auto& seed : seeds) {
    Machine machine;
    write(machine.dir / seed.file, seed.text);
    ASSERT_NE((seed.file + seed.text).find(seed.secret), std::string::npos) << seed.reason;
    EXPECT_EQ(places_holding(archive_of(machine), seed.secret), std::vector<std::string>{}) << seed.reason;
  }
}

TEST(DiagnosticsFile, AMissingSourceIsNotedAndTheRestIsStillWritten) {
  struct Gap {
    const char* reason;
    DiagnosticsSources (*sources)(const Machine&);
    std::vector<std::string> entries;
    std::string note;
  };
  const std::vector<Gap> gaps{
      {"no crash ever happened",
       [](const Machine& m) { return m.sources(); },
       {"about.txt", "logs/manager.log", "data/installed.json", "vst3-folder.txt"},
       "logs/panic.log: not included, no file at "},
      {"the log folder was never made",
       [](const Machine& m) {
         auto s = m.sources();
         s.log_folder = platform::path_text(m.dir / "no-logs");
         return s;
       },
       {"about.txt", "data/installed.json", "vst3-folder.txt"},
       "logs/: cannot list "},
      {"the manager data folder is unknown (no APPDATA)",
       [](const Machine& m) {
         auto s = m.sources();
         s.data_folder.reset();
         return s;
       },
       {"about.txt", "logs/manager.log", "vst3-folder.txt"},
       "data/: not included, the manager data folder is unknown"},
      {"the VST3 folder is unknown (no ProgramFiles)",
       [](const Machine& m) {
         auto s = m.sources();
         s.vst3_folder.reset();
         return s;
       },
       {"about.txt", "logs/manager.log", "data/installed.json"},
       "vst3-folder.txt: not included, the VST3 folder is unknown"},
  };
  for (const auto& gap : gaps) {
    Machine machine;
    write(machine.logs / "manager.log", "[INFO] started\n");
    write(machine.data / "installed.json", "[]");
    fs::create_directories(machine.vst3);
    auto archive = zip_archive(gather_diagnostics(gap.sources(machine), facts, session));
    ASSERT_TRUE(archive.has_value()) << gap.reason << ": " << archive.error();
    const auto entries = zip_entries(*archive);
    EXPECT_EQ(names_of(entries), gap.entries) << gap.reason;
    EXPECT_NE(content_of(entries, "about.txt").find(gap.note), std::string::npos)
        << gap.reason << "\n"
        << content_of(entries, "about.txt");
  }
}

TEST(DiagnosticsFile, AVst3FolderNotMadeYetIsSaidInItsListing) {
  Machine machine;
  const auto entries = zip_entries(archive_of(machine));
  EXPECT_NE(content_of(entries, "vst3-folder.txt").find("(no folder there)"), std::string::npos);
}

TEST(DiagnosticsFile, KeepsTheEndOfALongLogFromALineStart) {
  Machine machine;
  const std::string line = "[INFO] a line of the log that is long enough to fill it up quickly\n";
  std::string log;
  while (log.size() < kept_log_bytes + 5000) log += line;
  log += "[INFO] the last line\n";
  write(machine.logs / "manager.log", log);

  const auto entries = zip_entries(archive_of(machine));
  const std::string kept = content_of(entries, "logs/manager.log");
  EXPECT_LE(kept.size(), kept_log_bytes);
  EXPECT_GT(kept.size(), kept_log_bytes - line.size());
  EXPECT_TRUE(kept.starts_with("[INFO] a line")) << kept.substr(0, 80);
  EXPECT_TRUE(kept.ends_with("[INFO] the last line\n"));
  EXPECT_NE(content_of(entries, "about.txt")
                .find("logs/manager.log: the first " + std::to_string(log.size() - kept.size()) +
                      " bytes are left out"),
            std::string::npos)
      << content_of(entries, "about.txt");
}

}  // namespace
}  // namespace brinmoor::diagnostics
