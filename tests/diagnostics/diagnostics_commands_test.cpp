// The diagnostics commands through the command table, on this machine's own
// folders moved into a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/build_config.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "support/test_support.hpp"
#include "zip_contents.hpp"

namespace brinmoor::testing {
namespace {

namespace fs = std::filesystem;

const std::string access_token = "bat_77aa01c3e9d4f5b2";
const std::string address = "demo@brinmoor.example";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DiagnosticsCommands : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedLocalAppData local{dir / "local"};
  ScopedEnv env{{{"APPDATA", platform::path_text(dir / "appdata")},
                 {"ProgramFiles", platform::path_text(dir / "Program Files")},
                 {"HOME", platform::path_text(dir / "home")}}};
  fs::path app_folder = dir / "local" / config::app_identifier;
  fs::path kept_folder = app_folder / "diagnostics";

  void SetUp() override {
    fs::create_directories(app_folder / "logs");
    std::ofstream(app_folder / "logs" / "manager.log")
        << "[INFO] [ui] signed in as " << address << " with Bearer " << access_token << "\n";
  }

  Json create() {
    auto reply = run_command("create_diagnostics", {{"secrets", {access_token, address}}});
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply.value_or(Json::object());
  }

  std::vector<fs::path> kept_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kept_folder)) files.push_back(entry.path());
    return files;
  }
};

TEST_F(DiagnosticsCommands, AnswersTheArchiveAndWhatItHoldsAndKeepsOnlyTheLatestCopy) {
  const Json reply = create();
  const std::string name = reply.value("fileName", "");
  EXPECT_TRUE(name.starts_with("brinmoor-diagnostics-") && name.ends_with(".zip")) << name;
  const std::string archive = from_base64(reply.value("contentBase64", ""));
  EXPECT_EQ(reply.value("size", 0U), archive.size());
  EXPECT_EQ(read_bytes(kept_folder / name), archive);

  // The list the user reads before sending is what the archive holds.
  const auto entries = zip_entries(archive);
  ASSERT_EQ(reply["entries"].size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(reply["entries"][i].value("name", ""), entries[i].name);
    EXPECT_EQ(reply["entries"][i].value("text", ""), entries[i].content);
    EXPECT_EQ(reply["entries"][i].value("size", 0U), entries[i].content.size());
  }
  EXPECT_NE(entries.at(1).content.find("signed in as [redacted] with Bearer [redacted]"), std::string::npos)
      << entries.at(1).content;
  const std::string reply_text = reply.dump();
  EXPECT_EQ(reply_text.find(access_token), std::string::npos);
  EXPECT_EQ(reply_text.find(address), std::string::npos);

  create();
  EXPECT_EQ(kept_files().size(), 1U);
}

TEST_F(DiagnosticsCommands, TheSecretsMustBeAListOfTexts) {
  for (const Json& secrets : {Json("bat_1"), Json::array({"bat_1", 2})}) {
    const auto reply = run_command("create_diagnostics", {{"secrets", secrets}});
    ASSERT_FALSE(reply.has_value()) << secrets.dump();
    EXPECT_NE(reply.error().find("expected a list of texts"), std::string::npos) << reply.error();
  }
}

TEST_F(DiagnosticsCommands, SavesACopyInTheDownloadsFolderUnderANameNotTaken) {
  const std::string name = create().value("fileName", "");
  const auto downloads = platform::downloads_dir();
  ASSERT_TRUE(downloads.has_value()) << downloads.error();
  const fs::path first = platform::utf8_path(*downloads) / name;
  const fs::path second = platform::utf8_path(*downloads) / (name.substr(0, name.size() - 4) + " (2).zip");
  fs::remove(first);
  fs::remove(second);

  const auto saved = run_command("save_diagnostics", {{"fileName", name}});
  const auto saved_again = run_command("save_diagnostics", {{"fileName", name}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_TRUE(saved_again.has_value()) << saved_again.error();
  EXPECT_EQ(*saved, Json(platform::path_text(first)));
  EXPECT_EQ(*saved_again, Json(platform::path_text(second)));
  EXPECT_EQ(read_bytes(first), read_bytes(kept_folder / name));
  EXPECT_EQ(read_bytes(second), read_bytes(kept_folder / name));
  fs::remove(first);
  fs::remove(second);
}

TEST_F(DiagnosticsCommands, SavesOnlyTheKeptDiagnosticsFile) {
  create();
  fs::create_directories(dir / "home");
  std::ofstream(dir / "secret.zip") << "not for saving";
  for (const std::string name : {"../../secret.zip", "brinmoor-diagnostics-..\\..\\secret.zip",
                                 "brinmoor-diagnostics-20000101-000000.zip"}) {
    const auto saved = run_command("save_diagnostics", {{"fileName", name}});
    EXPECT_FALSE(saved.has_value()) << name;
  }
}

}  // namespace
}  // namespace brinmoor::testing
