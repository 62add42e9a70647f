// Malformed input gets a 4xx with an error text and never brings the service down.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Sends 8 bad bodies to each of 6 paths, 48 posts to one service, so damage left by one request
// can show in a later one. Only the 4xx range is checked, which leaves each path free to pick its
// code.
TEST(VendorRobustness, MalformedBodiesAreRefusedWithAnErrorAndTheServiceStaysUp) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  // Sent with every post in the loop. Without it a path that needs a sign-in could answer 401,
  // which also counts as 4xx and would hide how the body is handled.
  const Tokens tokens = sign_in(client);
  const char* paths[] = {"/api/auth/login", "/api/auth/refresh", "/api/downloads/request",
                         "/api/support",    "/__control/inject", "/__control/publish"};
  struct Case {
    std::string body;
    const char* reason;
  };
  // The nesting case is 100,000 bytes of balanced brackets: well-formed JSON that is hard on a
  // parser only by its depth.
  const Case cases[] = {
      {"", "an empty body"},
      {"{", "cut-off JSON"},
      {"null", "JSON null"},
      {"[1,2]", "an array"},
      {"\"text\"", "a string"},
      {R"({"productId":{"$gt":""},"email":[],"refreshToken":7,"endpoint":false,"slug":null})",
       "members of the wrong type"},
      {std::string(50000, '[') + std::string(50000, ']'), "deep nesting"},
      {"\xff\xfe{\"email\":1}", "bytes that are not UTF-8"},
  };
  for (const char* path : paths) {
    for (const auto& c : cases) {
      const auto result = client.Post(path, bearer(tokens.access), c.body, "application/json");
      ASSERT_TRUE(result) << path << ": " << c.reason << " broke the connection";
      EXPECT_GE(result->status, 400) << path << ": " << c.reason;
      EXPECT_LT(result->status, 500) << path << ": " << c.reason;
      EXPECT_TRUE(body_of(result)["error"].is_string()) << path << ": " << c.reason;
    }
  }
  // 2 << 20 is 2,097,152 characters, which has to be refused for its size with 413.
  const auto too_large = client.Post("/api/support", std::string(2 << 20, 'x'), "application/json");
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->status, 413);

  const auto unknown = client.Get("/api/nothing-here");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_TRUE(body_of(unknown)["error"].is_string());

  // Signs in anew instead of using the earlier token, so login is shown to work after the bad
  // posts too.
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(sign_in(client).access))->status, 200)
      << "still serving";
}

}  // namespace
}  // namespace vendor_test
