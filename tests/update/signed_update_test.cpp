// Release statements of manager installers: checked before the download,
// the installer then against them, and only a release newer than the running
// manager is handed over.

#include <gtest/gtest.h>

#include "commands/release/build_keys.hpp"
#include "lib/build_config.hpp"
#include "support/release_signing.hpp"
#include "update_fixture.hpp"

namespace brinmoor {
namespace {

using testing::ReleaseSigner;

// Both table tests walk rows of this type. An empty error also picks the branch: such a row must
// be accepted, while any other text must equal the returned message exactly.
struct UpdateCase {
  const char* reason;
  std::string version;  // of the statement
  ReleaseSigner signer;
  std::string kind;
  std::string error;  // empty: handed over
};

class SignedUpdate : public ::testing::Test {
 protected:
  testing::UpdateFixture fixture{testing::patterned_bytes(4096)};
  void SetUp() override { fixture.server.start(); }

  // The statement is built from the digest and size of the installer being served, so rows differ
  // only in version, kind and signer. Call it from a test body, once SetUp has started the server.
  UpdateRequest request(const UpdateCase& c) const {
    UpdateRequest made{fixture.url("/files/Setup.exe"), fixture.digest, "Setup.exe"};
    const Json call{{"expectedSha256", made.expected_sha256}};
    auto stated = testing::statement_for_call(call, fixture.installer.size(), c.version);
    // The kind is replaced before signing, so the signature covers it. Changed afterwards, the
    // plug-in row would carry a signature over different text and could not show a refusal for its
    // kind.
    stated.kind = c.kind;
    const Json signed_release = testing::signed_release(stated, c.signer);
    made.release = {signed_release["statement"].get<std::string>(),
                    signed_release["signature"].get<std::string>()};
    return made;
  }

  // Adds the build's release keys to the fixture's services. The last test uses the plain services
  // to stand for a build without keys.
  UpdateServices keyed_services() {
    auto services = fixture.services();
    services.release_keys = release::build_keys();
    return services;
  }
};

// Must stay above update_cases: objects at namespace scope in one file are initialised in order of
// definition, and the table builds its messages from this string.
const std::string running = config::version;

// The literals bracket the running version: 0.2.9 has to be older and 0.3.1 newer. Raising
// config::version to 0.3.1 would turn the recovery key row into a refusal.
const std::vector<UpdateCase> update_cases{
    {"a newer release signed by the demo signing key", "99.0.0", ReleaseSigner::demo_signing, "manager", ""},
    {"signed by the recovery key", "0.3.1", ReleaseSigner::demo_recovery, "manager", ""},
    {"the running version again: a replayed installer", running, ReleaseSigner::demo_signing, "manager",
     "update " + running + " is not newer than the running manager " + running},
    {"an older release", "0.2.9", ReleaseSigner::demo_signing, "manager",
     "update 0.2.9 is not newer than the running manager " + running},
    {"signed by a key the build does not name", "99.0.0", ReleaseSigner::foreign, "manager",
     "update is not signed by a Brinmoor Audio release key"},
    {"a plug-in package's statement", "99.0.0", ReleaseSigner::demo_signing, "plugin",
     "release statement does not match this update: it is for a plug-in package"},
};

TEST_F(SignedUpdate, InstallHandsOverOnlyANewerSignedRelease) {
  for (const UpdateCase& c : update_cases) {
    std::filesystem::remove_all(fixture.update_folder());
    // Refused rows set the flag themselves through try_set below, so it has to be cleared before
    // the next row runs.
    fixture.flag.clear();
    testing::RecordingSink sink;
    ProgressChannel progress(sink, 0);
    const auto done = install_manager_update(request(c), progress, keyed_services());
    if (c.error.empty()) {
      // The streamed error() is evaluated only if the expectation fails, so it is not read from a
      // result that holds a value.
      EXPECT_TRUE(done.has_value()) << c.reason << ": " << done.error();
      EXPECT_TRUE(std::filesystem::exists(fixture.update_folder() / "Setup.exe")) << c.reason;
      continue;
    }
    ASSERT_FALSE(done.has_value()) << c.reason;
    EXPECT_EQ(done.error(), c.error) << c.reason;
    EXPECT_FALSE(std::filesystem::exists(fixture.update_folder())) << c.reason << ": nothing is written";
    EXPECT_TRUE(fixture.flag.try_set()) << c.reason << ": the flag is cleared";
  }
  // The fixture lives through the whole loop, so the count adds up over six rows, two of which
  // have an empty error.
  EXPECT_EQ(fixture.hand_over().opened.size(), 2u) << "the two accepted releases only";
}

TEST_F(SignedUpdate, DownloadAndOpenRefusesTheSameReleases) {
  for (const UpdateCase& c : update_cases) {
    std::filesystem::remove_all(fixture.update_folder());
    testing::RecordingSink sink;
    ProgressChannel progress(sink, 0);
    const auto path = download_and_open_manager_update(request(c), progress, keyed_services());
    if (c.error.empty()) {
      EXPECT_TRUE(path.has_value()) << c.reason << ": " << path.error();
      continue;
    }
    ASSERT_FALSE(path.has_value()) << c.reason;
    EXPECT_EQ(path.error(), c.error) << c.reason;
    EXPECT_FALSE(std::filesystem::exists(fixture.update_folder())) << c.reason << ": nothing is written";
  }
}

// The request leaves out its release member. The refusal runs first because it expects no update
// folder, which an accepted download may create.
TEST_F(SignedUpdate, AnInstallerWithoutAStatementIsRefusedWithKeysAndTakenWithout) {
  const UpdateRequest unsigned_request{fixture.url("/files/Setup.exe"), fixture.digest, "Setup.exe"};
  testing::RecordingSink sink;
  ProgressChannel progress(sink, 0);
  const auto refused = download_and_open_manager_update(unsigned_request, progress, keyed_services());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "update is not signed: no release statement came with it");
  EXPECT_FALSE(std::filesystem::exists(fixture.update_folder()));

  const auto taken = download_and_open_manager_update(unsigned_request, progress, fixture.services());
  EXPECT_TRUE(taken.has_value()) << "a build that names no keys: " << taken.error();
}

}  // namespace
}  // namespace brinmoor
