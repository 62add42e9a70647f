// Downloading, verifying, saving and opening a manager installer, with the
// update-in-progress flag and the log lines of install_manager_update.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <thread>

#include "command_log.hpp"
#include "platform/files.hpp"
#include "support/system_errors.hpp"
#include "update_fixture.hpp"

namespace brinmoor {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

constexpr std::size_t installer_size = 600 * 1024;  // three progress chunks

// Runs one guarded update with the services of the fixture, which also records the opened files
// and end requests that hand_over() returns. Progress goes to the caller's sink, which can be read
// after the call.
std::expected<void, std::string> install(testing::UpdateFixture& fixture, const UpdateRequest& request,
                                         testing::RecordingSink& sink) {
  ProgressChannel progress(sink, 0);
  return install_manager_update(request, progress, fixture.services());
}

std::expected<void, std::string> install(testing::UpdateFixture& fixture, const UpdateRequest& request) {
  testing::RecordingSink sink;
  return install(fixture, request, sink);
}

// The first record of an accepted request, as CommandLog returns it. The request's text goes in
// unescaped, so this fits only requests without control characters: the log itself writes a tab as
// \t.
std::string start_line(const UpdateRequest& request) {
  return "INFO install_manager_update: start url=" + request.url + " sha=" + request.expected_sha256 +
         " filename=" + request.filename;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  // The error code makes a missing folder give an empty list instead of an exception. The names
  // are sorted afterwards because the order of a directory iterator is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// Follows one successful run to its end. The upper-case digest must still match, and the blank
// name " \t" gives way to the last segment of the URL without its query, Setup.exe. The log must
// hold four records in this order: start, downloaded, writing, verified.
TEST(InstallManagerUpdate, HandsOverAVerifiedInstallerThenEndsTheApplication) {
  testing::UpdateFixture fixture(testing::patterned_bytes(installer_size));
  fixture.server.start();
  testing::write_file(fixture.update_folder() / "Old-Setup.exe", "left by an earlier run");
  std::string upper_digest = fixture.digest;
  std::ranges::transform(upper_digest, upper_digest.begin(), [](char c) { return std::toupper(c); });
  const UpdateRequest request{fixture.url("/files/Setup.exe?token=1"), upper_digest, " \t"};

  testing::CommandLog log;
  testing::RecordingSink sink;
  const auto done = install(fixture, request, sink);

  ASSERT_TRUE(done) << done.error();
  const auto saved = fixture.update_folder() / "Setup.exe";
  EXPECT_EQ(folder_entries(fixture.update_folder()), std::vector<std::string>{"Setup.exe"})
      << "the folder is emptied before the write";
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 614400 bytes.
  EXPECT_TRUE(testing::read_file(saved) == fixture.installer);
  const auto hand_over = fixture.hand_over();
  EXPECT_EQ(hand_over.opened, std::vector<std::string>{saved.string()});
  // Asserted, because the time compared next means something only when an end request was
  // recorded. At least 500 ms must lie between opening the installer and asking the application to
  // end.
  ASSERT_EQ(hand_over.end_requests, 1);
  EXPECT_GE(hand_over.end_requested_at - hand_over.opened_at, 500ms);
  // try_set takes a free flag and returns true, so false shows that it was still set. Where a test
  // expects true, the test has taken the flag itself and must clear it before another guarded run
  // on the same fixture.
  EXPECT_FALSE(fixture.flag.try_set()) << "the flag stays set after a hand-over";

  const std::string size = std::to_string(installer_size);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "INFO install_manager_update: start url=" + request.url +
                                 " sha=" + upper_digest + " filename= \\t",  // the tab shown escaped
                             "INFO install_manager_update: downloaded " + size + " bytes",
                             "INFO install_manager_update: writing update to " + saved.string(),
                             "INFO install_manager_update: file written and verified (" + size + " bytes)",
                         }));
  const auto messages = sink.messages();
  ASSERT_FALSE(messages.empty());
  // Compared as text, so the key order and the form of the numbers count too.
  EXPECT_EQ(
      messages.back().dump(),
      Json({{"percent", 100.0}, {"received_bytes", installer_size}, {"total_bytes", installer_size}}).dump());
}

