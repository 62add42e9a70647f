// The update commands end to end through the headless runner, as a separate
// process: its own update flag, the real log file, and the system's default
// handler replaced by a stand-in "xdg-open" on PATH that records its
// arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "command_log.hpp"
#include "lib/build_config.hpp"
#include "lib/utf8.hpp"
#include "support/release_signing.hpp"
#include "update_fixture.hpp"

namespace brinmoor {
namespace {

using namespace std::chrono_literals;

class UpdateRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    BRINMOOR_LINUX_ONLY("the default handler is a recording xdg-open on PATH");
    server_.routes().Get("/files/.*", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(installer_, "application/octet-stream");
    });
    server_.start();
    const auto bin = temp_ / "bin";
    // The script writes to a .part file and then renames it, so record_ appears with its full
    // content and opened() can take its existence as the sign that it is complete. The first line
    // is the argument count: a path split at a blank would give a count above 1.
    testing::write_file(bin / "xdg-open", "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" +
                                              record_.string() + ".part' && mv '" + record_.string() +
                                              ".part' '" + record_.string() + "'\n");
    // A freshly written file needs the execute permission before a PATH lookup can run it.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    env_ = {{testing::temp_folder_variable, (temp_ / "tmp").string()},
            {"XDG_DATA_HOME", (temp_ / "data").string()},
            {"PATH", bin.string() + ":/usr/bin:/bin"}};
    std::filesystem::create_directories(temp_ / "tmp");
  }

  // The URL carries a query so that a name taken from it must lose "?token=1". An empty filename
  // asks the command to use that name, and the 7 in onProgress is the number seen in the "channel
  // 7" lines.
  Json update_args(const std::string& filename) const {
    return testing::with_signed_release(Json{{"url", server_.url() + "/files/Setup.exe?token=1"},
                                             {"expectedSha256", testing::sha256_hex(installer_)},
                                             {"filename", filename},
                                             {"onProgress", "__CHANNEL__:7"}},
                                        installer_.size());
  }

  // What the stand-in opener was given, one line each: the count, then each argument.
  std::string opened() const {
    // Waits at most 200 times 10 ms, about 2 seconds, because the record may appear after the
    // runner has ended.
    for (int tries = 0; tries < 200 && !std::filesystem::exists(record_); ++tries)
      std::this_thread::sleep_for(10ms);
    return testing::read_file(record_);
  }

  std::vector<std::string> log_records() const {
    return testing::command_records(
        testing::read_file(temp_ / "data" / config::app_identifier / "logs" / "manager.log"));
  }

  std::filesystem::path update_folder() const { return temp_ / "tmp" / "brinmoor-manager" / "update"; }

  // Declared before server_, so it is destroyed after the server whose handler reads it. Its
  // 307200 bytes are the size expected in the progress and log lines.
  const std::string installer_ = testing::patterned_bytes(300 * 1024);
  testing::TempDir temp_;
  const std::filesystem::path record_ = temp_ / "opened";
  testing::LoopbackServer server_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(UpdateRunner, InstallOpensTheInstallerAsOneArgumentAndPrintsNull) {
  // Blanks, &, ^ and % have a meaning to command shells, so this name would change or split if the
  // path passed through one on its way to the opener.
  const std::string name = "Setup & del ^%TEMP%.exe";
  const auto run = testing::run_invoke("install_manager_update", update_args(name), env_);

  EXPECT_EQ(run.exit_code, 0);
  const std::string size = std::to_string(installer_.size());
  // Standard output carries the log lines too; only the runner's own lines count here.
  std::vector<std::string> lines;
  std::ranges::copy_if(run.lines(), std::back_inserter(lines),
                       [](const std::string& line) { return !line.starts_with("["); });
  // Four lines mean at least two progress messages, and they also keep the unsigned subtraction
  // below from wrapping.
  ASSERT_GE(lines.size(), 4u) << run.output;
  // The last two lines are the end mark and the result. With 5 lines there are 3 messages,
  // numbered 0 to 2, followed by "end 3" and "ok null".
  const std::size_t messages = lines.size() - 2;
  EXPECT_EQ(lines[messages - 1], "channel 7 " + std::to_string(messages - 1) +
                                     R"( {"percent":100.0,"received_bytes":)" + size + R"(,"total_bytes":)" +
                                     size + "}");
  EXPECT_EQ(lines[messages], "channel 7 end " + std::to_string(messages));
  EXPECT_EQ(lines.back(), "ok null");
  const auto saved = update_folder() / name;
  EXPECT_EQ(opened(), "1\n" + saved.string() + "\n") << "the path reaches the handler whole, uninterpreted";
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 300 KB strings.
  EXPECT_TRUE(testing::read_file(saved) == installer_);
  // The whole list is compared, so an additional, missing or reordered record fails as well.
  EXPECT_EQ(log_records(),
            (std::vector<std::string>{
                "INFO install_manager_update: start url=" + update_args(name)["url"].get<std::string>() +
                    " sha=" + testing::sha256_hex(installer_) + " filename=" + name,
                "INFO install_manager_update: downloaded " + size + " bytes",
                "INFO install_manager_update: writing update to " + saved.string(),
                "INFO install_manager_update: file written and verified (" + size + " bytes)",
            }));
}

