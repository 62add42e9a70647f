// The control endpoint: tests change the service's behaviour at run time and
// read back what it received.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Each test starts its own service on a fresh folder, changes its behaviour through control calls
// and checks the effect with ordinary API requests. The changes live in the service, so call order
// matters: an injection waits for the next request to its endpoint, and a reset clears what
// earlier steps set up. Tickets carry absolute URLs while the client wants paths, so path_of looks
// for the first slash from index 7, past the two slashes of the scheme. A URL with no slash after
// its host would make substr throw.
std::string path_of(const std::string& url) {
  return url.substr(url.find('/', std::string("http://").size()));
}

// Every row posts the same body to the same path, so only the Origin header or the content type
// can explain the status. The 403 rows send valid JSON and the 415 rows send no origin, which
// keeps the two checks apart.
TEST(VendorControl, RefusesRequestsFromPagesAndFormPosts) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    httplib::Headers headers;
    std::string content_type;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "application/json", 200, "a test on this machine"},
      {with_origin("brinmoor://localhost"), "application/json", 403,
       "even the manager's page may not drive it"},
      {with_origin("null"), "application/json", 403, "an opaque origin is still a page"},
      {{}, "application/x-www-form-urlencoded", 415, "an HTML form cannot send JSON"},
      {{}, "text/plain", 415, "nor plain text"},
  };
  for (const auto& c : cases) {
    const auto result =
        client.Post("/__control/expire-access-tokens", c.headers, "{}", c.content_type.c_str());
    // A failed transfer gives an empty result, so this has to stop the test before the status is
    // read through it.
    ASSERT_TRUE(result) << c.reason;
    EXPECT_EQ(result->status, c.status) << c.reason;
  }
  EXPECT_EQ(client.Get("/__control/requests", with_origin("http://127.0.0.1:5173"))->status, 403)
      << "reads are refused to pages too";
}

// Three injections are set up front for three endpoints and used up one after another, which also
// shows that a request to one endpoint leaves those waiting for the others alone.
TEST(VendorControl, InjectedAnswersReplaceTheNextRequestsOnly) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  ASSERT_EQ(control(client, "inject", {{"endpoint", "catalogue"}, {"status", 500}})->status, 200);
  // With "times" at 2 the next two requests fail and the third succeeds. The catalogue injection
  // above leaves "times" out and covers one answer.
  ASSERT_EQ(
      control(client, "inject", {{"endpoint", "download-request"}, {"status", 503}, {"times", 2}})->status,
      200);
  ASSERT_EQ(control(client, "inject",
                    {{"endpoint", "support"}, {"status", 502}, {"body", "<html>bad gateway</html>"}})
                ->status,
            200);

  const auto failed = client.Get("/api/plugins/versions", bearer(tokens.access));
  // No body was given for this injection, yet the answer must still be JSON with an error text, as
  // for an ordinary failure.
  EXPECT_EQ(failed->status, 500);
  EXPECT_TRUE(body_of(failed)["error"].is_string());
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(tokens.access))->status, 200)
      << "only the next answer fails";

  // The same request is sent three times, so the sequence 503, 503, 200 can only come from the
  // injection's count.
  const Json download{{"productId", "prd_aurora_reverb"}, {"platform", "windows-x64"}, {"betaOnly", false}};
  EXPECT_EQ(post_json(client, "/api/downloads/request", download, bearer(tokens.access))->status, 503);
  EXPECT_EQ(post_json(client, "/api/downloads/request", download, bearer(tokens.access))->status, 503);
  EXPECT_EQ(post_json(client, "/api/downloads/request", download, bearer(tokens.access))->status, 200);

  // The request has no fields and no bearer token, yet the injected answer comes back instead of a
  // complaint about either.
  const auto not_json = post_json(client, "/api/support", Json::object());
  EXPECT_EQ(not_json->status, 502);
  EXPECT_EQ(not_json->body, "<html>bad gateway</html>") << "a text body is sent as it is, not as JSON";

  EXPECT_EQ(control(client, "inject", {{"endpoint", "nowhere"}})->status, 400);
  // "corrupt" is accepted for the package endpoint in a later test; for an endpoint that sends no
  // package it is an error rather than being ignored.
  EXPECT_EQ(control(client, "inject", {{"endpoint", "catalogue"}, {"corrupt", true}})->status, 400);
}