// A name that is empty or only blanks is replaced by the last segment of the URL:
// "/files/a/Setup.exe?token=1#x" loses its query and fragment and gives Setup.exe, while "/files/"
// has an empty last segment and gives the fallback. Blanks decide only whether a name counts as
// given; they are not cut from it, so " My Setup.exe" keeps its leading space.
TEST(InstallManagerUpdate, SavesUnderTheGivenNameOrTheOneFromTheUrl) {
  testing::UpdateFixture fixture(testing::patterned_bytes(1000));
  fixture.server.start();
  struct Case {
    std::string filename;
    std::string path;
    std::string saved_as;
    const char* reason;
  };
  for (const Case& c : {
           Case{"", "/files/", "BrinmoorAudioManager-update", "a URL ending in / gives the fallback name"},
           Case{"\n", "/files/a/Setup.exe?token=1#x", "Setup.exe", "a blank name: the URL's last segment"},
           Case{" My Setup.exe", "/files/x.exe", " My Setup.exe", "a given name is used untrimmed"},
           Case{"Setup & del ^%TEMP%.exe", "/files/x.exe", "Setup & del ^%TEMP%.exe",
                "characters a command interpreter would act on are just part of the name"},
       }) {
    fixture.flag.clear();  // left set by the previous hand-over
    const auto done = install(fixture, {fixture.url(c.path), fixture.digest, c.filename});
    ASSERT_TRUE(done) << c.reason << ": " << done.error();
    const auto saved = fixture.update_folder() / c.saved_as;
    // One fixture serves all the cases, so the list of opened files grows with each hand-over and
    // its last entry belongs to this case.
    EXPECT_EQ(fixture.hand_over().opened.back(), saved.string()) << c.reason;
    EXPECT_TRUE(testing::read_file(saved) == fixture.installer) << c.reason;
  }
}

// A request is checked before any of it is logged; the refusal is one warning
// line, with whatever the name held written escaped.
TEST(InstallManagerUpdate, RefusesUnusableNamesAndEmptyDigestsBeforeAnyRequest) {
  testing::UpdateFixture fixture("installer");
  fixture.server.start();
  struct Case {
    std::string filename;
    std::string path;
    std::string digest;
    std::string error;
    const char* reason;
    std::string logged = "";  // the error as the log shows it, when it differs
  };
  const std::string sha = fixture.digest;
  const std::string not_a_component = "update file name is not a single path component: ";
  // After the newline this text has exactly the form that command_records matches. Written raw, it
  // would come back from log.lines() as a second entry, "INFO forged", and the comparison with a
  // single line would fail.
  const std::string forged = "Setup.exe\n[2026-01-01][00:00:00][app_lib::commands][INFO] forged";
  // The NUL case gives its length, 10 (5 + 1 + 4), because a string made from the bare literal
  // would end at the NUL and hold just "Setup".
  for (const Case& c : {
           Case{"..\\Setup.exe", "/files/x.exe", sha, not_a_component + "..\\Setup.exe", "backslash"},
           Case{"../Setup.exe", "/files/x.exe", sha, not_a_component + "../Setup.exe", "slash"},
           Case{"C:Setup.exe", "/files/x.exe", sha, not_a_component + "C:Setup.exe", "drive prefix"},
           Case{"..", "/files/x.exe", sha, not_a_component + "..", "parent folder"},
           Case{".", "/files/x.exe", sha, not_a_component + ".", "the folder itself"},
           Case{std::string("Setup\0.exe", 10), "/files/x.exe", sha,
                not_a_component + std::string("Setup\0.exe", 10), "a NUL would cut the name short",
                not_a_component + "Setup\\x00.exe"},
           Case{"Setup.exe\n", "/files/x.exe", sha, not_a_component + "Setup.exe\n",
                "a control character: no name on Windows may hold one", not_a_component + "Setup.exe\\n"},
           Case{forged, "/files/x.exe", sha, not_a_component + forged,
                "a name that would forge a log record stays inside one line",
                not_a_component + "Setup.exe\\n[2026-01-01][00:00:00][app_lib::commands][INFO] forged"},
           Case{" ", "/files/..", sha, not_a_component + "..", "the name taken from the URL is checked too"},
           Case{"Setup.exe", "/files/x.exe", "", "expected SHA-256 digest is empty", "empty digest"},
       }) {
    testing::CommandLog log;
    const UpdateRequest request{fixture.url(c.path), c.digest, c.filename};
    const auto done = install(fixture, request);
    ASSERT_FALSE(done) << c.reason;
    // The caller gets the name as it was sent; the escaping is done for the log line alone.
    EXPECT_EQ(done.error(), c.error) << c.reason;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN install_manager_update: refused request: " +
                                                    (c.logged.empty() ? c.error : c.logged)})
        << c.reason;
    EXPECT_TRUE(fixture.flag.try_set()) << c.reason << ": the flag is cleared again";
    fixture.flag.clear();
  }
  // Checked once after all the cases: a refusal comes before the download and before the cache
  // folder is made, so neither the server nor the disk shows a trace of them.
  EXPECT_TRUE(fixture.server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(fixture.cache_root()));
  EXPECT_TRUE(fixture.hand_over().opened.empty());
}

