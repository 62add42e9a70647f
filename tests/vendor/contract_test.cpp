// The requests of the manager and its interface, one of each kind, answered
// with the members they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "manager_releases.hpp"
#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// The order of the tests matters: a const Json may not be indexed with a missing key, so
// contains() has to come first. Empty text counts as missing.
bool is_text(const Json& object, const char* name) {
  return object.is_object() && object.contains(name) && object[name].is_string() &&
         !object[name].get<std::string>().empty();
}

bool is_sha256(const Json& value) {
  // Built once, since compiling a regex is costly. regex_match covers the whole text, so 63
  // digits, 65 digits or upper-case letters are refused.
  static const std::regex kHex("[0-9a-f]{64}");
  return value.is_string() && std::regex_match(value.get<std::string>(), kHex);
}

// Walks through one session in which later requests use earlier answers: the login's refresh token
// buys a new access token, the catalogue names a product, and that product is then requested for
// download.
TEST(VendorContract, AnswersEveryRequestWithTheMembersItsCallerReads) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();

  const auto login = post_json(client, "/api/auth/login",
                               {{"email", "demo@brinmoor.example"}, {"password", "brinmoor-demo"}});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const Json session = body_of(login);
  // Stops here on failure, because the following steps index these members.
  ASSERT_TRUE(is_text(session, "accessToken") && is_text(session, "refreshToken")) << login->body;
  EXPECT_EQ(session["user"]["email"], "demo@brinmoor.example");

  const auto refresh = post_json(client, "/api/auth/refresh", {{"refreshToken", session["refreshToken"]}});
  ASSERT_EQ(refresh->status, 200);
  const Json refreshed = body_of(refresh);
  ASSERT_TRUE(is_text(refreshed, "accessToken"));
  // From here on the renewed token is used, so the remaining requests also prove that a refreshed
  // session is accepted.
  const std::string access = refreshed["accessToken"];

  const auto catalogue = client.Get("/api/plugins/versions", bearer(access));
  ASSERT_EQ(catalogue->status, 200);
  const Json plugins = body_of(catalogue)["plugins"];
  // The list must not be empty, because the download request below takes plugins[0].
  ASSERT_TRUE(plugins.is_array() && !plugins.empty());
  for (const auto& product : plugins) {
    EXPECT_TRUE(is_text(product, "productId") && is_text(product, "slug") && is_text(product, "name"))
        << product;
    ASSERT_TRUE(product["platforms"].is_object()) << product;
    for (const auto& [key, release] : product["platforms"].items()) {
      EXPECT_TRUE(is_text(release, "version")) << key;
    }
  }

  const auto download =
      post_json(client, "/api/downloads/request",
                {{"productId", plugins[0]["productId"]}, {"platform", "windows-x64"}, {"betaOnly", false}},
                bearer(access));
  ASSERT_EQ(download->status, 200);
  const Json ticket = body_of(download);
  // The address has to be absolute and carry the port this service is listening on, since the
  // caller follows it as it stands.
  EXPECT_TRUE(ticket["url"].get<std::string>().starts_with(
      "http://127.0.0.1:" + std::to_string(service.port()) + "/"));
  EXPECT_TRUE(is_sha256(ticket["sha256"])) << ticket;
  // The platform is "windows-x64" in requests but "windows_x64" as a catalogue key. Both must lead
  // to the same release, so the ticket and the catalogue have to agree on the version.
  EXPECT_EQ(ticket["version"], plugins[0]["platforms"]["windows_x64"]["version"]);

  const auto support = post_json(client, "/api/support",
                                 {{"category", "bug"},
                                  {"subject", "Install stalls"},
                                  {"message", "The bar stops at 40%."},
                                  {"email", "demo@brinmoor.example"},
                                  {"appVersion", vendor::kRunningManagerVersion},
                                  {"platform", "windows-x64"}},
                                 bearer(access));
  EXPECT_EQ(support->status, 200);

  // Sent without a bearer header, as is the manager-version request below: both are answered
  // without a sign-in.
  const auto latest = client.Get("/api/manager/latest?platform=windows-x64");
  ASSERT_EQ(latest->status, 200);
  const Json release = body_of(latest)["release"];
  EXPECT_TRUE(is_text(release, "version") && is_text(release, "downloadUrl") &&
              is_text(release, "releaseNotes"))
      << release;
  EXPECT_TRUE(is_sha256(release["sha256"]));

  const auto version = client.Get("/api/plugins/manager-version");
  ASSERT_EQ(version->status, 200);
  EXPECT_TRUE(is_text(body_of(version), "latestVersion"));
}