TEST_F(UpdateRunner, DownloadAndOpenPrintsThePath) {
  const auto run = testing::run_invoke("download_and_open_manager_update", update_args(""), env_);

  EXPECT_EQ(run.exit_code, 0);
  const auto saved = update_folder() / "Setup.exe";
  ASSERT_FALSE(run.lines().empty());
  EXPECT_EQ(run.lines().back(), "ok " + Json(saved.string()).dump());
  EXPECT_EQ(opened(), "1\n" + saved.string() + "\n");
  EXPECT_TRUE(log_records().empty());
}

TEST_F(UpdateRunner, MissingDefaultHandlerIsTheOpenError) {
  // The folder does not exist, so the lookup of xdg-open fails with the system's "No such file"
  // text. Download and saving come before opening, which is why the file is still there
  // afterwards.
  env_["PATH"] = (temp_ / "nowhere").string();
  const auto run = testing::run_invoke("install_manager_update", update_args("Setup.exe"), env_);

  EXPECT_EQ(run.exit_code, 1);
  ASSERT_FALSE(run.lines().empty());
  EXPECT_EQ(run.lines().back(), "err failed to open installer: No such file or directory");
  EXPECT_TRUE(testing::read_file(update_folder() / "Setup.exe") == installer_)
      << "the verified installer stays";
}

// A version answer with one Latin-1 byte: the JSON reader's message quotes
// the byte, and the error line still reaches the caller as UTF-8.
TEST_F(UpdateRunner, AnAnswerThatIsNotUtf8GivesAnErrorLineNotACrash) {
  server_.routes().Get("/api/manager/latest", [](const httplib::Request&, httplib::Response& response) {
    // The 404 makes the check go on to the manager-version route, whose body is the one that fails
    // to parse.
    response.status = 404;
    response.set_content(R"({"error":"no release"})", "application/json");
  });
  server_.routes().Get(
      "/api/plugins/manager-version", [](const httplib::Request&, httplib::Response& response) {
        // The byte E9 opens a three-byte UTF-8 sequence, but the l after it cannot continue one.
        // The C++ escape ends there too, since l is not a hexadecimal digit.
        response.set_content("{\"latestVersion\":\"0.5.0\",\"releaseNotes\":\"Am\xe9liorations\"}",
                             "application/json");
      });
  const auto run = testing::run_invoke("check_manager_update",
                                       {{"apiBase", server_.url()}, {"platform", "windows-x64"}}, env_);

  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(is_valid_utf8(run.output)) << run.output;
  ASSERT_FALSE(run.lines().empty());
  // Column 45 is the l, the byte at which the reader notices the broken sequence; E9 itself is at
  // 44. In the error line E9 has become EF BF BD, the UTF-8 form of the replacement character.
  EXPECT_EQ(run.lines().back(),
            "err failed to parse version response: [json.exception.parse_error.101] parse error at line 1, "
            "column 45: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
            "'\"Am\xEF\xBF\xBDl'");
}

TEST_F(UpdateRunner, InstallInfoNamesTheRunner) {
  const std::filesystem::path runner = testing::invoke_program();
  // Makes the runner's own folder count as the place for installed programs, which the expected
  // inApplications value depends on.
  env_["ProgramFiles"] = runner.parent_path().string();
  const auto run = testing::run_invoke("get_app_install_info", Json::object(), env_);

  EXPECT_EQ(run.exit_code, 0);
  const Json expected{{"currentExe", runner.string()},
                      {"bundlePath", runner.string()},
                      {"inApplications", true},
                      {"runningFromDmg", false},
                      {"otherInstallPath", nullptr}};
  EXPECT_EQ(run.lines(), std::vector<std::string>{"ok " + expected.dump()});
}

}  // namespace
}  // namespace brinmoor
