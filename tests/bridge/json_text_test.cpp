// What the host sends out is valid UTF-8 whatever bytes its texts hold: the
// serialiser of bridge replies, channel messages and the runner's lines, and
// the mending of plain text, replace each invalid part with U+FFFD alike.

#include <gtest/gtest.h>

#include "lib/json.hpp"
#include "lib/utf8.hpp"

namespace brinmoor {
namespace {

constexpr const char* fffd = "\xEF\xBF\xBD";

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string mended;
    const char* reason;
  };
  const std::string r = fffd;
  for (const Case& c : {
           Case{"Am\xE9liorations", "Am" + r + "liorations", "a Latin-1 byte before an ASCII letter"},
           Case{"caf\xE9", "caf" + r, "a Latin-1 byte at the end"},
           Case{"a\x80z", "a" + r + "z", "a lone continuation byte"},
           Case{"\xBF\xBF", r + r, "two continuation bytes: one replacement each"},
           Case{"\xE2\x82z", r + "z", "a three-byte sequence cut short: one replacement for its start"},
           Case{"\xF0\x9F\x8E", r, "a four-byte sequence cut short at the end of the text"},
           Case{"\xC0\xAF", r + r, "an overlong '/': C0 never starts a sequence"},
           Case{"\xE0\x80\xAF", r + r + r, "an overlong three-byte form"},
           Case{"\xED\xA0\x80", r + r + r, "a surrogate half"},
           Case{"\xF4\x90\x80\x80", r + r + r + r, "above U+10FFFF"},
           Case{"\xFF\xFE", r + r, "bytes that never occur in UTF-8"},
           Case{"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x9B", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x9B",
                "valid two-, three- and four-byte characters are kept"},
       }) {
    EXPECT_EQ(to_valid_utf8(c.bytes), c.mended) << c.reason;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.mended) << c.reason;
    EXPECT_EQ(json_text(Json(c.bytes)), "\"" + c.mended + "\"") << c.reason;
    EXPECT_EQ(json_text(Json{{c.bytes, 1}}), "{\"" + c.mended + "\":1}") << c.reason << ": as a key";
  }
}

// An error reply whose text quotes what a server sent: only the bad byte
// changes.
TEST(JsonText, AnErrorReplyQuotingARawByteIsSentWithTheRestUnchanged) {
  const Json reply{{"ok", false},
                   {"error",
                    "failed to parse version response: [json.exception.parse_error.101] last read: "
                    "'\"Am\xE9'"}};
  EXPECT_EQ(json_text(reply), std::string(R"({"ok":false,"error":"failed to parse version response: )") +
                                  R"([json.exception.parse_error.101] last read: '\"Am)" + fffd + R"('"})");
}

}  // namespace
}  // namespace brinmoor