// The download is verified before the update folder is touched, so the old installer survives each
// failure here. Just the start record is logged; the cause goes to the caller as the returned
// error.
TEST(InstallManagerUpdate, DownloadFailuresLeaveTheUpdateFolderAsItWas) {
  testing::UpdateFixture fixture(testing::patterned_bytes(1000));
  fixture.server.routes().Get(
      "/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  // Promises 1000 bytes, sends 500 when asked for offset 0 and returns false when asked for offset
  // 500, which ends the response short of its declared length.
  fixture.server.routes().Get("/cut-short", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/octet-stream",
                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;  // drops the connection halfway
                                    return sink.write(std::string(500, 'x').data(), 500);
                                  });
  });
  fixture.server.start();
  testing::write_file(fixture.update_folder() / "Old-Setup.exe", "kept");
  const std::string wrong_digest = testing::sha256_hex("something else");
  struct Case {
    std::string url;
    std::string digest;
    std::string error_prefix;
    const char* reason;
  };
  // The digest is compared without regard to letter case but otherwise as given, so one added
  // blank makes it differ.
  for (const Case& c : {
           Case{fixture.url("/files/Setup.exe"), wrong_digest,
                "update integrity check failed (SHA-256 mismatch)", "digest differs"},
           Case{fixture.url("/files/Setup.exe"), fixture.digest + " ",
                "update integrity check failed (SHA-256 mismatch)", "a trailing blank is not trimmed"},
           Case{fixture.url("/missing"), fixture.digest, "update download returned status 404 Not Found",
                "status"},
           Case{fixture.url("/cut-short"), fixture.digest, "failed to read update chunk: ", "body cut short"},
           Case{testing::unreachable_url() + "/Setup.exe", fixture.digest,
                "update download request failed: ", "nothing listens"},
       }) {
    testing::CommandLog log;
    const UpdateRequest request{c.url, c.digest, "Setup.exe"};
    const auto done = install(fixture, request);
    ASSERT_FALSE(done) << c.reason;
    // Only the beginning is compared, because some of the messages go on with a cause that this
    // test does not fix.
    EXPECT_TRUE(done.error().starts_with(c.error_prefix)) << c.reason << ": " << done.error();
    EXPECT_EQ(log.lines(), std::vector<std::string>{start_line(request)}) << c.reason;
    EXPECT_EQ(folder_entries(fixture.update_folder()), std::vector<std::string>{"Old-Setup.exe"}) << c.reason;
    EXPECT_TRUE(fixture.flag.try_set()) << c.reason << ": the flag is cleared again";
    fixture.flag.clear();
  }
  EXPECT_TRUE(fixture.hand_over().opened.empty());

  // Once verified, a download into the same folder does empty it: Old-Setup.exe is gone and
  // Setup.exe is all that is left.
  const auto retried = install(fixture, {fixture.url("/files/Setup.exe"), fixture.digest, "Setup.exe"});
  ASSERT_TRUE(retried) << "a failed run does not block the next: " << retried.error();
  EXPECT_EQ(folder_entries(fixture.update_folder()), std::vector<std::string>{"Setup.exe"});
}