TEST(VendorControl, InjectedRawBytesAreSentAsTheyAreEvenWhenNotText) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    const char* base64;
    std::optional<std::string> sent;  // none: the injection is refused with 400
    const char* reason;
  };
  // Four base64 signs carry three bytes and each padding sign takes one away, so QUJD gives three
  // bytes, QUI= two and QQ== one. In the first row the \xe9 escape ends before the "l", which is
  // not a hex digit, and yields one byte that is not valid UTF-8 in that place.
  for (const Case& c : {
           Case{"eyJsYXRlc3RWZXJzaW9uIjoiMC41LjAiLCJyZWxlYXNlTm90ZXMiOiJBbelsaW9yYXRpb25zIn0=",
                std::string("{\"latestVersion\":\"0.5.0\",\"releaseNotes\":\"Am\xe9liorations\"}"),
                "a version answer holding one Latin-1 byte"},
           Case{"QUJD", std::string("ABC"), "no padding"},
           Case{"QUI=", std::string("AB"), "one padding sign"},
           Case{"QQ==", std::string("A"), "two padding signs"},
           Case{"", std::string(), "an empty body"},
           Case{"QQ=", std::nullopt, "not a whole group"},
           Case{"Q===", std::nullopt, "three padding signs"},
           Case{"QQ=A", std::nullopt, "padding inside the text"},
           Case{"QU!D", std::nullopt, "a sign outside the alphabet"},
       }) {
    const auto injected = control(
        client, "inject", {{"endpoint", "manager-version"}, {"status", 200}, {"bodyBase64", c.base64}});
    ASSERT_TRUE(injected) << c.reason;
    // Asks whether a value is present, not whether it is empty: the empty-body row holds an empty
    // string and goes on to the request below.
    if (!c.sent) {
      EXPECT_EQ(injected->status, 400) << c.reason;
      continue;
    }
    ASSERT_EQ(injected->status, 200) << c.reason;
    const auto answer = client.Get("/api/plugins/manager-version");
    ASSERT_TRUE(answer) << c.reason;
    EXPECT_EQ(answer->status, 200) << c.reason;
    EXPECT_EQ(answer->body, *c.sent) << c.reason;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json") << c.reason;
  }
  // Each body would be accepted alone; giving both is refused rather than one silently winning.
  EXPECT_EQ(
      control(client, "inject", {{"endpoint", "manager-version"}, {"body", "x"}, {"bodyBase64", "QQ=="}})
          ->status,
      400)
      << "one body or the other";
}

// The ticket is taken before the injection, so its size and digest describe the intact package.
// The damaged answer keeps status 200 and the announced length, leaving the digest as the only one
// of these checks that can reveal it.
TEST(VendorControl, CorruptPackageKeepsItsLengthButNotItsDigest) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Json ticket = request_download(client, "prd_cinder_saturator");
  ASSERT_EQ(control(client, "inject", {{"endpoint", "package"}, {"corrupt", true}})->status, 200);

  const auto damaged = client.Get(path_of(ticket["url"]).c_str());
  ASSERT_EQ(damaged->status, 200);
  EXPECT_EQ(damaged->body.size(), ticket["size"].get<std::size_t>());
  EXPECT_NE(sha256_of(damaged->body), ticket["sha256"].get<std::string>());

  // The same URL is fetched again, so the damage belonged to one answer and not to the package
  // itself.
  const auto intact = client.Get(path_of(ticket["url"]).c_str());
  EXPECT_EQ(sha256_of(intact->body), ticket["sha256"].get<std::string>())
      << "only the next download is damaged";
}

