// Support messages: checked, stored as JSON lines, spam dropped silently.
#include <gtest/gtest.h>

#include <fstream>

#include "manager_releases.hpp"
#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Builds a complete message and applies the changes to it, so a case names only what is special
// about it. {"subject", nullptr} removes the subject, {"subject", ""} sends an empty one, and a
// new name such as "company" is added. A member that is JSON null can therefore not be sent with
// this helper.
Json message(std::initializer_list<std::pair<const char*, Json>> changes) {
  Json body{{"category", "beta_feedback"},
            {"subject", "Chorus clicks"},
            {"message", "Clicks when the rate changes.\nAt 44.1 kHz only."},
            {"email", "demo@brinmoor.example"},
            {"appVersion", vendor::kRunningManagerVersion},
            {"platform", "windows-x64"}};
  for (const auto& [name, value] : changes) {
    if (value.is_null()) {
      body.erase(name);
    } else {
      body[name] = value;
    }
  }
  return body;
}

// Reads the file the service writes in its data folder. If the file does not exist the result is
// empty, which is what a test expects when nothing was stored.
std::vector<Json> stored_lines(const std::filesystem::path& data) {
  std::vector<Json> lines;
  std::ifstream in(data / "support-messages.jsonl");
  // A line that is not JSON becomes a discarded value instead of an exception, so it still counts
  // in the size checks.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// Sends every case to one service and counts the stored lines after each answer. The status is not
// enough to tell what happened: a filled "company" field gets 200 like a good message but adds no
// line. Three of the cases are stored, so the file ends with 3 lines.
TEST(VendorSupport, StoresValidMessagesAndRefusesIncompleteOnes) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  struct Case {
    Json body;
    int status;
    bool stored;
    const char* reason;
  };
  const Case cases[] = {
      {message({}), 200, true, "a complete message"},
      {message({{"appVersion", nullptr}}), 200, true, "appVersion is left out while the version is unknown"},
      {message({{"company", "Acme Backlinks"}}), 200, false,
       "a filled hidden field marks a robot: answered, dropped"},
      {message({{"company", ""}}), 200, true, "an empty hidden field is a person"},
      {message({{"subject", "   "}}), 400, false, "a blank subject"},
      {message({{"message", ""}}), 400, false, "an empty message"},
      {message({{"subject", nullptr}}), 400, false, "no subject at all"},
      {message({{"category", "complaint"}}), 400, false, "a topic the form does not offer"},
      {message({{"subject", std::string(151, 's')}}), 400, false, "a subject longer than the field allows"},
      {message({{"message", std::string(5001, 'm')}}), 400, false, "a message longer than the field allows"},
      {message({{"email", 7}}), 400, false, "an address that is not text"},
      {message({{"platform", nullptr}}), 400, false, "no platform"},
  };
  std::size_t expected_lines = 0;
  for (const auto& c : cases) {
    const auto result = post_json(client, "/api/support", c.body);
    ASSERT_TRUE(result) << c.reason;
    EXPECT_EQ(result->status, c.status) << c.reason;
    if (c.status != 200) {
      EXPECT_TRUE(body_of(result)["error"].is_string()) << c.reason;
    }
    if (c.stored) ++expected_lines;
    const auto lines = stored_lines(data.path());
    // The file is read straight after the answer, so the service has to write the line before it
    // replies. ASSERT stops here because one wrong count would make all later cases fail as well,
    // and because back() below needs at least one line.
    ASSERT_EQ(lines.size(), expected_lines) << c.reason;
    if (c.stored) {
      EXPECT_EQ(lines.back()["subject"], c.body["subject"]) << c.reason;
    }
  }

  const Json received = body_of(client.Get("/__control/support"))["messages"];
  EXPECT_EQ(received.size(), expected_lines) << "the control endpoint lists what was stored";
}

// A line break and a tab count as blank just like spaces. The message itself is filled in, yet the
// answer is the one text that names both fields.
TEST(VendorSupport, BlankSubjectAnswersTheTextTheFormShows) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const auto result = post_json(client, "/api/support", message({{"subject", "\n\t "}}));
  EXPECT_EQ(result->status, 400);
  EXPECT_EQ(body_of(result)["error"], "Please add a subject and a message.");
}