// The size is read back from the disk after the write, because a writer can report success with
// bytes missing. A size that cannot be read counts as 0, so a download of 1000 bytes fails as "0
// of 1000", while an empty one, 0 of 0, passes and is handed over.
TEST(InstallManagerUpdate, ChecksTheSavedSizeAgainstTheDownload) {
  using Writer = decltype(testing::UpdateFixture::write_installer);
  // Writes the first 500 of 1000 bytes and returns the success of that write, so the size
  // comparison alone can notice.
  const Writer short_write = [](const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    return platform::write_file_synced(path, bytes.first(bytes.size() / 2));
  };
  // Returns the result of a real write after the file is gone, so the later look at its size
  // fails.
  const Writer vanishing_write = [](const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    auto written = platform::write_file_synced(path, bytes);
    std::filesystem::remove(path);
    return written;
  };
  struct Case {
    std::string installer;
    Writer writer;
    // None where the run must succeed.
    std::optional<std::string> error;
    std::string last_log_line;
    const char* reason;
  };
  for (const Case& c : {
           Case{testing::patterned_bytes(1000), short_write,
                "update file is incomplete (500 of 1000 bytes written)",
                "ERROR install_manager_update: short write 500 of 1000 bytes",
                "half the bytes reached the disk"},
           Case{testing::patterned_bytes(1000), vanishing_write,
                "update file is incomplete (0 of 1000 bytes written)",
                "ERROR install_manager_update: short write 0 of 1000 bytes",
                "a size that cannot be read is 0"},
           Case{"", vanishing_write, std::nullopt,
                "INFO install_manager_update: file written and verified (0 bytes)",
                "an empty download matches an unreadable size"},
       }) {
    // Made anew for each case, as the installer it serves differs. This also gives each case a
    // clear flag, so the try_set further down needs no clear after it.
    testing::UpdateFixture fixture(c.installer);
    fixture.write_installer = c.writer;
    fixture.server.start();
    testing::CommandLog log;
    const auto done = install(fixture, {fixture.url("/files/Setup.exe"), fixture.digest, "Setup.exe"});
    if (c.error) {
      ASSERT_FALSE(done) << c.reason;
      EXPECT_EQ(done.error(), *c.error) << c.reason;
      EXPECT_TRUE(fixture.flag.try_set()) << c.reason << ": the flag is cleared again";
      EXPECT_TRUE(fixture.hand_over().opened.empty()) << c.reason;
    } else {
      EXPECT_TRUE(done) << c.reason << ": " << done.error();
      EXPECT_EQ(fixture.hand_over().opened.size(), 1u) << c.reason;
    }
    const auto lines = log.lines();
    // Both outcomes log four records: start, downloaded, writing, and then either the verified
    // line or the short-write error.
    ASSERT_EQ(lines.size(), 4u) << c.reason;
    EXPECT_EQ(lines.back(), c.last_log_line) << c.reason;
  }
}