TEST(VendorControl, PublishedVersionIsOfferedWithItsOwnPackage) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  // Taken before publishing, as the baseline that the new digest must differ from.
  const Json before = request_download(client, "prd_aurora_reverb");

  const auto published = control(client, "publish", {{"slug", "aurora-reverb"}, {"version", "1.4.3"}});
  ASSERT_EQ(published->status, 200) << published->body;

  const Tokens tokens = sign_in(client);
  const Json plugins = body_of(client.Get("/api/plugins/versions", bearer(tokens.access)))["plugins"];
  const auto aurora = std::find_if(plugins.begin(), plugins.end(),
                                   [](const Json& p) { return p["slug"] == "aurora-reverb"; });
  // Must stop the test when the slug is missing, since the end iterator may not be dereferenced
  // below.
  ASSERT_NE(aurora, plugins.end());
  // The publish call named no platform and changed the Windows release. The catalogue spells
  // platform keys with an underscore, while requests use "windows-x64".
  EXPECT_EQ((*aurora)["platforms"]["windows_x64"]["version"], "1.4.3");
  EXPECT_EQ((*aurora)["platforms"]["macos_arm64"]["version"], "1.4.2")
      << "other platforms keep their release";

  const Json after = request_download(client, "prd_aurora_reverb");
  EXPECT_EQ(after["version"], "1.4.3");
  // A new digest shows that the package content changed with the version, not just the number; the
  // download below must then match that digest.
  EXPECT_NE(after["sha256"], before["sha256"]);
  const auto package = client.Get(path_of(after["url"]).c_str());
  EXPECT_EQ(sha256_of(package->body), after["sha256"].get<std::string>());

  // This product has no Windows release at first, so a download request for it would answer 404
  // without this step.
  ASSERT_EQ(control(client, "publish",
                    {{"slug", "mosswood-synth"}, {"version", "1.1.0"}, {"platform", "windows-x64"}})
                ->status,
            200);
  EXPECT_EQ(request_download(client, "prd_mosswood_synth")["version"], "1.1.0")
      << "a product gains a Windows release";

  ASSERT_EQ(control(client, "reset")->status, 200);
  EXPECT_EQ(request_download(client, "prd_aurora_reverb")["version"], "1.4.2")
      << "reset restores the catalogue";
  EXPECT_EQ(control(client, "publish", {{"slug", "no-such-plugin"}, {"version", "1.0.0"}})->status, 404);
  // The slug exists here, so the 400 is for the malformed version, unlike the 404 for an unknown
  // slug above.
  EXPECT_EQ(control(client, "publish", {{"slug", "aurora-reverb"}, {"version", "../../x"}})->status, 400);
}

TEST(VendorControl, RequestLogShowsWhatTheServiceReceived) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  // This helper signs in before it asks for the download, which is why the log starts with a login
  // and holds three entries for two calls. The control request that reads the log is not listed.
  request_download(client, "prd_lumen_eq");
  client.Get("/api/manager/latest?platform=windows-x64");

  const Json log = body_of(client.Get("/__control/requests"))["requests"];
  // Fatal, because the checks below index the first three entries.
  ASSERT_EQ(log.size(), 3U) << log.dump(2);
  EXPECT_EQ(log[0]["path"], "/api/auth/login");
  EXPECT_EQ(log[0]["body"]["password"], "(hidden)");
  EXPECT_EQ(log[1]["path"], "/api/downloads/request");
  EXPECT_EQ(log[1]["status"], 200);
  // The log states whether a bearer header came with the request as a boolean, not the token.
  EXPECT_TRUE(log[1]["authorization"].get<bool>());
  EXPECT_EQ(log[1]["body"]["productId"], "prd_lumen_eq");
  EXPECT_EQ(log[1]["body"]["platform"], "windows-x64");
  EXPECT_EQ(log[2]["query"], "platform=windows-x64");

  ASSERT_EQ(control(client, "reset")->status, 200);
  // Neither the reset nor this read shows up in the emptied log.
  EXPECT_TRUE(body_of(client.Get("/__control/requests"))["requests"].empty());
}

TEST(VendorControl, ThrottleSlowsPackageDownloadsToTheGivenRate) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Json ticket = request_download(client, "prd_aurora_reverb");
  const auto size = ticket["size"].get<std::uint64_t>();
  // The rate follows from the package size, so the expected time stays the same if the package
  // grows: size / (2 * size) is 0.5 seconds.
  const std::uint64_t rate = size * 2;  // about half a second for the whole package
  ASSERT_EQ(control(client, "throttle", {{"bytesPerSecond", rate}})->status, 200);

  const auto start = std::chrono::steady_clock::now();
  const auto package = client.Get(path_of(ticket["url"]).c_str());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(package->status, 200);
  EXPECT_EQ(sha256_of(package->body), ticket["sha256"].get<std::string>());
  // The bound sits 50 ms under the expected 500 ms to allow for timer slack. There is no upper
  // bound, because a busy machine may take longer without the throttle being wrong.
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
}

}  // namespace
}  // namespace vendor_test
