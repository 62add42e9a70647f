// A download that breaks off part-way asks for the rest with a range request
// against a real loopback server, where the server allows it, and starts
// over or fails where it does not.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "commands/http/download.hpp"
#include "commands/install/install_pipeline.hpp"
#include "support/loopback_server.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"

namespace brinmoor::http {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;

// What one request asked for.
struct Asked {
  // Both fields are empty when the request carried no such header, so a first request records two
  // empty strings.
  std::string range;
  std::string if_range;
};

// How the server behaves; each test sets what it needs.
struct Behaviour {
  // Accept-Ranges is announced on this flag alone, so a server can promise ranges here and still
  // ignore them through honours_ranges.
  bool accepts_ranges = true;
  std::vector<std::string> etags{"\"v1\""};  // per request; the last one stays
  // An empty date sends no Last-Modified header.
  std::string last_modified;
  bool honours_ranges = true;  // false: every answer is the whole file with 200
  int cuts = 0;                // answers to cut short; -1 for every one
  std::size_t cut_after = 0;   // body bytes of an answer before its connection drops
  std::string content_range;   // replaces the true Content-Range of a 206
};

// Cuts the first `cuts` answers (-1: all) after `after` body bytes, with
// what `change` alters on top.
Behaviour cutting(int cuts, std::size_t after, const std::function<void(Behaviour&)>& change = {}) {
  // The defaults describe a server that resumes willingly, so a test states only what differs from
  // that.
  Behaviour behaviour;
  behaviour.cuts = cuts;
  behaviour.cut_after = after;
  // Calling an empty std::function throws, so the default argument has to be tested before the
  // call.
  if (change) change(behaviour);
  return behaviour;
}

// The server's handler runs on another thread than the test. What both touch, behaviour and asked,
// is read and written under mutex. The body never changes after construction and needs no lock.
class ResumeTest : public ::testing::Test {
 protected:
  // 1048581 bytes: sixteen 64 KiB pieces and five bytes more, so the last write is a short one.
  // Random content makes a piece that is repeated, lost or shifted show up in the comparison.
  const std::string body = testing::random_bytes((1 << 20) + 5);
  const std::string digest = testing::sha256_hex(body);
  // Integer division gives 943722, which leaves 104859 bytes for the resumed request. Members are
  // initialised in the order they are declared, so body has to stand above this line.
  const std::size_t ninety_percent = body.size() * 9 / 10;
  Behaviour behaviour;
  std::mutex mutex;
  std::vector<Asked> asked;

