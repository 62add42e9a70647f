// Sign-in, token expiry and refresh as the interface's session relies on them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Wrong credentials in a well-formed request give 401, while a request that cannot be read as two
// texts gives 400. The bodies are raw strings rather than Json values so that malformed JSON can
// be sent as well.
TEST(VendorAuth, LoginAcceptsOnlyTheDemoAccountAndExplainsRefusals) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    std::string body;
    int status;
    std::string error;  // empty: any error text
    const char* reason;
  };
  const Case cases[] = {
      {R"({"email":"demo@brinmoor.example","password":"brinmoor-demo"})", 200, "", "the demo account"},
      {R"({"email":"Demo@Brinmoor.Example","password":"brinmoor-demo"})", 200, "", "addresses ignore case"},
      {R"({"email":"demo@brinmoor.example","password":"Brinmoor-demo"})", 401, "Invalid email or password",
       "passwords do not ignore case"},
      {R"({"email":"someone@brinmoor.example","password":"brinmoor-demo"})", 401, "Invalid email or password",
       "an unknown account gives the same text as a wrong password"},
      {R"({"email":"demo@brinmoor.example"})", 400, "", "no password"},
      {R"({"email":"demo@brinmoor.example","password":42})", 400, "", "a password that is not text"},
      {R"({"email":"demo@brinmoor.example","password":)", 400, "", "malformed JSON"},
      {R"(["demo@brinmoor.example","brinmoor-demo"])", 400, "", "JSON that is not an object"},
  };
  for (const auto& c : cases) {
    const auto result = client.Post("/api/auth/login", c.body, "application/json");
    // The result is empty when no response arrived, so this must stop the test before the result
    // is dereferenced.
    ASSERT_TRUE(result) << c.reason;
    EXPECT_EQ(result->status, c.status) << c.reason;
    const Json body = body_of(result);
    if (c.status == 200) {
      EXPECT_EQ(body["user"]["email"], "demo@brinmoor.example") << c.reason;
    } else if (!c.error.empty()) {
      EXPECT_EQ(body["error"], c.error) << c.reason;
    } else {
      EXPECT_TRUE(body["error"].is_string()) << c.reason;
    }
  }
}

TEST(VendorAuth, AccountFlagsReplaceTheDemoAccount) {
  TempFolder data;
  vendor::Options options = test_options(data.path());
  // The options are changed before the service is built from them. The second request below shows
  // that the flags replace the demo account rather than add another one.
  options.email = "tester@example.org";
  options.password = "s3cret";
  RunningService service(options);
  auto client = service.client();
  EXPECT_EQ(
      post_json(client, "/api/auth/login", {{"email", "tester@example.org"}, {"password", "s3cret"}})->status,
      200);
  EXPECT_EQ(post_json(client, "/api/auth/login",
                      {{"email", "demo@brinmoor.example"}, {"password", "brinmoor-demo"}})
                ->status,
            401);
}

TEST(VendorTokens, AccessTokenExpiresAndRefreshRotatesTheRefreshToken) {
  TempFolder data;
  vendor::Options options = test_options(data.path());
  // One second is the shortest whole lifetime. The first catalogue request has to arrive within
  // it, and the 1200 ms pause then passes the limit by 200 ms.
  options.token_ttl_seconds = 1;
  RunningService service(options);
  auto client = service.client();
  const Tokens first = sign_in(client);
  ASSERT_EQ(client.Get("/api/plugins/versions", bearer(first.access))->status, 200);

  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto expired = client.Get("/api/plugins/versions", bearer(first.access));
  EXPECT_EQ(expired->status, 401) << "the access token outlived --token-ttl";
  EXPECT_TRUE(body_of(expired)["error"].is_string());

  // No bearer header is sent: the refresh token is enough by itself and still works after the
  // access token has expired.
  const auto refresh = post_json(client, "/api/auth/refresh", {{"refreshToken", first.refresh}});
  ASSERT_EQ(refresh->status, 200);
  const Json renewed = body_of(refresh);
  const std::string access = renewed["accessToken"];
  const std::string rotated = renewed["refreshToken"];
  EXPECT_NE(access, first.access);
  EXPECT_NE(rotated, first.refresh);
  EXPECT_EQ(renewed["user"]["email"], "demo@brinmoor.example");
  // The renewed access token also lives for one second, so it is used straight away.
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(access))->status, 200);

  // The order of these two requests matters. The used token is offered first and refused, then the
  // rotated one is accepted, which shows that a repeated old token does not end the session.
  EXPECT_EQ(post_json(client, "/api/auth/refresh", {{"refreshToken", first.refresh}})->status, 401)
      << "a used refresh token must not work twice";
  EXPECT_EQ(post_json(client, "/api/auth/refresh", {{"refreshToken", rotated}})->status, 200);
}

TEST(VendorTokens, BearerRequestsRefuseMissingUnknownExpiredAndRevokedCredentials) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  struct Case {
    httplib::Headers headers;
    const char* reason;
  };
  // The "Basic" case carries a valid access token, so the scheme alone is the reason for its
  // refusal. The others fail on a header that is missing, unknown or empty.
  const Case cases[] = {
      {{}, "no Authorization header"},
      {bearer("bat_not-a-token"), "an unknown token"},
      {{{"Authorization", "Basic " + tokens.access}}, "another scheme"},
      {{{"Authorization", "Bearer "}}, "an empty token"},
  };
  for (const auto& c : cases) {
    // The same headers go to a GET and a POST route, so a route that skips the credential check is
    // noticed on either.
    const auto catalogue = client.Get("/api/plugins/versions", c.headers);
    EXPECT_EQ(catalogue->status, 401) << c.reason;
    EXPECT_TRUE(body_of(catalogue)["error"].is_string()) << c.reason;
    const auto download = post_json(
        client, "/api/downloads/request",
        {{"productId", "prd_aurora_reverb"}, {"platform", "windows-x64"}, {"betaOnly", false}}, c.headers);
    EXPECT_EQ(download->status, 401) << c.reason;
  }

  // This comes after the table because the "Basic" case needs a token that is still valid.
  // Expiring access tokens and revoking refresh tokens are separate steps, and each is checked by
  // the request right after it.
  ASSERT_EQ(control(client, "expire-access-tokens")->status, 200);
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(tokens.access))->status, 401)
      << "expired by the control endpoint";
  ASSERT_EQ(control(client, "revoke-refresh-tokens")->status, 200);
  // This refresh token has not been used before, so the 401 comes from the revocation and not from
  // rotation.
  EXPECT_EQ(post_json(client, "/api/auth/refresh", {{"refreshToken", tokens.refresh}})->status, 401)
      << "revoked by the control endpoint";
  // Signs in again within the expression, so the header carries a token issued after both control
  // calls. Those calls end existing tokens without blocking later ones.
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(sign_in(client).access))->status, 200)
      << "a new sign-in works again";
}

TEST(VendorTokens, TokenLifetimeSetAtRunTimeAppliesToNewTokens) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  // The lifetime must be set before sign_in(), because the token under test has to be issued under
  // the new value.
  ASSERT_EQ(control(client, "token-ttl", {{"seconds", 1}})->status, 200);
  const Tokens tokens = sign_in(client);
  // Without this success the 401 after the pause could have a cause other than expiry.
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(tokens.access))->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(tokens.access))->status, 401);
}

}  // namespace
}  // namespace vendor_test
