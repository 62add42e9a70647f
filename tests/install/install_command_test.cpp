// The whole command: through the command table and the headless runner,
// against a loopback server, with the cache, settings and VST3 folder in a
// scratch folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <regex>

#include "commands/install/install_pipeline.hpp"
#include "commands/install/windows_names.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "support/loopback_server.hpp"
#include "support/native_path.hpp"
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
using testing::tree_of;

// Sets up each test with its own scratch folder, ready-made packages and a server that hands them
// out. Members are built in the order written and destroyed in reverse, and that order matters:
// the paths and environment values need the scratch folder, and the server's handlers read the
// package strings through "this". The server therefore stays last, so it starts after the strings
// exist and stops before they go.
class InstallCommandTest : public ::testing::Test {
 protected:
  testing::TempDir scratch;
  // Kept as a map of its own because it is used twice: the scoped environment below serves
  // commands run inside this process, and the same values are passed to the runs that start the
  // headless runner as a process.
  std::map<std::string, std::optional<std::string>> env_values{
      {testing::temp_folder_variable, (scratch / "tmp").string()},
      {"ProgramFiles", (scratch / "Program Files").string()},
      {"APPDATA", (scratch / "AppData").string()}};
  testing::ScopedEnv env{env_values};
  const fs::path cache = scratch / "tmp/brinmoor-manager/downloads";
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";

  // The bundle lies two folders down and has a file beside it. The tests expect it at "Foo.vst3"
  // directly in the VST3 folder, so the folders above it are not carried over.
  const std::string foo_zip =
      build_zip({file_entry("Foo/Win/Foo.vst3/Contents/x86_64-win/Foo.vst3", "foo binary"),
                 file_entry("Foo/README.txt", "read me")});
  const std::string bar_zip = build_zip({file_entry("Bar.vst3/bar.txt", "bar")});
  const std::string readme_zip = build_zip({file_entry("README.txt", "no bundle")});
  // One letter that the Latin-1 character set has and one symbol that it lacks, so a detour
  // through a single-byte code page would damage the name.
  const std::string plugin_name = "Pl\u00fcgin \u266b";
  const std::string plugin_zip = build_zip(
      {utf8(file_entry(plugin_name + ".vst3/Contents/x86_64-win/" + plugin_name + ".vst3", "binary"))});
  // Builds a name of exactly 300 characters. The prefix has 29, and each round adds 41: 70, 111,
  // 152, 193, 234, 275. The file name then takes 300 - 275 - 4 = 21 letters plus ".txt". No single
  // component exceeds 41 characters, so it is the total length that is tested, not the limit on
  // one name.
  const std::string deep_file = [] {
    // The loop ends between 250 and 290 characters, so the unsigned subtraction after it leaves at
    // least 6 and cannot wrap around if the prefix is changed.
    std::string name = "Deep.vst3/Contents/Resources/";
    while (name.size() < 250) name += std::string(40, 'f') + "/";
    return name + std::string(300 - name.size() - 4, 'n') + ".txt";
  }();
  const std::string deep_zip = build_zip({file_entry(deep_file, "deep")});
  // The first entry has a component that reads as a drive. The second has "..", each time with a
  // trailing blank, which Windows drops, so it becomes the parent folder there. The third is an
  // ordinary file, which must still be installed.
  const std::string probe_zip = build_zip(
      {file_entry("Probe.vst3/C:/evil.txt", "evil"), file_entry("Probe.vst3/.. /.. /escape.txt", "evil"),
       file_entry("Probe.vst3/Contents/x86_64-win/Probe.vst3", "binary")});
  // Atomic because the server's threads count while the test's thread reads.
  std::atomic<int> requests = 0;