  // The last data member, and so the first destroyed: the handler captures this and uses the
  // members above.
  testing::LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
      // httplib answers Range headers by itself, without If-Range; this
      // server answers them as the test says.
      const_cast<httplib::Request&>(request).ranges.clear();
      std::size_t index = 0;
      Behaviour now;
      {
        // One lock covers recording the request, taking its number and copying the behaviour, so
        // the rest of the handler works on a consistent copy and holds no lock while it sends.
        std::lock_guard lock(mutex);
        asked.push_back({request.get_header_value("Range"), request.get_header_value("If-Range")});
        index = asked.size() - 1;
        now = behaviour;
      }
      // With two tags, request 0 gets the first and request 1 and later ones the second. The list
      // must hold at least one entry; a server without an ETag is described by one empty string.
      const std::string etag = now.etags[std::min(index, now.etags.size() - 1)];
      if (now.accepts_ranges) response.set_header("Accept-Ranges", "bytes");
      if (!etag.empty()) response.set_header("ETag", etag);
      if (!now.last_modified.empty()) response.set_header("Last-Modified", now.last_modified);
      const std::string range = request.get_header_value("Range");
      const std::string if_range = request.get_header_value("If-Range");
      std::size_t start = 0;
      // A range is granted when there is no If-Range or when it equals the tag or date of this
      // very answer. Otherwise start stays 0 and the whole body goes out with 200.
      if (now.honours_ranges && range.starts_with("bytes=") &&
          (if_range.empty() || if_range == etag || if_range == now.last_modified)) {
        // stoull stops at the dash, so "bytes=943722-" gives 943722. Only this open-ended form is
        // understood; an end after the dash would be ignored.
        start = std::stoull(range.substr(6));
        response.status = 206;
        // For start 943722 the true header is "bytes 943722-1048580/1048581": the last position is
        // inclusive, hence the size minus one. A replacement alters only the header, and the bytes
        // sent still begin at start.
        response.set_header("Content-Range", now.content_range.empty()
                                                 ? "bytes " + std::to_string(start) + "-" +
                                                       std::to_string(body.size() - 1) + "/" +
                                                       std::to_string(body.size())
                                                 : now.content_range);
      }
      const bool cut = now.cuts < 0 || static_cast<int>(index) < now.cuts;
      // end is a position in body, while cut_after counts from the start of this answer. A second
      // answer starting at 100000 with cut_after 100000 therefore ends at 200000.
      const std::size_t end = cut ? std::min(body.size(), start + now.cut_after) : body.size();
      // The announced length is the full remainder even for a cut answer. That is how the client
      // can tell that the transfer broke off and how many bytes it still lacks.
      response.set_content_provider(
          body.size() - start, "application/octet-stream",
          [this, start, end](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // offset counts within this answer, so start is added to find the place in body.
            const std::size_t at = start + offset;
            // Returning false drops the connection. An uncut answer does not get here, because
            // httplib stops asking once the announced length is written.
            if (at >= end) return false;
            // Limiting the piece to end makes the cut fall on the exact byte the tests expect in
            // the next Range header.
            const std::size_t piece = std::min<std::size_t>(64 * 1024, end - at);
            return sink.write(body.data() + at, piece);
          });
    });
  }};

  struct Fetched {
    std::expected<platform::ByteBuffer, std::string> result;
    std::vector<Json> messages;
    std::vector<Asked> asked;
  };

  // Serves from now on as `next` says, counting requests afresh.
  void serve(const Behaviour& next) {
    // Clearing asked also restarts the request index, so cuts and etags apply from the next
    // request on.
    std::lock_guard lock(mutex);
    behaviour = next;
    asked.clear();
  }

  // Runs one download and returns its result, its progress messages and the requests the server
  // saw as copies, which a later serve() does not disturb.
  Fetched fetch() {
    DownloadLimits limits;
    // A short pause keeps the case with three resumes quick.
    limits.resume_pause = std::chrono::milliseconds(10);
    RecordingSink sink;
    std::expected<platform::ByteBuffer, std::string> result;
    {
      // The channel's scope ends before the sink's messages are read.
      ProgressChannel channel(sink, 1);
      result =
          download_verified(server.url("/file"), digest, channel, install::plugin_download_messages, limits);
    }
    std::lock_guard lock(mutex);
    return {std::move(result), sink.messages(), asked};
  }

  // The result must hold a value: callers assert that first, since using the bytes of a failed
  // result is undefined.
  static bool holds(const Fetched& fetched, const std::string& bytes) {
    const auto held = fetched.result->bytes();
    return std::string_view(reinterpret_cast<const char*>(held.data()), held.size()) == bytes;
  }

  // The received counts in the order they were reported.
  static std::vector<std::uint64_t> counts(const Fetched& fetched) {
    std::vector<std::uint64_t> received;
    // at() throws on a message without received_bytes, so every message of these downloads has to
    // carry the count.
    for (const Json& message : fetched.messages) received.push_back(message.at("received_bytes"));
    return received;
  }
};

