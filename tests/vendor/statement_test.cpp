// What the demo service signs: every package and manager release it hands
// out carries a statement signed with the demo signing key, and the
// "statements" control serves the statements the manager must refuse.
#include <gtest/gtest.h>

#include <string>

#include "commands/release/release_statement.hpp"
#include "commands/release/signing.hpp"
#include "service_fixture.hpp"

namespace vendor_test {
namespace {

namespace release = brinmoor::release;

// The demo keys' public halves (resources/release-keys/).
constexpr std::string_view demo_signing_key = "9jxmpP9AGur7mFpplG7Cpv24ZWhAqmN6RSIC+XqtEog=";
// Tried on each signed ticket in the mode test, where it may match only in the "foreign" case.
constexpr std::string_view foreign_key = "BEnm4haO9jwLDEFHRSCTQ3cOJcs/DXq0XO2IhhJshJU=";

// Checks the signature over the exact statement text against one key. A key or signature that
// cannot be decoded counts as not signed, and the order of the && keeps both from being
// dereferenced when empty. The answer has to contain both members.
bool signed_by(const Json& answer, std::string_view base64_key) {
  const auto key = release::read_public_key(base64_key);
  const auto signature = release::decode_base64(answer["signature"].get<std::string>());
  return key && signature &&
         release::signed_by_one_of(*signature, answer["statement"].get<std::string>(), std::span(&*key, 1));
}

// Follows one package and one manager release from the answer to the signed text. Version and
// digest are compared with the answer that carried the statement, so the two cannot drift apart,
// and the package size is compared with the bytes really downloaded.
TEST(VendorStatements, PackagesAndManagerReleasesAreSignedWithTheDemoKey) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Json ticket = request_download(client, "prd_granite_chorus_beta");
  ASSERT_TRUE(signed_by(ticket, demo_signing_key)) << ticket;
  const auto package = release::read_statement(ticket["statement"].get<std::string>());
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->kind, "plugin");
  // The statement names the product in another form than the request: "prd_granite_chorus_beta"
  // was asked for, "granite-chorus-beta" is stated.
  EXPECT_EQ(package->product, "granite-chorus-beta");
  EXPECT_EQ(package->platform, "windows-x64");
  EXPECT_EQ(package->version, ticket["version"].get<std::string>());
  EXPECT_EQ(package->sha256, ticket["sha256"].get<std::string>());
  const std::string url = ticket["url"];
  EXPECT_EQ(package->size, client.Get(url.substr(url.find('/', 7)).c_str())->body.size());

  ASSERT_EQ(control(client, "release", {{"mode", "installable"}})->status, 200);
  const Json latest = body_of(client.Get("/api/manager/latest?platform=windows-x64"))["release"];
  ASSERT_TRUE(signed_by(latest, demo_signing_key)) << latest;
  const auto installer = release::read_statement(latest["statement"].get<std::string>());
  ASSERT_TRUE(installer) << installer.error();
  EXPECT_EQ(installer->kind, "manager");
  EXPECT_EQ(installer->product, "manager");
  EXPECT_EQ(installer->version, "0.4.0");
  EXPECT_EQ(installer->sha256, latest["sha256"].get<std::string>());

  // The same running service is switched again, so the missing statement is due to the mode alone.
  ASSERT_EQ(control(client, "release", {{"mode", "nodigest"}})->status, 200);
  const Json offered = body_of(client.Get("/api/manager/latest?platform=windows-x64"))["release"];
  EXPECT_FALSE(offered.contains("statement")) << "a release without digest is not installed, so not signed";
}

// Goes through the modes on one service and asks for a new ticket after each switch. The columns
// are separate because the checks fail separately: in "wrong" the digest fits but neither key
// verifies, in "mismatch" the demo key verifies but the digest is that of other bytes. Checking
// only one of the two would let one of these cases through.
TEST(VendorStatements, TheControlServesEachStatementTheManagerRefuses) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    const char* mode;
    bool present;
    bool by_demo_key;
    bool by_foreign_key;
    bool states_the_package;
    const char* reason;
  };
  for (const Case& c : {
           Case{"missing", false, false, false, false, "no statement, as from a service that does not sign"},
           Case{"wrong", true, false, false, true, "a signature of another text"},
           Case{"foreign", true, false, true, true, "signed by a key no build names"},
           Case{"mismatch", true, true, false, false, "signed, but for other bytes"},
           Case{"signed", true, true, false, true, "back to the demo key"},
       }) {
    ASSERT_EQ(control(client, "statements", {{"mode", c.mode}})->status, 200) << c.reason;
    EXPECT_EQ(body_of(client.Get("/__control/state"))["statements"], c.mode) << c.reason;
    const Json ticket = request_download(client, "prd_aurora_reverb");
    // ASSERT, because the lines after the skip read both members and need them to be there.
    ASSERT_EQ(ticket.contains("statement"), c.present) << c.reason;
    ASSERT_EQ(ticket.contains("signature"), c.present) << c.reason;
    if (!c.present) continue;
    EXPECT_EQ(signed_by(ticket, demo_signing_key), c.by_demo_key) << c.reason;
    EXPECT_EQ(signed_by(ticket, foreign_key), c.by_foreign_key) << c.reason;
    // Reading a statement does not depend on its signature: it has to succeed in the "wrong" and
    // "foreign" cases too.
    const auto stated = release::read_statement(ticket["statement"].get<std::string>());
    ASSERT_TRUE(stated) << c.reason;
    // Compares two truth values: in "mismatch" the digests have to differ, and equal ones would
    // fail the test.
    EXPECT_EQ(stated->sha256 == ticket["sha256"].get<std::string>(), c.states_the_package) << c.reason;
  }
  EXPECT_EQ(control(client, "statements", {{"mode", "sometimes"}})->status, 400);
  // The loop ended on "signed", so another mode is set first. Otherwise the last check would pass
  // even if reset left the mode alone.
  ASSERT_EQ(control(client, "statements", {{"mode", "foreign"}})->status, 200);
  ASSERT_EQ(control(client, "reset")->status, 200);
  EXPECT_EQ(body_of(client.Get("/__control/state"))["statements"], "signed") << "reset signs again";
}

}  // namespace
}  // namespace vendor_test
