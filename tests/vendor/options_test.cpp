// Command-line flags: each has a default and takes "--flag value" or "--flag=value".
#include <gtest/gtest.h>

#include "options.hpp"

namespace {

// Feeds argument lists to the command-line parser and checks that it returns either the filled
// options or an error text. The string views point at literals, so they stay valid for as long as
// a result is used. The tests cover an empty list, both ways of writing a value, and lists that
// must be refused.
std::expected<vendor::CommandLine, std::string> parse(std::vector<std::string_view> args) {
  return vendor::parse_command_line(args);
}

TEST(VendorOptions, DefaultsAreTheDemoSettings) {
  const auto parsed = parse({});
  ASSERT_TRUE(parsed);
  const vendor::Options& o = parsed->options;
  EXPECT_EQ(o.port, 8787) << "the build's default service and web site address";
  EXPECT_EQ(o.email, "demo@brinmoor.example");
  EXPECT_EQ(o.password, "brinmoor-demo");
  EXPECT_EQ(o.token_ttl_seconds, 600);
  EXPECT_EQ(o.release, vendor::ReleaseMode::none) << "the demo never hands over to an installer by default";
  EXPECT_EQ(o.throttle_bytes_per_second, 0U);
  EXPECT_EQ(o.big_package_mb, 100);
  EXPECT_FALSE(parsed->show_help);
}

TEST(VendorOptions, ValuesAreReadInBothFormsAndOriginsAccumulate) {
  const auto parsed =
      parse({"--port=0", "--token-ttl", "5", "--release=fallback", "--throttle", "65536", "--allow-origin",
             "http://127.0.0.1:5173", "--allow-origin=http://localhost:4444", "--data", "/tmp/somewhere",
             "--big-package-mb", "0"});
  ASSERT_TRUE(parsed) << parsed.error();
  const vendor::Options& o = parsed->options;
  // Zero is a valid port and, below, a valid package size, although the refusal test rejects it as
  // a token lifetime.
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.token_ttl_seconds, 5);
  EXPECT_EQ(o.release, vendor::ReleaseMode::fallback);
  EXPECT_EQ(o.throttle_bytes_per_second, 65536U);
  // Both forms of the repeated flag add to one list, in command-line order, instead of the last
  // one replacing the first.
  EXPECT_EQ(o.extra_origins, (std::vector<std::string>{"http://127.0.0.1:5173", "http://localhost:4444"}));
  EXPECT_EQ(o.data_dir, "/tmp/somewhere");
  EXPECT_EQ(o.big_package_mb, 0);
}

// A number must use up its whole text, so "8787x" fails instead of being read as 8787. In the last
// row "--release" has its value, which leaves the trailing "--port" as the cause.
TEST(VendorOptions, RefusesValuesThatCannotWork) {
  struct Case {
    std::vector<std::string_view> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--port", "-1"}, "a negative port"},
      {{"--port", "8787x"}, "trailing characters"},
      {{"--token-ttl", "0"}, "tokens that are expired when issued"},
      {{"--throttle", "fast"}, "a rate that is not a number"},
      {{"--email="}, "an empty account address"},
      {{"--release", "installable", "--port"}, "a last flag without value"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    EXPECT_FALSE(parsed) << c.reason;
    // error() may only be called when no value is held, and the check above does not end the test.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.reason;
    }
  }
}

}  // namespace
