// What the diagnostics file's redaction takes out, and what it must leave for
// support to read.

#include "commands/diagnostics/redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinmoor::diagnostics {
namespace {

const std::vector<std::string> session{"bat_4f1c9e0a77d2", "brt_0b9d33e1a5c8", "demo@brinmoor.example"};

struct Row {
  const char* reason;
  std::string text;
  std::string expected;
};

TEST(Redaction, TakesOutEachKindOfSecret) {
  const std::vector<Row> rows{
      {"the session's access token, anywhere in a line", "retry with bat_4f1c9e0a77d2 failed",
       "retry with [redacted] failed"},
      {"a known token percent-encoded in an address, as a query would carry it",
       "GET /x?u=demo%40brinmoor.example&k=1", "GET /x?u=[redacted]&k=1"},
      {"the credentials of an Authorization header, whatever the token",
       "Authorization: Bearer eyZZ.some-other.token", "Authorization: Bearer [redacted]"},
      {"Basic credentials", "proxy said basic ZGVtbzpwdw==", "proxy said basic [redacted]"},
      {"a JSON member named like a token", R"({"refreshToken": "brt_elsewhere", "expiresIn": 600})",
       R"({"refreshToken": "[redacted]", "expiresIn": 600})"},
      {"a password member, the address beside it",
       R"({"email":"someone@studio.example","password":"hunter2"})",
       R"({"email":"[e-mail address]","password":"[redacted]"})"},
      {"a query parameter", "https://cdn.example/p.zip?access_token=abc123&Signature=zz9%2B",
       "https://cdn.example/p.zip?access_token=[redacted]&Signature=[redacted]"},
      {"a parameter in plain text after a colon", "login failed, password: hunter2 (retry)",
       "login failed, password: [redacted] (retry)"},
      {"a JSON Web Token without a name in front",
       "saw eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl today", "saw [redacted] today"},
      {"an unknown address, the full stop after it kept", "sent by Someone.Else+tag@mail.studio.example.",
       "sent by [e-mail address]."},
      {"an address written with %40", "to=jo%40example.org&x=1", "to=[e-mail address]&x=1"},
      {"an escaped quote inside a secret value", R"({"sessionId":"a\"b","n":1})",
       R"({"sessionId":"[redacted]","n":1})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(redact(row.text, session), row.expected) << row.reason;
  }
}

TEST(Redaction, LeavesWhatSupportNeedsToRead) {
  const std::vector<Row> rows{
      {"digests, versions and paths",
       R"({"sha256":"9f86d081884c7d65","version":"1.4.2","install_paths":["C:\\VST3\\A.vst3"]})",
       R"({"sha256":"9f86d081884c7d65","version":"1.4.2","install_paths":["C:\\VST3\\A.vst3"]})"},
      {"a secret member that holds nothing", R"({"accessToken": null, "refreshToken": ""})",
       R"({"accessToken": null, "refreshToken": ""})"},
      {"the word token in a sentence", "the token was refreshed", "the token was refreshed"},
      {"an at sign that starts no address", "Preset @2x and user@localhost", "Preset @2x and user@localhost"},
      {"a known secret shorter than four characters is not looked for", "abc abcd", "abc abcd"},
  };
  const std::vector<std::string> with_short{"abc"};
  for (const auto& row : rows) {
    EXPECT_EQ(redact(row.text, with_short), row.expected) << row.reason;
  }
}

TEST(Redaction, ALongerKnownSecretIsTakenOutWholeWhenItHoldsAShorterOne) {
  const std::vector<std::string> nested{"brt_0b9d", "brt_0b9d33e1a5c8"};
  EXPECT_EQ(redact("old brt_0b9d33e1a5c8 end", nested), "old [redacted] end");
}

}  // namespace
}  // namespace brinmoor::diagnostics