  testing::LoopbackServer server{[this](httplib::Server& routes) {
    // Runs ahead of the routes, so requests for paths that match none are counted too. Answering
    // "Unhandled" lets the normal routing go on; "Handled" would end each request here without its
    // content.
    routes.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    routes.Get("/foo.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(foo_zip, "application/zip");
    });
    routes.Get("/bar.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(bar_zip, "application/zip");
    });
    routes.Get("/readme.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(readme_zip, "application/zip");
    });
    routes.Get("/plugin.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(plugin_zip, "application/zip");
    });
    routes.Get("/deep.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(deep_zip, "application/zip");
    });
    routes.Get("/probe.zip", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(probe_zip, "application/zip");
    });
    // Sends back the query value, so a test can choose the body in the URL. The server decodes
    // that value while content_at takes it literally from the path, so the content must consist of
    // characters that need no URL escaping.
    routes.Get("/text", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_param_value("content"), "application/octet-stream");
    });
    // Announces 1000 bytes, writes 2 and then gives up by returning false, so the client sees the
    // connection close with 998 bytes outstanding. The failure test expects that very number.
    routes.Get("/cut-short", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/zip",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write("PK", 2);
                                      return false;
                                    });
    });
  }};

  // What the server answers at `path`; nothing where it fails.
  std::string content_at(const std::string& path) const {
    // Must mirror the routes above: a package added there needs an entry here as well, or the
    // release is signed with a size of 0.
    if (path.starts_with("/text?content=")) return path.substr(std::string_view("/text?content=").size());
    for (const auto& [served, content] : {std::pair{"/foo.zip", &foo_zip},
                                          {"/bar.zip", &bar_zip},
                                          {"/readme.zip", &readme_zip},
                                          {"/plugin.zip", &plugin_zip},
                                          {"/deep.zip", &deep_zip},
                                          {"/probe.zip", &probe_zip}}) {
      if (path == served) return *content;
    }
    // Reached for "/missing.zip" and "/cut-short". Their releases are made out for 0 bytes, yet
    // the tests expect the transfer's own error.
    return "";
  }

  // Signed as the vendor signs what it serves.
  Json args(const std::string& path, const std::string& digest, const std::string& filename,
            const std::string& slug = "foo") {
    // The digest is taken as given and the size from what the server really holds, so a test can
    // pass a wrong digest and still have the release signed. The 5 in the channel argument comes
    // back in the runner's output as "channel 5".
    return testing::with_signed_release(Json{{"url", server.url(path)},
                                             {"expectedSha256", digest},
                                             {"filename", filename},
                                             {"pluginSlug", slug},
                                             {"onProgress", "__CHANNEL__:5"}},
                                        content_at(path).size());
  }
};

