// The update check against a real loopback vendor service: which endpoint is
// asked, and what each kind of answer turns into.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/build_config.hpp"
#include "support/loopback_server.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

// The paths register routes, while the two request strings below are the log entries expected from
// the server, with method and query. Routes match on the path alone, so the query shows up only in
// the log.
constexpr const char* release_path = "/api/manager/latest";
constexpr const char* version_path = "/api/plugins/manager-version";
const std::string release_request = "GET /api/manager/latest?platform=windows-x64";
const std::string version_request = "GET /api/plugins/manager-version";

// How one endpoint answers. `unreachable` sends the client on, by redirect, to
// a port where nothing listens: the request fails before any status.
struct Endpoint {
  int status = 404;
  std::string body = R"({"error":"not found"})";
  bool unreachable = false;
};

Endpoint ok(std::string body) { return {200, std::move(body), false}; }
// The status 0 is never sent, because the handler redirects and returns before it reads the
// status.
Endpoint down() { return {0, "", true}; }

// The handler runs later, on the server's side, when the references passed in here may be gone. It
// therefore captures copies of the endpoint and the dead URL.
void serve(httplib::Server& routes, const char* path, const Endpoint& endpoint, const std::string& dead_url) {
  routes.Get(path, [endpoint, dead_url](const httplib::Request&, httplib::Response& response) {
    if (endpoint.unreachable) {
      response.set_redirect(dead_url + "/gone");
      return;
    }
    response.status = endpoint.status;
    response.set_content(endpoint.body, "application/json");
  });
}

// Builds the expected answer, which the tests compare as dumped text. Missing values therefore
// matter in their exact form: an absent digest is an empty string, but absent notes are JSON null.
Json update(const char* version, const std::string& url, const char* sha256, const char* filename,
            const Json& notes, bool can_auto_install) {
  return Json{{"version", version},   {"downloadUrl", url},    {"sha256", sha256},
              {"filename", filename}, {"releaseNotes", notes}, {"canAutoInstall", can_auto_install}};
}

struct CheckRun {
  CommandResult result;
  std::vector<std::string> requests;
};

// Each run gets its own server, so the request log holds one case only. Routes are registered
// before the start, and the log is read after the command has returned and before the server is
// destroyed.
CheckRun run_check(const Endpoint& release, const Endpoint& version) {
  testing::LoopbackServer server;
  const std::string dead = testing::unreachable_url();
  serve(server.routes(), release_path, release, dead);
  serve(server.routes(), version_path, version, dead);
  server.start();
  auto result =
      testing::run_command("check_manager_update", {{"apiBase", server.url()}, {"platform", "windows-x64"}});
  return {std::move(result), server.requests()};
}

// The query is there to test the file name: the last path segment without "?sig=x" gives
// Setup-0.4.0.exe.
const std::string installer_url = "https://cdn.brinmoor.example/a/Setup-0.4.0.exe?sig=x";
// Written in capitals so that a change of case on the way to the answer would fail the comparison.
const std::string digest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
const std::string version_answer = R"({"latestVersion":"0.4.0","downloadUrl":"https://brinmoor.example/dl",)"
                                   R"("releaseNotes":"Faster"})";
// What version_answer turns into: that endpoint supplies no digest or file name, so both are empty
// and the update cannot be installed automatically.
const Json version_update = update("0.4.0", "https://brinmoor.example/dl", "", "", "Faster", false);