// Goes through the steps that follow the download, in order and on one fixture: making the folder,
// writing the file, opening it. Each obstacle must be gone before the next run, or that run would
// stop at the earlier step, and each failed run must leave the flag clear.
TEST(InstallManagerUpdate, FolderWriteAndOpenFailuresClearTheFlag) {
  testing::UpdateFixture fixture(testing::patterned_bytes(1000));
  fixture.server.start();
  const std::string url = fixture.url("/files/x.exe");

  // A plain file takes the name of the cache folder, so no folder can be made below it. It is
  // removed again before the write is tried.
  testing::write_file(fixture.cache_root(), "a file where the cache folder should be");
  auto done = install(fixture, {url, fixture.digest, "Setup.exe"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to create update directory: Not a directory");
  EXPECT_TRUE(fixture.flag.try_set());
  fixture.flag.clear();
  std::filesystem::remove(fixture.cache_root());

  {
#ifdef _WIN32
    // Windows refuses a name this long before any file system sees it, with a
    // cause that differs between its versions and Wine. There an installer
    // that another program holds open stays, and cannot be written over.
    const testing::UnreadableFile held(fixture.update_folder() / "Setup.exe");
    // held lasts until the end of this block, so the run after it can write Setup.exe.
    done = install(fixture, {url, fixture.digest, "Setup.exe"});
    const std::string cause = testing::UnreadableFile::error_text();
#else
    // The 304 characters exceed the 255 bytes that common Linux file systems allow for a name. As
    // a single path component the name passes the request check, and it fails only when the file
    // is created.
    done = install(fixture, {url, fixture.digest, std::string(300, 'n') + ".exe"});
    const std::string cause = "File name too long";
#endif
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "failed to write update file: " + cause);
    EXPECT_TRUE(fixture.flag.try_set());
    fixture.flag.clear();
  }

  // From here on opening fails after a good write. The application is asked to end only once the
  // installer has opened, so end_requests stays 0.
  fixture.open_result = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("No application is associated with this file"));
  };
  done = install(fixture, {url, fixture.digest, "Setup.exe"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to open installer: No application is associated with this file");
  EXPECT_TRUE(fixture.flag.try_set());
  EXPECT_EQ(fixture.hand_over().end_requests, 0);
  EXPECT_TRUE(testing::read_file(fixture.update_folder() / "Setup.exe") == fixture.installer)
      << "the verified installer stays";
}

// Holds one run inside its download with the gate, so that the flag is set while the other calls
// are tried. gate.open() must come before first.get(), which would otherwise wait for a download
// that the gate is holding.
TEST(InstallManagerUpdate, SecondCallWhileOneRunsIsRefusedAtOnce) {
  testing::UpdateFixture fixture(testing::patterned_bytes(1000));
  Gate gate;
  fixture.server.routes().Get("/slow/.*", [&](const httplib::Request&, httplib::Response& response) {
    gate.wait();
    response.set_content(fixture.installer, "application/octet-stream");
  });
  fixture.server.start();

  // The loop after this waits for the request to reach the server: by then the run on the other
  // thread has taken the flag and logged its start, so the log object made next covers only what
  // follows.
  auto first = std::async(std::launch::async, [&] {
    return install(fixture, {fixture.url("/slow/Setup.exe"), fixture.digest, "Setup.exe"});
  });
  while (fixture.server.requests().empty()) std::this_thread::sleep_for(5ms);

  testing::CommandLog log;
  const auto second = install(fixture, {fixture.url("/files/Other.exe"), fixture.digest, "Other.exe"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already in progress");
  // Read while the gate is still closed, as the first run logs more records once it goes on.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN install_manager_update: another update is already in "
                                                  "progress \u2014 ignoring duplicate call"});

  testing::RecordingSink sink;
  ProgressChannel progress(sink, 1);
  // Succeeds although the flag is set, because this function is not guarded by it. The empty name
  // makes it save as Other.exe, from the URL.
  const auto opened = download_and_open_manager_update({fixture.url("/files/Other.exe"), fixture.digest, ""},
                                                       progress, fixture.services());
  ASSERT_TRUE(opened) << "not guarded by the flag: " << opened.error();

  gate.open();
  const auto done = first.get();
  ASSERT_TRUE(done) << "the first run goes on undisturbed: " << done.error();
  // Other.exe comes first because the first run was held until that file had been opened. The
  // paths are compared as recorded, not as files on disk: the first run empties the folder before
  // it writes.
  EXPECT_EQ(fixture.hand_over().opened,
            (std::vector<std::string>{(fixture.update_folder() / "Other.exe").string(),
                                      (fixture.update_folder() / "Setup.exe").string()}));
  EXPECT_EQ(fixture.hand_over().end_requests, 1);
  // One request is from the held run and one from download_and_open_manager_update; the refused
  // call would have made a third.
  EXPECT_EQ(fixture.server.requests().size(), 2u) << "the refused call made no request";
}

// The same download and checks without the hand-over: a file already in the folder stays, the flag
// is not taken, nothing is logged and no end is requested. The caller gets the path of the saved
// file instead.
TEST(DownloadAndOpenManagerUpdate, ReturnsThePathAndKeepsTheManagerRunning) {
  testing::UpdateFixture fixture(testing::patterned_bytes(installer_size));
  fixture.server.start();
  testing::write_file(fixture.update_folder() / "Old-Setup.exe", "kept");

  testing::CommandLog log;
  testing::RecordingSink sink;
  ProgressChannel progress(sink, 0);
  const auto path = download_and_open_manager_update(
      {fixture.url("/files/a/Setup.exe?token=1"), fixture.digest, ""}, progress, fixture.services());

  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (fixture.update_folder() / "Setup.exe").string());
  EXPECT_TRUE(testing::read_file(*path) == fixture.installer);
  EXPECT_EQ(folder_entries(fixture.update_folder()), (std::vector<std::string>{"Old-Setup.exe", "Setup.exe"}))
      << "the folder is only added to";
  EXPECT_EQ(fixture.hand_over().opened, std::vector<std::string>{*path});
  EXPECT_EQ(fixture.hand_over().end_requests, 0);
  EXPECT_TRUE(fixture.flag.try_set()) << "the flag is not taken";
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(sink.messages().back()["received_bytes"], installer_size);
}