TEST_F(ResumeTest, ACutAtNinetyPercentIsResumedFromThatByteWithItsValidator) {
  struct Case {
    std::vector<std::string> etags;
    std::string last_modified;
    std::string if_range;
    const char* reason;
  };
  const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
  for (const Case& c : {
           Case{{"\"v1\""}, date, "\"v1\"", "a strong ETag is the validator, before the date"},
           Case{{""}, date, date, "without an ETag, the date"},
           Case{{"W/\"v1\""}, date, date, "a weak ETag is no validator for bytes"},
       }) {
    // Only the first answer is cut, so the second request gets all the rest.
    serve(cutting(1, ninety_percent, [&c](Behaviour& b) {
      b.etags = c.etags;
      b.last_modified = c.last_modified;
    }));
    const Fetched fetched = fetch();
    ASSERT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
    EXPECT_TRUE(holds(fetched, body)) << c.reason;
    ASSERT_EQ(fetched.asked.size(), 2u) << c.reason << ": one extra request";
    EXPECT_EQ(fetched.asked[0].range, "") << c.reason;
    EXPECT_EQ(fetched.asked[1].range, "bytes=" + std::to_string(ninety_percent) + "-") << c.reason;
    EXPECT_EQ(fetched.asked[1].if_range, c.if_range) << c.reason;
    const auto received = counts(fetched);
    // Equal neighbours count as sorted, so a count may be reported twice.
    EXPECT_TRUE(std::ranges::is_sorted(received)) << c.reason << ": progress never goes back";
    // The final count is the whole 1048581 bytes, not the 104859 of the second answer.
    EXPECT_EQ(received.back(), body.size()) << c.reason;
    EXPECT_EQ(fetched.messages.back().at("percent"), 100.0) << c.reason;
  }
}

// A 200 to a range request is the whole content again (the server ignores
// ranges, or the content changed and If-Range said so): the download starts
// over, and its progress goes back to 0 once.
TEST_F(ResumeTest, AWholeAnswerToARangeRequestStartsOver) {
  struct Case {
    Behaviour behaviour;
    const char* reason;
  };
  for (const Case& c : {
           // The server still sends Accept-Ranges and a strong ETag here, so the client does try
           // to resume.
           Case{cutting(1, ninety_percent, [](Behaviour& b) { b.honours_ranges = false; }),
                "the server ignores Range"},
           Case{cutting(1, ninety_percent,
                        [](Behaviour& b) {
                          // The second request sends If-Range "v1" while its answer carries "v2",
                          // so the server falls back to 200.
                          b.etags = {"\"v1\"", "\"v2\""};
                        }),
                "the validator changed between the requests"},
       }) {
    serve(c.behaviour);
    const Fetched fetched = fetch();
    ASSERT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
    EXPECT_TRUE(holds(fetched, body)) << c.reason << ": nothing of the first answer is left over";
    ASSERT_EQ(fetched.asked.size(), 2u) << c.reason;
    EXPECT_EQ(fetched.asked[1].range, "bytes=" + std::to_string(ninety_percent) + "-") << c.reason;
    const auto received = counts(fetched);
    // The first zero splits the counts into two runs that must each rise. A second fall back to 0
    // would leave the later run unsorted.
    const auto restart = std::ranges::find(received, 0u);
    ASSERT_NE(restart, received.end()) << c.reason << ": progress goes back to 0";
    EXPECT_TRUE(std::is_sorted(received.begin(), restart)) << c.reason;
    EXPECT_TRUE(std::is_sorted(restart, received.end())) << c.reason;
    EXPECT_EQ(received.back(), body.size()) << c.reason;
  }
}