TEST_F(InstallCommandTest, InstallsAPackageEndToEndThroughTheHeadlessRunner) {
  ASSERT_EQ(testing::name_vst3_folder_for_runners(vst3, env_values), std::nullopt);
  // Starts the runner as a separate process, so the channel messages, the answer and the log are
  // checked as printed text and not as values in memory.
  const auto result =
      testing::run_invoke("download_and_install_plugin",
                          args("/foo.zip", sha256_hex(foo_zip), "foo-1.2.0-windows-x64.zip"), env_values);
  const std::string package = testing::path_string(cache / "foo/foo-1.2.0-windows-x64.zip");
  const Json outcome{{"mode", "installed"},
                     {"downloaded_path", package},
                     {"installed_paths", {(vst3 / "Foo.vst3").string()}}};
  const std::string size = std::to_string(foo_zip.size());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Log records begin with "[" and the runner's answers do not, so the output can be split by the
  // first character. Each list keeps its own order, and where the log lines fall between the
  // answers does not matter.
  std::vector<std::string> answers;
  std::vector<std::string> log_records;
  for (const std::string& line : result.lines())
    (line.starts_with('[') ? log_records : answers).push_back(line);
  // The number after the channel is the message's index: the only progress report has 0, and the
  // closing line has 1. A package this small is reported once, already at 100 percent.
  EXPECT_EQ(answers, (std::vector<std::string>{"channel 5 0 {\"percent\":100.0,\"received_bytes\":" + size +
                                                   ",\"total_bytes\":" + size + "}",
                                               "channel 5 end 1", "ok " + outcome.dump()}));
  // The log says when the package was verified and how long each step after it took.
  ASSERT_EQ(log_records.size(), 2U) << result.output;
  EXPECT_TRUE(
      log_records[0].ends_with("[INFO] download_and_install_plugin: foo: verified " + size + " bytes"))
      << log_records[0];
  // regex_match has to cover the whole record, hence the leading ".*" for what precedes the level.
  // Durations differ from run to run, so only their presence, names and order are fixed.
  EXPECT_TRUE(std::regex_match(
      log_records[1], std::regex(R"(.*\[INFO\] download_and_install_plugin: foo: placed 1 bundles \()"
                                 R"(save \d+ ms, unpack \d+ ms, copy into staging \d+ ms, flush \d+ ms, )"
                                 R"(swap \d+ ms, read for the record \d+ ms, remove extraction \d+ ms\))")))
      << log_records[1];
  EXPECT_EQ(testing::read_file(package), foo_zip);
  EXPECT_EQ(testing::read_file(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3"), "foo binary");
  EXPECT_FALSE(fs::exists(cache / "foo/extracted"))
      << "the unpacked tree, whose files the placed ones may share, goes once they are placed";
}

// Names outside ASCII go through every step unchanged: the package file, the
// bundle folder, the answer and the record of what was installed.
TEST_F(InstallCommandTest, ABundleNamedOutsideAsciiKeepsItsNameEverywhere) {
  const std::string& name = plugin_name;
  ASSERT_EQ(testing::name_vst3_folder_for_runners(vst3, env_values), std::nullopt);
  const auto result =
      testing::run_invoke("download_and_install_plugin",
                          args("/plugin.zip", sha256_hex(plugin_zip), name + ".zip", "plugin"), env_values);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The last line is "ok " followed by the JSON answer; dropping three characters leaves the JSON.
  const auto answer = Json::parse(result.lines().back().substr(3));
  // Built from char8_t because a path made from a plain std::string is read in the system's code
  // page on Windows, whereas char8_t text is taken as UTF-8 everywhere.
  const fs::path bundle = vst3 / std::u8string(reinterpret_cast<const char8_t*>((name + ".vst3").c_str()));
  // make_preferred changes the path it is called on, so it works on a copy. It turns the slashes
  // into the system's own separator, the form in which the answer gives the path.
  const std::string bundle_text = platform::path_text(fs::path(bundle).make_preferred());
  EXPECT_TRUE(fs::is_directory(bundle)) << result.output;
  EXPECT_EQ(answer["installed_paths"], Json::array({bundle_text}));
  EXPECT_TRUE(answer["downloaded_path"].get<std::string>().ends_with(name + ".zip")) << answer.dump();
  // The page records the install from the answer, as here.
  const Json entry{{"plugin_slug", "plugin"},
                   {"version", "1.0"},
                   {"installed_at", "2024-05-01T10:00:00.000Z"},
                   {"install_paths", answer["installed_paths"]},
                   {"package_path", answer["downloaded_path"]},
                   {"beta_only", false}};
  // The uninstall further down names only the slug, so the paths it removes have to come from the
  // record written here. Without this step it would have nothing to go by.
  const auto upserted = testing::run_invoke("upsert_installed_plugin", {{"entry", entry}}, env_values);
  ASSERT_EQ(upserted.exit_code, 0) << upserted.output;
  const auto record =
      Json::parse(testing::read_file(scratch / "AppData/BrinmoorAudio/Manager/installed.json"));
  ASSERT_EQ(record.size(), 1u) << record.dump();
  EXPECT_EQ(record[0]["install_paths"], Json::array({bundle_text}));

  const auto removed = testing::run_invoke("uninstall_plugin", {{"pluginSlug", "plugin"}}, env_values);
  EXPECT_EQ(removed.lines().back(), "ok " + Json::array({bundle_text}).dump());
  EXPECT_FALSE(fs::exists(bundle));
}

// The saved file's name decides whether a package is opened, not its content: "/bar.zip" serves a
// real ZIP with a bundle, yet under the name "bar.ZIP.x" it is only kept.
TEST_F(InstallCommandTest, KeepsPackagesThatAreNoZipOrHoldNoBundleAsDownloaded) {
  struct Case {
    std::string path;
    std::string content;
    std::string filename;
    bool vst3_folder_made;
    const char* reason;
  };
  for (const Case& c : {
           Case{"/text?content=MZ-installer", "MZ-installer", "setup.exe", false,
                "not a ZIP by name: neither opened nor run, the VST3 folder untouched"},
           Case{"/text?content=PK-partial", "PK-partial", "foo.zip.part", false, "a suffix after .zip"},
           Case{"/bar.zip", bar_zip, "bar.ZIP.x", false, "the last extension counts"},
           Case{"/readme.zip", readme_zip, "readme-1.0.zip", true,
                "a ZIP without bundles is downloaded only, but the VST3 folder is made"},
       }) {
    // Each case must start without a VST3 folder, or one made by an earlier case would count as
    // made by this one.
    fs::remove_all(scratch / "Program Files");
    const auto result =
        testing::run_command("download_and_install_plugin", args(c.path, sha256_hex(c.content), c.filename));
    ASSERT_TRUE(result.has_value()) << c.reason << ": " << result.error();
    EXPECT_EQ(*result, (Json{{"mode", "downloaded"},
                             {"downloaded_path", testing::path_string(cache / "foo" / c.filename)},
                             {"installed_paths", Json::array()}}))
        << c.reason;
    EXPECT_EQ(fs::exists(vst3), c.vst3_folder_made) << c.reason;
  }
}

// The cases share one scratch folder, so anything a failed download left behind would also fail
// the cases after it. The absent plug-in folder shows that it is made only once the package has
// been received and verified.
TEST_F(InstallCommandTest, LeavesNothingOnDiskWhenTheDownloadFails) {
  struct Case {
    std::string path;
    std::string digest;
    std::string error;
    const char* reason;
  };
  for (const Case& c : {
           Case{"/missing.zip", sha256_hex(foo_zip), "download request returned status 404 Not Found",
                "refused"},
           Case{"/foo.zip", sha256_hex("something else"), "file integrity check failed (SHA-256 mismatch)",
                "a digest that differs"},
           Case{"/cut-short", sha256_hex(foo_zip),
                "failed to read download chunk: transfer closed with 998 bytes remaining to read",
                "a body cut short"},
       }) {
    const auto result =
        testing::run_command("download_and_install_plugin", args(c.path, c.digest, "foo-1.0.zip"));
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    EXPECT_FALSE(fs::exists(cache / "foo"))
        << c.reason << ": neither the package nor the plug-in cache folder";
    EXPECT_FALSE(fs::exists(vst3)) << c.reason;
  }
}

// All names are judged before the first request and before the first folder is made, so a refused
// name leaves neither traffic nor traces.
TEST_F(InstallCommandTest, RefusesNamesThatAreNotOnePathComponentBeforeAnyRequest) {
  struct Case {
    std::string filename;
    std::string slug;
    std::string error;
    const char* reason;
  };
  // Starts with the quote that closes the name. The ".." case writes that quote itself and skips
  // it here with substr(1), which gives the same text as the other cases.
  const std::string file_error = "\": it must be a single path component";
  // The slug with a NUL is built with an explicit length of 4. From the literal alone the string
  // would end at the NUL and become the valid slug "fo".
  for (const Case& c : {
           Case{"", "foo", "invalid file name \"" + file_error, "an empty file name"},
           Case{"..", "foo", "invalid file name \"..\"" + file_error.substr(1), "the parent folder"},
           Case{"../../evil.zip", "foo", "invalid file name \"../../evil.zip" + file_error, "a slash"},
           Case{"..\\evil.zip", "foo", "invalid file name \"..\\evil.zip" + file_error, "a backslash"},
           Case{"C:evil.zip", "foo", "invalid file name \"C:evil.zip" + file_error, "a colon"},
           Case{"foo.zip", ".", "invalid plugin slug \"." + file_error, "the cache folder itself"},
           Case{"foo.zip", "../foo", "invalid plugin slug \"../foo" + file_error, "a slug that climbs"},
           Case{"foo.zip", std::string("fo\0o", 4),
                "invalid plugin slug \"" + std::string("fo\0o", 4) + file_error,
                "a NUL would cut the folder name short"},
       }) {
    const auto result = testing::run_command("download_and_install_plugin",
                                             args("/foo.zip", sha256_hex(foo_zip), c.filename, c.slug));
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
  }
  // Counted over all the cases together, since the fixture and its counter live for the whole
  // test.
  EXPECT_EQ(requests.load(), 0) << "nothing was fetched";
  // The lock files live under this folder as well, so its absence shows that no lock was taken for
  // a refused name.
  EXPECT_FALSE(fs::exists(scratch / "tmp"));
}

TEST_F(InstallCommandTest, RefusesAMissingSlugWithTheArgumentErrorBeforeAnyRequest) {
  Json without_slug = args("/foo.zip", sha256_hex(foo_zip), "foo.zip");
  // Removed after signing, so everything else about the arguments is in order and the missing slug
  // is the only thing to complain about.
  without_slug.erase("pluginSlug");
  const auto result = testing::run_command("download_and_install_plugin", without_slug);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "invalid argument 'pluginSlug' for command 'download_and_install_plugin': "
            "[json.exception.out_of_range.403] key 'pluginSlug' not found");
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(InstallCommandTest, OverwritesTheSavedPackageOnASecondDownload) {
  // The first content is deliberately the longer one, 16 characters against 6. Written over it
  // without truncation, "second" would leave "secondand-longer" in the file.
  for (const std::string content : {"first-and-longer", "second"}) {
    const auto result = testing::run_command(
        "download_and_install_plugin", args("/text?content=" + content, sha256_hex(content), "same.bin"));
    ASSERT_TRUE(result.has_value()) << result.error();
  }
  EXPECT_EQ(testing::read_file(cache / "foo/same.bin"), "second");
}

// Entries whose names Windows reads as a drive or as the parent once made
// the copy into the VST3 folder recurse without end, holding the plug-in's
// lock for good, and the clean-up spin: they are left out, and the rest of
// the bundle is installed.
// Placed files may share their bytes with the unpacked ones; an extraction
// tree left sharing them (by a run that ended before removing it) is replaced
// by the next install, never written into, so no later package reaches a
// placed file through it.
TEST_F(InstallCommandTest, TheNextUnpackingNeverWritesThroughAFileAPlacedOneShares) {
  ASSERT_TRUE(testing::run_command("download_and_install_plugin",
                                   args("/foo.zip", sha256_hex(foo_zip), "foo-1.0.0-windows-x64.zip"))
                  .has_value());
  const fs::path placed = vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3";
  // The place where the next package's own file will be unpacked: both installs use the slug "foo"
  // and so the same extraction folder. The first install has removed that folder, so it is made
  // again here.
  const fs::path left_over = cache / "foo/extracted/Bar.vst3/bar.txt";
  fs::create_directories(left_over.parent_path());
  // Two names for one file. Opening the left-over for writing would change the bytes of the placed
  // plug-in too, whereas removing it first only takes away one name.
  fs::create_hard_link(placed, left_over);

  const auto result = testing::run_command(
      "download_and_install_plugin", args("/bar.zip", sha256_hex(bar_zip), "foo-2.0.0-windows-x64.zip"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(testing::read_file(vst3 / "Bar.vst3/bar.txt"), "bar");
  EXPECT_EQ(testing::read_file(placed), "foo binary") << "unpacking bar.txt wrote into the shared file";
}

TEST_F(InstallCommandTest, InstallsWithoutTheEntriesWhoseNamesOnceHungIt) {
  // An install that never returned would hold up the whole test run, so the wait is bounded and
  // the hang becomes an ordinary failure.
  const auto result = testing::within_a_minute("the install", [&] {
    return testing::run_command("download_and_install_plugin",
                                args("/probe.zip", sha256_hex(probe_zip), "probe.zip"));
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  // The complete listing is compared, so an unwanted entry that turned up anywhere in the VST3
  // folder would fail the test, not just one at an expected place.
  EXPECT_EQ(tree_of(vst3), (std::vector<std::string>{"Probe.vst3/", "Probe.vst3/Contents/",
                                                     "Probe.vst3/Contents/x86_64-win/",
                                                     "Probe.vst3/Contents/x86_64-win/Probe.vst3"}));
}

// A file 300 characters into the VST3 folder, past the 260 that ordinary
// Windows paths allow, in the cache's extraction folder and in staging too.
TEST_F(InstallCommandTest, InstallsAndUninstallsABundleWhoseFilesLieDeeperThanOrdinaryPathsReach) {
  // Guards the arithmetic in the fixture: with a shorter name the test would still pass but no
  // longer reach past the limit.
  ASSERT_EQ(deep_file.size(), 300U);
  const auto installed = testing::run_command("download_and_install_plugin",
                                              args("/deep.zip", sha256_hex(deep_zip), "deep.zip", "deep"));
  ASSERT_TRUE(installed.has_value()) << installed.error();
  std::error_code error;
  // Goes through the platform's own functions because the standard library's may stop at the
  // ordinary path limit on Windows. The 4 is the length of the content "deep".
  EXPECT_EQ(platform::file_size(vst3 / platform::utf8_path(deep_file), error), 4U) << error.message();
  const Json record{{"plugin_slug", "deep"},
                    {"version", "1.0.0"},
                    {"installed_at", "2026-01-01T00:00:00.000Z"},
                    {"install_paths", installed->at("installed_paths")},
                    {"package_path", installed->at("downloaded_path")}};
  ASSERT_TRUE(testing::run_command("upsert_installed_plugin", {{"entry", record}}).has_value());
  const auto removed = testing::run_command("uninstall_plugin", {{"pluginSlug", "deep"}});
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // Checks the folder itself and not just the bundle, so a staging folder or a backup left beside
  // it would show up as well.
  EXPECT_TRUE(platform::list_folder(vst3, error).empty()) << "nothing left in the VST3 folder";
}

// "Aux" is a plausible plug-in name, but Windows holds no file or folder of
// that name: the cache folder and the lock file of such a slug get a name it
// can hold, the same on every system, and the answer gives the real path.
TEST_F(InstallCommandTest, InstallsPluginsWhoseSlugIsADeviceName) {
  for (const std::string slug : {"aux", "con", "nul", "com1", "lpt1"}) {
    const auto result = testing::run_command("download_and_install_plugin",
                                             args("/bar.zip", sha256_hex(bar_zip), slug + "-1.0.zip", slug));
    ASSERT_TRUE(result.has_value()) << slug << ": " << result.error();
    // For "aux" this is "_aux_/aux-1.0.zip". Only the folder is wrapped: the part of the file name
    // before its first dot is "aux-1", which is no device name.
    const fs::path package = cache / ("_" + slug + "_") / (slug + "-1.0.zip");
    EXPECT_EQ(result->at("downloaded_path"), testing::path_string(package)) << slug;
    EXPECT_EQ(testing::read_file(package), bar_zip) << slug;
    EXPECT_TRUE(fs::exists(cache.parent_path() / "locks" / ("_" + slug + "_.lock"))) << slug;
  }
  EXPECT_EQ(testing::read_file(vst3 / "Bar.vst3/bar.txt"), "bar");
}

// No two slugs meet because a wrapped name always begins with an underscore and an unwrapped one
// never does, while wrapping adds the same two characters to each slug and so keeps different ones
// different.
TEST(SlugFileName, KeepsSlugsWindowsCanHoldAndWrapsTheRestSoNoTwoMeet) {
  struct Case {
    std::string slug;
    std::string name;
    const char* reason;
  };
  for (const Case& c : {
           Case{"aurora-reverb", "aurora-reverb", "an ordinary slug stays"},
           Case{"Aux", "_Aux_", "a device name in any case"},
           Case{"nul.verb", "_nul.verb_", "a device name with an extension"},
           Case{"com\xC2\xB9", "_com\xC2\xB9_", "a port with a superscript digit"},
           Case{"echo.", "_echo._", "a trailing dot would be dropped"},
           Case{"echo ", "_echo _", "so would a trailing blank"},
           Case{"_aux_", "__aux__", "a slug in the wrapped form is wrapped too, so it cannot meet \"aux\""},
           Case{"aux_", "aux_", "only a leading underscore needs wrapping"},
       }) {
    EXPECT_EQ(slug_file_name(c.slug), c.name) << c.reason;
  }
}

#ifndef _WIN32
// Runs the command as a user whom read-only files and folders stop: the
// superuser is not stopped by them, so the runner then starts as "nobody".
testing::ProcessResult run_install_as_user(const Json& args,
                                           const std::map<std::string, std::optional<std::string>>& env) {
  if (::geteuid() != 0) return testing::run_invoke("download_and_install_plugin", args, env);
  // Clearing the supplementary groups matters as much as changing the ids: groups inherited from
  // the superuser could still grant access that an ordinary user lacks.
  return testing::run_process(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
       platform::path_text(testing::invoke_program()), "download_and_install_plugin", args.dump()},
      env);
}

// Takes away only the write bits, so the tree can still be listed and read. The folders matter
// most: on POSIX systems, removing a file takes write permission on the folder that holds it, not
// on the file.
void make_read_only(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

#endif

// A bundle whose files and folders lack write permission (made so by its
// owner, or copied so from a read-only medium) used to be moved aside fine
// and then not removed: the update answered "installed" with a hidden backup
// left over, and every later update failed clearing it.
TEST_F(InstallCommandTest, UpdatesOverAReadOnlyBundleAndLeavesNoStaleBackup) {
#ifdef _WIN32
  BRINMOOR_LINUX_ONLY("the runner runs as another user through setpriv, over files given to it by lchown");
#else
  // The scratch folder belongs to whoever runs the tests, so the other user could create nothing
  // in it. These folders are made beforehand and opened to everyone.
  for (const char* folder : {"tmp", "Program Files", "AppData", "LocalAppData"}) {
    fs::create_directories(scratch / folder);
    fs::permissions(scratch / folder, fs::perms::all);
  }
  auto user_env = env_values;
  user_env["XDG_DATA_HOME"] = (scratch / "LocalAppData").string();
  // Used for each of the four installs. A leftover backup is looked for after every one of them,
  // since an install can succeed and still leave it behind.
  const auto install = [&](const std::string& filename) {
    const auto result = run_install_as_user(args("/foo.zip", sha256_hex(foo_zip), filename), user_env);
    EXPECT_EQ(result.exit_code, 0) << filename << ": " << result.output;
    EXPECT_TRUE(fs::exists(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3")) << filename;
    EXPECT_FALSE(fs::exists(vst3 / ".Foo.vst3.bm-install-old")) << filename << ": no hidden backup remains";
  };
  // The steps build on each other: a first install, an update over a read-only bundle, an update
  // that also finds a read-only backup in its way, and a last one to show that the third left
  // nothing that blocks the next.
  install("foo-1.0.zip");
  make_read_only(vst3 / "Foo.vst3");
  install("foo-1.1.zip");
  make_read_only(vst3 / "Foo.vst3");
  // A read-only backup as an earlier version left it behind.
  fs::create_directories(vst3 / ".Foo.vst3.bm-install-old/Contents");
  testing::write_file(vst3 / ".Foo.vst3.bm-install-old/Contents/old.bin", "old");
  // As the superuser, this process has just made files the runner's user does not own, and only
  // the owner of a file may change its permissions. They are handed over so that the backup is
  // that user's own, merely read-only.
  if (::geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(vst3))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  make_read_only(vst3 / ".Foo.vst3.bm-install-old");
  install("foo-1.2.zip");
  install("foo-1.3.zip");
#endif
}

// Holds an install inside its first rename until released.
class BlockingRenamer : public BundleRenamer {
 public:
  // Reports its arrival before it waits. The test releases it only after seeing that report, so in
  // the opposite order both sides would wait for each other.
  void rename(const fs::path& from, const fs::path& to, std::error_code& error) const override {
    entered.count_down();
    release.wait();
    BundleRenamer::rename(from, to, error);
  }
  // Mutable because rename is const. A latch cannot be reset and must not be counted below zero,
  // so each round of the test makes a new renamer.
  mutable std::latch entered{1};
  mutable std::latch release{1};
};

// Installs of one slug share the cache and extraction folders, so the second
// must wait for the first; another slug must not.
TEST_F(InstallCommandTest, SerialisesInstallsOfOneSlugButNotOfDifferentOnes) {
  struct Case {
    std::string second_slug;
    bool waits;
    const char* reason;
  };
  for (const Case& c : {
           Case{"foo", true, "the same slug waits"},
           Case{"other", false, "another slug goes ahead"},
       }) {
    // Both rounds use the same folders. Clearing them makes the first install place a new bundle
    // each time and keeps the first round's tree out of the second round's checks.
    fs::remove_all(scratch / "tmp");
    fs::remove_all(vst3);
    BlockingRenamer blocking;
    InstallOptions first_options;
    first_options.renamer = &blocking;
    testing::RecordingSink sink;
    // Needs a thread of its own: a deferred call would not start before get(), and the loop below
    // would poll for ever. The future is declared after the renamer, options and sink it uses, and
    // its destructor waits for the install, so they outlive it.
    auto first = std::async(std::launch::async, [&] {
      ProgressChannel channel(sink, 1);
      return install_plugin({server.url("/foo.zip"), sha256_hex(foo_zip), "foo.zip", "foo"}, channel,
                            first_options);
    });
    // Polls both conditions. Waiting on the latch alone would hang the test if the install failed
    // before it reached a rename; this way its error is reported.
    while (!blocking.entered.try_wait()) {
      if (first.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
        const auto early = first.get();
        FAIL() << c.reason
               << ": the first install ended before placing: " << (early ? early->dump() : early.error());
      }
    }
    // Runs with the default options, so nothing but the slug's lock can hold it up.
    auto second = std::async(std::launch::async, [&] {
      ProgressChannel channel(sink, 2);
      return install_plugin({server.url("/bar.zip"), sha256_hex(bar_zip), "bar.zip", c.second_slug}, channel);
    });
    // Half a second serves both cases: a waiting install must still be unfinished when it is over,
    // and one with another slug must be done by then.
    const bool second_finished_meanwhile =
        second.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    EXPECT_EQ(second_finished_meanwhile, !c.waits) << c.reason;
    if (c.waits) {
      // Had the second install not waited, it would have replaced this tree with its own, and the
      // first entry would be "Bar.vst3/".
      EXPECT_EQ(tree_of(cache / "foo/extracted").front(), "Foo/")
          << c.reason << ": the first install's tree is untouched while it places";
    }
    // Has to come before the first get(), which would otherwise wait for an install that is itself
    // waiting for this release. With the same slug the second install can only go on after that
    // too.
    blocking.release.count_down();
    const auto first_result = first.get();
    const auto second_result = second.get();
    ASSERT_TRUE(first_result.has_value()) << c.reason << ": " << first_result.error();
    ASSERT_TRUE(second_result.has_value()) << c.reason << ": " << second_result.error();
    // Braces around a single string make a JSON array with one element, which is the form of
    // "installed_paths".
    EXPECT_EQ(first_result->at("installed_paths"), Json{(vst3 / "Foo.vst3").string()}) << c.reason;
    EXPECT_EQ(second_result->at("installed_paths"), Json{(vst3 / "Bar.vst3").string()}) << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor::install