TEST(VendorContract, ServesTheWebSitePagesTheInterfaceOpens) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    const char* path;
    const char* expected_text;
    const char* reason;
  };
  const Case cases[] = {
      {"/account?forgot=1", "Reset your password", "the sign-in screen's Forgot password? link"},
      {"/download", "Download", "the update banner's download page"},
  };
  for (const auto& c : cases) {
    const auto page = client.Get(c.path);
    ASSERT_TRUE(page) << c.reason;
    EXPECT_EQ(page->status, 200) << c.reason;
    // Compares just the beginning, so that a charset after the media type is allowed.
    EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html")) << c.reason;
    // The status alone would not tell two pages apart, so a phrase from the expected page is
    // looked for.
    EXPECT_NE(page->body.find(c.expected_text), std::string::npos) << c.reason;
  }
}

// Counts products by kind and asks for a minimum of each, so the catalogue can grow without
// changing this test.
TEST(VendorCatalogue, OffersEveryKindOfRowTheLibraryShows) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  const Json plugins = body_of(client.Get("/api/plugins/versions", bearer(tokens.access)))["plugins"];
  ASSERT_TRUE(plugins.is_array());

  const auto count = [&](auto&& predicate) {
    return std::count_if(plugins.begin(), plugins.end(), predicate);
  };
  // Used in front of && as a guard: the windows_x64 entry may be indexed only when it exists.
  const auto windows = [](const Json& p) { return p["platforms"].contains("windows_x64"); };
  struct Case {
    long found;
    long minimum;
    const char* reason;
  };
  // The counting happens while this table is built; the loop below merely compares the numbers.
  const Case cases[] = {
      {count([](const Json& p) {
         // A product without a betaOnly member counts as not beta, because value() falls back to
         // false.
         return p.value("betaOnly", false) && p["slug"].get<std::string>().ends_with("-beta");
       }),
       1, "a beta-only product whose slug ends in -beta"},
      {count([&](const Json& p) {
         // betaOnly exists on two levels, the product and the single build. This row needs false
         // on the first and true on the second, while the beta-only row above needs true on the
         // product.
         return !p.value("betaOnly", false) && windows(p) &&
                p["platforms"]["windows_x64"].value("betaOnly", false);
       }),
       1, "a released product with a beta build for windows_x64"},
      {count([&](const Json& p) { return !windows(p); }), 1, "a product without a windows_x64 release"},
      {count([&](const Json& p) {
         return windows(p) && !p["platforms"]["windows_x64"].value("betaOnly", false);
       }),
       3, "stable windows_x64 releases"},
      {count([](const Json& p) { return p["platforms"].contains("macos_arm64"); }), 3,
       "macos_arm64 releases"},
  };
  for (const auto& c : cases) EXPECT_GE(c.found, c.minimum) << c.reason;

  std::set<std::string> slugs;
  std::set<std::string> ids;
  for (const auto& p : plugins) {
    slugs.insert(p["slug"].get<std::string>());
    ids.insert(p["productId"].get<std::string>());
  }
  // A set keeps one copy of equal entries, so a repeated slug makes it smaller than the list: 6
  // products with one slug used twice give 5.
  EXPECT_EQ(slugs.size(), plugins.size())
      << "slugs join the catalogue to the manifest, so they must be unique";
  EXPECT_EQ(ids.size(), plugins.size());
  // One product can count for several rows above, so their minimums do not by themselves guarantee
  // six products.
  EXPECT_GE(plugins.size(), 6U);
}

}  // namespace
}  // namespace vendor_test
