// Browser access: the manager's origin (and origins added by flag) may call
// the API; other origins and other kinds of request are refused.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Sends the requests a browser would send for a page, first preflights and then real sign-ins, and
// checks the status together with the allow headers. The manager's origin is accepted with the
// ordinary test options, while the second origin counts as known only in the test that adds it to
// the options before the service starts. Both tests expect a refused origin to get 403 and no
// allow header.
constexpr const char* kManagerOrigin = "brinmoor://localhost";
constexpr const char* kTestPageOrigin = "http://127.0.0.1:5173";

// Each refused row differs from the first granted row in one point: the origin, the method, an
// extra header or the path. A wrong grant therefore names the check that failed.
TEST(VendorCors, PreflightIsGrantedOnlyForKnownOriginsMethodsAndHeaders) {
  TempFolder data;
  vendor::Options options = test_options(data.path());
  // Has to be set before the service is constructed, which is when the options are handed over.
  options.extra_origins = {kTestPageOrigin};
  RunningService service(options);
  auto client = service.client();
  struct Case {
    const char* path;
    const char* origin;
    const char* method;
    const char* headers;
    bool granted;
    const char* reason;
  };
  const Case cases[] = {
      {"/api/auth/login", kManagerOrigin, "POST", "content-type", true, "sign-in from the manager"},
      {"/api/plugins/versions", kManagerOrigin, "GET", "authorization", true,
       "catalogue with a bearer token"},
      {"/api/downloads/request", kManagerOrigin, "POST", "Content-Type, Authorization", true,
       "download request"},
      {"/api/support", kTestPageOrigin, "POST", "content-type,authorization", true,
       "an origin added by flag"},
      {"/api/auth/login", "http://evil.example", "POST", "content-type", false, "an unknown origin"},
      {"/api/auth/login", "null", "POST", "content-type", false, "an opaque origin"},
      {"/api/auth/login", kManagerOrigin, "PUT", "content-type", false,
       "a method the service does not offer"},
      {"/api/auth/login", kManagerOrigin, "POST", "content-type, x-debug", false,
       "a header beyond the two allowed"},
      {"/__control/reset", kManagerOrigin, "POST", "content-type", false,
       "the control endpoint is never for pages"},
  };
  for (const auto& c : cases) {
    const auto result = client.Options(c.path, {{"Origin", c.origin},
                                                {"Access-Control-Request-Method", c.method},
                                                {"Access-Control-Request-Headers", c.headers}});
    ASSERT_TRUE(result) << c.reason;
    const std::string allowed_origin = result->get_header_value("Access-Control-Allow-Origin");
    if (c.granted) {
      // Integer division accepts any 2xx status, so 200 and 204 both count as granted.
      EXPECT_EQ(result->status / 100, 2) << c.reason;
      // The origin must come back exactly as sent; a "*" would fail here.
      EXPECT_EQ(allowed_origin, c.origin) << c.reason;
      // The lists are searched for names, so their order and separators are free, but the spelling
      // is compared with case.
      const std::string methods = result->get_header_value("Access-Control-Allow-Methods");
      EXPECT_NE(methods.find("GET"), std::string::npos) << c.reason;
      EXPECT_NE(methods.find("POST"), std::string::npos) << c.reason;
      const std::string headers = result->get_header_value("Access-Control-Allow-Headers");
      EXPECT_NE(headers.find("Content-Type"), std::string::npos) << c.reason;
      EXPECT_NE(headers.find("Authorization"), std::string::npos) << c.reason;
    } else {
      EXPECT_EQ(result->status, 403) << c.reason;
      // A header that is absent reads as an empty string. Without it the browser withholds the
      // answer from the page.
      EXPECT_TRUE(allowed_origin.empty()) << c.reason;
    }
  }
}

TEST(VendorCors, RequestsCarryTheAllowHeaderForTheManagerAndOthersAreRefused) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  // Valid credentials, shared by the first two requests, so the origin alone decides between 200
  // and 403.
  const Json credentials{{"email", "demo@brinmoor.example"}, {"password", "brinmoor-demo"}};

  const auto from_manager = post_json(client, "/api/auth/login", credentials, with_origin(kManagerOrigin));
  ASSERT_EQ(from_manager->status, 200);
  EXPECT_EQ(from_manager->get_header_value("Access-Control-Allow-Origin"), kManagerOrigin);

  const auto refused = post_json(client, "/api/auth/login", credentials, with_origin("http://evil.example"));
  EXPECT_EQ(refused->status, 403);
  // Asks for the header itself, so that even an empty one would fail.
  EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
  EXPECT_TRUE(body_of(refused)["error"].is_string());

  // Here the origin is accepted and the credentials are wrong, giving 401 instead of 403; the
  // allow header must be there all the same.
  const auto failure = post_json(client, "/api/auth/login", {{"email", "x@y.z"}, {"password", "no"}},
                                 with_origin(kManagerOrigin));
  EXPECT_EQ(failure->status, 401);
  EXPECT_EQ(failure->get_header_value("Access-Control-Allow-Origin"), kManagerOrigin)
      << "the page must be able to read the error text of a refusal";
}

}  // namespace
}  // namespace vendor_test