TEST_F(ResumeTest, FailsAsBeforeWhenItCannotResumeOrTheRetriesAreUsedUp) {
  const std::size_t cut = 100'000;
  // After one answer of 100000 bytes 948581 are missing, after four 648581. The error counts
  // against the whole file, not against the last answer.
  const auto remaining = [&](std::size_t requests) {
    return "failed to read download chunk: transfer closed with " +
           std::to_string(body.size() - requests * cut) + " bytes remaining to read";
  };
  struct Case {
    Behaviour behaviour;
    std::string error;
    // Includes the first request, so 1 means that no resume was tried.
    std::size_t requests;
    const char* reason;
  };
  for (const Case& c : {
           Case{cutting(-1, cut), remaining(4), 4, "cut every time: three resumes, then today's error"},
           Case{cutting(1, cut, [](Behaviour& b) { b.accepts_ranges = false; }), remaining(1), 1,
                "no Accept-Ranges"},
           Case{cutting(1, cut, [](Behaviour& b) { b.etags = {""}; }), remaining(1), 1,
                "no validator at all"},
           Case{cutting(1, cut, [](Behaviour& b) { b.etags = {"W/\"v1\""}; }), remaining(1), 1,
                "only a weak ETag"},
           Case{cutting(1, cut,
                        [&](Behaviour& b) { b.content_range = "bytes 0-99/" + std::to_string(body.size()); }),
                "failed to read download chunk: the resumed response does not continue at byte 100000 "
                "(Content-Range: bytes 0-99/" +
                    std::to_string(body.size()) + ")",
                2, "a 206 that does not start where the body stopped"},
           Case{cutting(1, cut,
                        [&](Behaviour& b) {
                          // The start is right, but the range ends at 199999 instead of 1048580,
                          // so accepting it would leave the file incomplete.
                          b.content_range = "bytes 100000-199999/" + std::to_string(body.size());
                        }),
                "failed to read download chunk: the resumed response does not continue at byte 100000 "
                "(Content-Range: bytes 100000-199999/" +
                    std::to_string(body.size()) + ")",
                2, "a 206 that stops short of the end"},
       }) {
    serve(c.behaviour);
    const Fetched fetched = fetch();
    ASSERT_FALSE(fetched.result.has_value()) << c.reason;
    EXPECT_EQ(fetched.result.error(), c.error) << c.reason;
    // For the two wrong Content-Range cases this also shows that a refused 206 is final: no third
    // request follows, although three resumes are allowed elsewhere.
    EXPECT_EQ(fetched.asked.size(), c.requests) << c.reason;
    EXPECT_TRUE(std::ranges::is_sorted(counts(fetched))) << c.reason << ": progress never goes back";
  }
}

// Through the whole command: the saved package is the server's file byte for
// byte, and a resumed answer that does not fit leaves nothing behind.
TEST_F(ResumeTest, TheInstallCommandSavesTheResumedPackageAndNothingWhenItFails) {
  testing::TempDir scratch;
  // Points the temporary, program and settings folders into scratch, so the command works on
  // nothing outside it.
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path cache = scratch / "tmp/brinmoor-manager/downloads";
  // Both runs use the same arguments, so only the server's behaviour decides between refusal and
  // success.
  const Json args = testing::with_signed_release(Json{{"url", server.url("/file")},
                                                      {"expectedSha256", digest},
                                                      {"filename", "big-1.0.0-windows-x64.bin"},
                                                      {"pluginSlug", "big"},
                                                      {"onProgress", "__CHANNEL__:5"}},
                                                 body.size());

  // The first answer stops at byte 524290, and the second claims to hold bytes 0 to 9.
  serve(cutting(1, body.size() / 2,
                [&](Behaviour& b) { b.content_range = "bytes 0-9/" + std::to_string(body.size()); }));
  const auto refused = testing::run_command("download_and_install_plugin", args);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().starts_with("failed to read download chunk: the resumed response does not continue"))
      << refused.error();
  // Even the downloads folder is absent, not just the package.
  EXPECT_FALSE(fs::exists(cache)) << "nothing written";

  // Starts the request count again, so the two requests of the refused run do not count below.
  serve(cutting(1, ninety_percent));
  const auto installed = testing::run_command("download_and_install_plugin", args);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(installed->at("mode"), "downloaded");
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of binary data.
  EXPECT_TRUE(testing::read_file(cache / "big/big-1.0.0-windows-x64.bin") == body) << "byte-identical";
  std::lock_guard lock(mutex);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].range, "bytes=" + std::to_string(ninety_percent) + "-");
}

}  // namespace
}  // namespace brinmoor::http