// A release with a string version settles the check if it is not newer, or if it is newer and has
// a download URL. The other answers in the table lead to the version endpoint, and the first
// failure is not reported.
TEST(CheckManagerUpdate, ReleaseEndpointAnswersOrFallsBackSilently) {
  const std::string newer = R"({"release":{"version":"0.4.0","downloadUrl":")" + installer_url +
                            R"(","sha256":")" + digest + R"(","releaseNotes":"Calmer"}})";
  struct Case {
    Endpoint release;
    Json expected;
    // Tells a null that came straight from the release endpoint from one reached after a second
    // request.
    bool version_endpoint_asked;
    const char* reason;
  };
  for (
      const Case& c : {
          Case{ok(newer), update("0.4.0", installer_url, digest.c_str(), "Setup-0.4.0.exe", "Calmer", true),
               false, "installable release, digest kept as written"},
          Case{ok(R"({"release":{"version":"0.4.0","downloadUrl":")" + installer_url + R"("}})"),
               update("0.4.0", installer_url, "", "Setup-0.4.0.exe", nullptr, false), false,
               "no digest: offered but not installable"},
          Case{
              ok(R"({"release":{"version":"0.4.0","downloadUrl":"https://x/a/","releaseNotes":7,"sha256":1}})"),
              update("0.4.0", "https://x/a/", "", "BrinmoorAudioManager-update", nullptr, false), false,
              "notes and digest that are not strings count as missing"},
          Case{ok(R"({"release":{"version":"0.3.0","downloadUrl":"https://x/a.exe"}})"), nullptr, false,
               "the running version: null without a second request"},
          Case{ok(R"({"release":{"version":"latest","downloadUrl":"https://x/a.exe"}})"), nullptr, false,
               "a version that reads as 0.0.0 is not newer"},
          Case{down(), version_update, true, "release endpoint unreachable"},
          Case{{500, "{}", false}, version_update, true, "release endpoint fails"},
          Case{{302, "", false}, version_update, true, "a redirect without a target is not success"},
          Case{ok("<html>"), version_update, true, "release answer is not JSON"},
          Case{ok("[1,2]"), version_update, true, "release answer is not an object"},
          Case{ok(R"({"other":{}})"), version_update, true, "no release member"},
          Case{ok(R"({"release":{"version":4,"downloadUrl":"https://x/a.exe"}})"), version_update, true,
               "a version that is not a string counts as missing"},
          Case{ok(R"({"release":{"version":"0.4.0","downloadUrl":""}})"), version_update, true,
               "newer but without a download URL"},
      }) {
    // The version endpoint offers 0.4.0 in every case, so a needless fallback would produce an
    // update where null is expected.
    const auto run = run_check(c.release, ok(version_answer));
    // ASSERT leaves the test on failure, which keeps the next line from dereferencing a result
    // that holds an error.
    ASSERT_TRUE(run.result) << c.reason << ": " << run.result.error();
    EXPECT_EQ(run.result->dump(), c.expected.dump()) << c.reason;
    const auto expected_requests = c.version_endpoint_asked
                                       ? std::vector<std::string>{release_request, version_request}
                                       : std::vector<std::string>{release_request};
    // An unreachable endpoint is reached through a redirect, which the client
    // follows to the dead port; only requests that arrived here are listed.
    EXPECT_EQ(run.requests, expected_requests) << c.reason;
  }
}

// The release endpoint answers 404 throughout, so each case is decided by the version endpoint.
TEST(CheckManagerUpdate, VersionEndpointAnswersNullOrFails) {
  const std::string page = config::download_page_url;
  struct Case {
    Endpoint version;
    // Json(nullptr) is a present value: the command succeeds and reports no update. Only nullopt
    // expects an error.
    std::optional<Json> expected;        // nullopt: the command fails
    // Just the start of the message is compared, as the rest comes from the client or the JSON
    // reader. It is read only when expected is nullopt, so the other rows can leave it null.
    const char* error_prefix = nullptr;  // for a failure
    const char* reason;
  };
  // An empty download URL stays empty, while an absent one or the number 5 becomes the download
  // page. A 404 or 503 gives null even when the body is not JSON, but a successful status with an
  // unreadable body is an error.
  for (const Case& c : {
           Case{ok(version_answer), version_update, nullptr, "a newer version with a page"},
           Case{ok(R"({"latestVersion":"0.4.0","downloadUrl":""})"),
                update("0.4.0", "", "", "", nullptr, false), nullptr, "an empty download URL is kept"},
           Case{ok(R"({"latestVersion":"0.4.0"})"), update("0.4.0", page, "", "", nullptr, false), nullptr,
                "no download URL: the web site's download page"},
           Case{ok(R"({"latestVersion":"0.4.0","downloadUrl":5,"releaseNotes":2})"),
                update("0.4.0", page, "", "", nullptr, false), nullptr,
                "a URL that is not a string is missing; notes as a number are null"},
           Case{ok(R"({"latestVersion":"0.3.0","downloadUrl":"https://x"})"), Json(nullptr), nullptr,
                "not newer"},
           Case{ok(R"({"latestVersion":""})"), Json(nullptr), nullptr, "empty version"},
           Case{ok(R"({"latestVersion":1})"), Json(nullptr), nullptr, "version that is not a string"},
           Case{ok(R"({"downloadUrl":"https://x"})"), Json(nullptr), nullptr, "no version"},
           Case{ok("null"), Json(nullptr), nullptr, "JSON that is not an object"},
           Case{{404, "{}", false}, Json(nullptr), nullptr, "endpoint missing: null, no error"},
           Case{{503, "down for maintenance", false},
                Json(nullptr),
                nullptr,
                "any status outside 2xx is null, whatever the body"},
           Case{down(), std::nullopt, "version check request failed: ", "unreachable"},
           Case{ok("not json"), std::nullopt, "failed to parse version response: [json.exception.parse_error",
                "the reader's message follows the phrase"},
       }) {
    const auto run = run_check({404, "{}", false}, c.version);
    if (c.expected) {
      ASSERT_TRUE(run.result) << c.reason << ": " << run.result.error();
      EXPECT_EQ(run.result->dump(), c.expected->dump()) << c.reason;
    } else {
      ASSERT_FALSE(run.result) << c.reason << ": " << run.result->dump();
      EXPECT_TRUE(run.result.error().starts_with(c.error_prefix)) << c.reason << ": " << run.result.error();
    }
    // Even the unreachable case logs both requests, since its redirect is issued by this server
    // before the client moves on to the dead port.
    EXPECT_EQ(run.requests, (std::vector<std::string>{release_request, version_request})) << c.reason;
  }
}

// Both endpoints fail here. The release failure only triggers the fallback, so the error that
// surfaces belongs to the second request.
TEST(CheckManagerUpdate, ServiceDownIsTheVersionRequestError) {
  const auto result = testing::run_command(
      "check_manager_update", {{"apiBase", testing::unreachable_url()}, {"platform", "windows-x64"}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("version check request failed: ")) << result.error();
  // A bare prefix would pass the check above; the greater length proves that a reason follows it.
  EXPECT_GT(result.error().size(), std::string("version check request failed: ").size());
}

TEST(CheckManagerUpdate, FollowsAtMostTenWebRedirects) {
  testing::LoopbackServer server;
  const std::string newer =
      R"({"release":{"version":"0.4.0","downloadUrl":"https://x/a.exe","sha256":"ab"}})";
  server.routes().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(newer, "application/json");
  });
  // One route plays two parts, chosen by platform: "moved" redirects once to a real answer, and
  // any other value redirects to the same address without end.
  server.routes().Get(release_path, [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("platform") == "moved") return response.set_redirect("/moved");
    response.set_redirect(release_path + std::string("?platform=") + request.get_param_value("platform"));
  });
  // Reached only by the looping run, after the release endpoint has failed. The file address makes
  // this request fail too, so the command ends in an error.
  server.routes().Get(version_path, [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/hostname");
  });
  server.start();

  const auto moved =
      testing::run_command("check_manager_update", {{"apiBase", server.url()}, {"platform", "moved"}});
  ASSERT_TRUE(moved) << moved.error();
  // The file name a.exe comes from the downloadUrl in the answer, not from the redirected address
  // /moved.
  EXPECT_EQ(moved->dump(), update("0.4.0", "https://x/a.exe", "ab", "a.exe", nullptr, true).dump());

  const auto looping =
      testing::run_command("check_manager_update", {{"apiBase", server.url()}, {"platform", "loop"}});
  ASSERT_FALSE(looping);
  EXPECT_TRUE(looping.error().starts_with("version check request failed: ")) << looping.error();
  const auto requests = server.requests();
  // Counting by the full log entry leaves out the earlier "moved" request. One original request
  // plus ten followed redirects makes 11.
  EXPECT_EQ(std::ranges::count(requests, "GET /api/manager/latest?platform=loop"), 11)
      << "the first request and ten redirects, then the release endpoint counts as failed";
  EXPECT_EQ(requests.back(), version_request) << "a redirect to a local file is not followed";
}

TEST(CheckManagerUpdate, BuildsRequestsFromTheBaseAndPlatformAsGiven) {
  testing::LoopbackServer server;
  std::vector<std::pair<std::string, std::string>> headers;  // Accept, User-Agent of each request
  // Handlers may run on the server's worker threads, so appending to headers is guarded.
  std::mutex mutex;
  for (const char* path : {release_path, version_path}) {
    server.routes().Get(path, [&](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      // has_header separates a missing User-Agent from an empty one, which would both read as an
      // empty string.
      headers.emplace_back(request.get_header_value("Accept"), request.has_header("User-Agent")
                                                                   ? request.get_header_value("User-Agent")
                                                                   : "<none>");
      // With 404 from both routes the command asks each endpoint once and returns null, giving two
      // header entries to compare.
      response.status = 404;
    });
  }
  server.start();
  // The base ends in two slashes, and both must go before the path is added. The "&" in the
  // platform stays as it is, so beta=1 arrives as a query parameter of its own.
  const auto result = testing::run_command(
      "check_manager_update", {{"apiBase", server.url() + "//"}, {"platform", "windows-x64&beta=1"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, nullptr);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{
                                   "GET /api/manager/latest?platform=windows-x64&beta=1", version_request}))
      << "trailing slashes of the base are dropped and the platform is appended unescaped";
  const std::pair<std::string, std::string> plain{"*/*", "<none>"};
  EXPECT_EQ(headers, (std::vector{plain, plain})) << "Accept */* and no user agent";
}

}  // namespace
}  // namespace brinmoor