TEST(DownloadAndOpenManagerUpdate, FailsWithTheSameMessages) {
  testing::UpdateFixture fixture(testing::patterned_bytes(1000));
  fixture.server.start();
  struct Case {
    UpdateRequest request;
    std::string error;
    const char* reason;
  };
  // The first two cases fail in the request check, the third after the download, and the rest at
  // the write, where an overlong name or an existing folder stops the file from being created. The
  // flag needs no clearing between cases, as this function does not take it.
  for (const Case& c : {
           Case{{fixture.url("/files/x.exe"), fixture.digest, ".."},
                "update file name is not a single path component: ..",
                "name"},
           Case{{fixture.url("/files/x.exe"), "", "x.exe"}, "expected SHA-256 digest is empty", "digest"},
           Case{{fixture.url("/files/x.exe"), testing::sha256_hex("other"), "x.exe"},
                "update integrity check failed (SHA-256 mismatch)",
                "mismatch"},
#ifndef _WIN32  // Windows refuses a path this long before any file system sees the name
           Case{{fixture.url("/files/x.exe"), fixture.digest, std::string(300, 'n')},
                "failed to write update file: File name too long",
                "write"},
#endif
           Case{{fixture.url("/files/x.exe"), fixture.digest, "blocked.exe"},
                "failed to write update file: " +
                    testing::system_error_text(std::errc::is_a_directory, testing::windows_access_denied),
                "a folder where the file must go"},
       }) {
    // Made before each run; it is no error when the folder exists already. It occupies the name
    // that the last case wants to write to, and the other cases do not use it.
    std::filesystem::create_directories(fixture.update_folder() / "blocked.exe");
    testing::RecordingSink sink;
    ProgressChannel progress(sink, 0);
    const auto path = download_and_open_manager_update(c.request, progress, fixture.services());
    ASSERT_FALSE(path) << c.reason;
    EXPECT_EQ(path.error(), c.error) << c.reason;
  }
  EXPECT_TRUE(fixture.hand_over().opened.empty());
}

}  // namespace
}  // namespace brinmoor