// Posts the same message with a valid token, with none and with a made-up one, and expects the
// lines in that order. Only the first names an account; for the other two the member is null.
TEST(VendorSupport, StoredLineNamesTheSignedInAccountAndKeepsTheText) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  ASSERT_EQ(post_json(client, "/api/support", message({}), bearer(tokens.access))->status, 200);
  ASSERT_EQ(post_json(client, "/api/support", message({}))->status, 200)
      << "anonymous messages are accepted too";
  ASSERT_EQ(post_json(client, "/api/support", message({}), bearer("bat_stale"))->status, 200)
      << "a stale token does not lose the message";

  const auto lines = stored_lines(data.path());
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0]["account"], "demo@brinmoor.example");
  EXPECT_TRUE(lines[1]["account"].is_null());
  EXPECT_TRUE(lines[2]["account"].is_null());
  // The text contains a line break. It has to be escaped in the file, or this message would take
  // up two lines and the count of 3 above would be wrong.
  EXPECT_EQ(lines[0]["message"], "Clicks when the rate changes.\nAt 44.1 kHz only.");
  EXPECT_EQ(lines[0]["category"], "beta_feedback");
  EXPECT_TRUE(lines[0]["receivedAt"].is_string());
}

// "PK\x05\x06" and 18 zero bytes: the smallest ZIP archive, one with no entries.
const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
// The same 22 bytes in base64; change both constants together, as one is sent and the other is
// compared with the stored file.
const std::string empty_zip_base64 = "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==";

// Follows an attachment to the two places it ends up in: the message line describes the file, and
// the decoded bytes are in a file of their own.
TEST(VendorSupport, StoresAnAttachedDiagnosticsFileBesideTheMessageLine) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const auto result =
      post_json(client, "/api/support",
                message({{"diagnostics", Json{{"fileName", "brinmoor-diagnostics-20261217-235901.zip"},
                                              {"contentBase64", empty_zip_base64}}}}));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;

  const auto lines = stored_lines(data.path());
  ASSERT_EQ(lines.size(), 1U);
  const Json stored = lines[0]["diagnostics"];
  EXPECT_EQ(stored["fileName"], "brinmoor-diagnostics-20261217-235901.zip");
  // The size is that of the decoded file, 22 bytes, not of the longer base64 text.
  EXPECT_EQ(stored["size"], empty_zip.size());
  EXPECT_EQ(stored.dump().find(empty_zip_base64), std::string::npos) << "the line holds no content";
  // storedAs is a path relative to the data folder. The file is opened as binary so that no
  // platform changes its bytes while reading.
  std::ifstream file(data.path() / stored["storedAs"].get<std::string>(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, empty_zip);
  // The control endpoint has to show the same description as the line, here for the first and only
  // message.
  EXPECT_EQ(body_of(client.Get("/__control/support"))["messages"][0]["diagnostics"], stored);
}

// Each message is complete except for its diagnostics, so the 400 can only be about that member.
// The cases go from the wrong type over the name to the content.
TEST(VendorSupport, RefusesADiagnosticsMemberThatIsNoZipFile) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const struct {
    Json diagnostics;
    const char* reason;
  } cases[] = {
      {"UEsFBg==", "a bare text instead of an object"},
      {Json{{"fileName", "d.zip"}}, "no content"},
      {Json{{"fileName", "../d.zip"}, {"contentBase64", empty_zip_base64}},
       "a name leading out of the folder"},
      {Json{{"fileName", "d.exe"}, {"contentBase64", empty_zip_base64}}, "not a .zip name"},
      {Json{{"fileName", "d.zip"}, {"contentBase64", "not base64!"}}, "content that is not base64"},
      {Json{{"fileName", "d.zip"}, {"contentBase64", "aGVsbG8="}}, "content that is no ZIP archive"},
  };
  for (const auto& c : cases) {
    const auto result = post_json(client, "/api/support", message({{"diagnostics", c.diagnostics}}));
    ASSERT_TRUE(result) << c.reason;
    EXPECT_EQ(result->status, 400) << c.reason;
    // Only the start of the text is fixed: it has to name the member at fault, while the rest may
    // differ from case to case.
    EXPECT_TRUE(body_of(result)["error"].get<std::string>().starts_with("'diagnostics' ")) << c.reason;
  }
  // A refused attachment leaves nothing behind, neither a message line nor even the empty folder,
  // so the checks have to come before the first write.
  EXPECT_TRUE(stored_lines(data.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(data.path() / "support-attachments"));
}

}  // namespace
}  // namespace vendor_test
