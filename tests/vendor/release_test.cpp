// The manager's own release endpoints, as the update check reads them in each release mode.
#include <gtest/gtest.h>

#include "manager_releases.hpp"
#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Starts a fresh service with its own data folder for each mode, so no case inherits state from
// another. Each case reads both the release endpoint and the version endpoint, because they can
// disagree: in "fallback" the first answers 404 while the second still lists 0.4.0.
TEST(VendorManagerRelease, EachModeAnswersAsTheUpdateCheckExpects) {
  struct Case {
    const char* mode;
    int latest_status;
    const char* latest_version;  // nullptr when the release endpoint answers no release
    bool digest;
    const char* listed_version;
    const char* reason;
  };
  const Case cases[] = {
      {"none", 200, vendor::kRunningManagerVersion.data(), true, vendor::kRunningManagerVersion.data(),
       "the running version is the latest: no update"},
      {"installable", 200, "0.4.0", true, "0.4.0", "a newer release the manager installs by itself"},
      {"nodigest", 200, "0.4.0", false, "0.4.0", "a newer release without digest is only offered"},
      {"fallback", 404, nullptr, false, "0.4.0", "only the version endpoint knows the newer release"},
  };
  for (const auto& c : cases) {
    TempFolder data;
    vendor::Options options = test_options(data.path());
    // The parsed mode is dereferenced without a check, so a case added to the table needs a mode
    // name the parser accepts.
    options.release = *vendor::parse_release_mode(c.mode);
    RunningService service(options);
    auto client = service.client();

    const auto latest = client.Get("/api/manager/latest?platform=windows-x64");
    ASSERT_TRUE(latest) << c.reason;
    EXPECT_EQ(latest->status, c.latest_status) << c.reason;
    const Json body = body_of(latest);
    // Without a release there is nothing to download, so only the error text is checked and the
    // digest column plays no part.
    if (c.latest_version != nullptr) {
      const Json& release = body["release"];
      EXPECT_EQ(release["version"], c.latest_version) << c.reason;
      EXPECT_EQ(release.contains("sha256"), c.digest) << c.reason;
      const std::string url = release["downloadUrl"];
      const auto installer = client.Get(url.substr(url.find('/', 7)).c_str());
      ASSERT_EQ(installer->status, 200) << c.reason;
      EXPECT_FALSE(installer->body.empty());
      if (c.digest) {
        EXPECT_EQ(sha256_of(installer->body), release["sha256"].get<std::string>()) << c.reason;
      }
    } else {
      EXPECT_TRUE(body["error"].is_string()) << c.reason;
    }

    const Json listed = body_of(client.Get("/api/plugins/manager-version"));
    EXPECT_EQ(listed["latestVersion"], c.listed_version) << c.reason;
    const std::string page = listed["downloadUrl"];
    EXPECT_TRUE(page.ends_with("/download")) << c.reason;
  }
}

// Switches one running service through the control endpoint instead of the start options. The bad
// platforms are tried after "installable" has answered a release for windows-x64, so their 400 is
// about the platform and not the mode.
TEST(VendorManagerRelease, ModeChangesAtRunTimeAndPlatformIsChecked) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  ASSERT_EQ(control(client, "release", {{"mode", "installable"}})->status, 200);
  EXPECT_EQ(body_of(client.Get("/api/manager/latest?platform=windows-x64"))["release"]["version"], "0.4.0");
  EXPECT_EQ(control(client, "release", {{"mode", "sometimes"}})->status, 400);

  struct Case {
    const char* query;
    const char* reason;
  };
  // %2F stands for a slash in a query, so the last case asks for the platform "../../etc".
  const Case refused[] = {
      {"", "no platform"},
      {"?platform=", "an empty platform"},
      {"?platform=..%2F..%2Fetc", "a platform that is not a plain key"},
  };
  for (const auto& c : refused) {
    const auto result = client.Get((std::string("/api/manager/latest") + c.query).c_str());
    EXPECT_EQ(result->status, 400) << c.reason;
    EXPECT_TRUE(body_of(result)["error"].is_string()) << c.reason;
  }
}

}  // namespace
}  // namespace vendor_test
