// Fetching into memory against a real loopback server: statuses, redirects,
// progress, digests, limits and transport failures.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "commands/http/download.hpp"
#include "commands/install/install_pipeline.hpp"
#include "support/loopback_server.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"

namespace brinmoor::http {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::RecordingSink;

// 64 MiB is far more than the socket buffers between client and server are expected to hold, so a
// client that hangs up early stops the server well before the last piece.
constexpr std::size_t big_body_size = 64 << 20;
// Above the signed 32-bit maximum of 2,147,483,647 and below 2^32, so it still fits an unsigned
// 32-bit size. The default memory cap has to lie above it, because the test that uses it expects a
// cut transfer and not a refusal for size.
constexpr std::size_t lying_length = 3'900'000'000;

// What one call of fetch() gave: the buffer or the error text, and the progress messages in the
// order the sink lists them.
struct Fetched {
  std::expected<platform::ByteBuffer, std::string> result;
  std::vector<Json> messages;
  // Dereferences the result without a check, so it may be called only once has_value() is known to
  // be true; on an error the behaviour is undefined.
  std::string body() const {
    const auto bytes = result->bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// Member order matters here. The bodies come before the digests computed from them, and the server
// comes last: its handlers reach the bodies, the gate, the mutex and the headers through this, so
// it has to be destroyed before them.
class DownloadTest : public ::testing::Test {
 protected:
  // Handlers of the stalling routes may still be waiting on the gate when a test ends. Opening it
  // here, before the members are destroyed, lets them return at once instead of holding up the
  // server's shutdown for up to ten seconds.
  void TearDown() override { gate.open(); }

  // Runs one download from the fixture's server with a sink of its own, so the messages of one
  // call never mix with those of another. The path is appended to the server's address; a test
  // that needs a foreign URL has to call download_verified itself.
  Fetched fetch(const std::string& path, const std::string& digest, const DownloadLimits& limits = {}) {
    RecordingSink sink;
    std::expected<platform::ByteBuffer, std::string> result;
    {
      // The inner scope ends the channel before sink.messages() is read below, so the list is
      // taken when nothing can send through the channel any more.
      ProgressChannel channel(sink, 1);
      result =
          download_verified(server.url(path), digest, channel, install::plugin_download_messages, limits);
    }
    return {std::move(result), sink.messages()};
  }

  // 1 MiB plus 5 bytes, 1,048,581 in all: the 5 extra bytes keep it from being a multiple of 256
  // KiB, so a download always ends with a partial chunk.
  const std::string body = testing::random_bytes((1 << 20) + 5);
  const std::string digest = testing::sha256_hex(body);
  const std::string empty_digest = testing::sha256_hex("");
  const std::string large_body = testing::random_bytes(9 << 20, 3);
  Gate gate;
  // Atomic because the server's thread stores it while the test's thread resets and reads it. It
  // holds the end offset of the last piece the socket accepted on a /status route.
  std::atomic<std::size_t> refused_body_written = 0;
  // Guards request_headers, which the /file handler writes on a server thread and a test reads on
  // its own.
  std::mutex headers_mutex;
  httplib::Headers request_headers;

  LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(headers_mutex);
        request_headers = request.headers;
      }
      response.set_content(body, "application/octet-stream");
    });
    routes.Get("/chunked", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
            // offset counts the bytes already sent, so the pieces follow one another: ten of
            // 100,000 bytes and a last one of 48,581.
            const std::size_t piece = std::min<std::size_t>(100'000, body.size() - offset);
            sink.write(body.data() + offset, piece);
            // A chunked response has no length to end it; without done() the provider would be
            // called again and the client would never see the end of the body.
            if (offset + piece == body.size()) sink.done();
            return true;
          });
    });
    routes.Get("/chunked-large", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
            // 9 MiB is 9,437,184 bytes: 31 pieces of 300,000 and a last one of 137,184.
            const std::size_t piece = std::min<std::size_t>(300'000, large_body.size() - offset);
            sink.write(large_body.data() + offset, piece);
            if (offset + piece == large_body.size()) sink.done();
            return true;
          });
    });
    routes.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/octet-stream");
    });
    routes.Get("/no-content",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    // Answers with whatever status the path names, and with a Location only if the query gives
    // one. /status/302?location=/file is therefore a redirect, while /status/301 is a redirect
    // status that leads nowhere.
    routes.Get(R"(/status/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      if (request.has_param("location")) response.set_header("Location", request.get_param_value("location"));
      response.set_content_provider(big_body_size, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // 64 MiB is exactly 1,024 pieces of 65,536 bytes, so a full
                                      // piece can be written each time without running past the
                                      // announced length.
                                      const std::string piece(1 << 16, 'x');
                                      // A failed write means the client has closed the connection.
                                      // Returning false ends the response, and
                                      // refused_body_written keeps the offset of the last piece
                                      // that went through.
                                      if (!sink.write(piece.data(), piece.size())) return false;
                                      refused_body_written = offset + piece.size();
                                      return true;
                                    });
    });
    routes.Get(R"(/redirect/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int code = std::stoi(request.matches[1]);
      const int hops_left = std::stoi(request.matches[2]);
      // The second number is how many redirects the client meets in all: /redirect/302/3 leads to
      // /redirect/302/2, then /redirect/302/1, then /file, which is three. Numbers of 1 and below
      // go straight to /file.
      response.set_redirect(hops_left <= 1
                                ? "/file"
                                : "/redirect/" + std::to_string(code) + "/" + std::to_string(hops_left - 1),
                            code);
    });
    routes.Get("/cut-short", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      // Announces the whole body, sends 500 bytes and gives up.
                                      // Returning false closes the connection, so the client is
                                      // left 1,048,081 bytes short.
                                      sink.write(body.data(), 500);
                                      return false;
                                    });
    });
    routes.Get("/stall-in-body", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(body.size(), "application/octet-stream",
                                    [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      // The 100 bytes go out first so that the client has the head
                                      // and part of the body before the silence starts; a timeout
                                      // then counts as a failed read, not as a failed request.
                                      sink.write(body.data(), 100);
                                      gate.wait(std::chrono::seconds(10));
                                      return false;
                                    });
    });
    routes.Get("/lying-length", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(lying_length, "application/octet-stream",
                                    [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(body.data(), 10);
                                      // Keeps the connection open for two seconds after the ten
                                      // bytes, so that the memory sampler has time to see what the
                                      // client does with the announced length. The test does not
                                      // open the gate while the download runs.
                                      gate.wait(std::chrono::seconds(2));
                                      return false;
                                    });
    });
    routes.Get("/stall-before-head", [this](const httplib::Request&, httplib::Response& response) {
      // The response is sent only once the handler returns, so while this waits the client
      // receives nothing, not even a status line.
      gate.wait(std::chrono::seconds(10));
      response.set_content(body, "application/octet-stream");
    });
    routes.Get("/trickle", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(10, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // One byte every two seconds: the ten bytes would need about
                                      // twenty seconds if the client let them all come.
                                      gate.wait(std::chrono::seconds(2));
                                      return sink.write(body.data() + offset, 1);
                                    });
    });
    routes.Get("/steady", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // 4 bytes every 100 ms are about 40 bytes a second, so the
                                      // 100 bytes take 25 pieces and about two and a half seconds.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      return sink.write(body.data() + offset, 4);
                                    });
    });
    routes.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(40, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // 4 bytes every 100 ms: the 40 bytes take about a second,
                                      // over three times the 300 ms stall limit they are tested
                                      // with, while no single gap comes near it.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      sink.write(body.data() + offset, 4);
                                      return true;
                                    });
    });
  }};
};

// Each case asks for a /status route with a 64 MiB body behind it. The error must carry the code
// and its phrase, no progress may be sent, and the server must have been cut off before it had
// written everything.
TEST_F(DownloadTest, RefusesStatusesOutside2xxWithTheReasonPhraseAndReadsNoBody) {
  struct Case {
    std::string path;
    std::string error;
    const char* reason;
  };
  const std::string prefix = "download request returned status ";
  for (const Case& c : {
           Case{"/status/404", prefix + "404 Not Found", "the common refusal"},
           Case{"/status/300?location=/file", prefix + "300 Multiple Choices",
                "300 is not a redirect to follow, even with a Location"},
           Case{"/status/304?location=/file", prefix + "304 Not Modified", "304 is never followed"},
           Case{"/status/301", prefix + "301 Moved Permanently",
                "a redirect without a Location is the answer"},
           Case{"/status/500", prefix + "500 Internal Server Error", "a server error"},
           Case{"/status/599", prefix + "599 <unknown status code>", "a code without a standard phrase"},
       }) {
    // The counter is shared by all cases, so what the previous one left has to be cleared before
    // the next request.
    refused_body_written = 0;
    const Fetched fetched = fetch(c.path, digest);
    ASSERT_FALSE(fetched.result.has_value()) << c.reason;
    EXPECT_EQ(fetched.result.error(), c.error) << c.reason;
    EXPECT_TRUE(fetched.messages.empty()) << c.reason << ": no body byte is reported";
    // The counter reaches big_body_size only when the socket takes the 1,024th piece, so any lower
    // value shows that the client hung up before that.
    EXPECT_LT(refused_body_written.load(), big_body_size) << c.reason << ": the body was not read to its end";
  }
}

// A case without an error must end with the content of /file. The digest passed is that of this
// content, so bytes kept from a redirect response along the way would fail the check as well.
TEST_F(DownloadTest, FollowsUpToTenStandardRedirectsOverHttpOnly) {
  struct Case {
    std::string path;
    std::optional<std::string> error;
    const char* reason;
  };
  for (const Case& c : {
           Case{"/redirect/302/1", std::nullopt, "a 302 to a 200 is followed"},
           Case{"/redirect/301/1", std::nullopt, "301 is followed"},
           Case{"/redirect/303/1", std::nullopt, "303 is followed"},
           Case{"/redirect/307/1", std::nullopt, "307 is followed"},
           Case{"/redirect/308/1", std::nullopt, "308 is followed"},
           Case{"/redirect/302/10", std::nullopt, "ten redirects are allowed"},
           Case{"/redirect/302/11", "download request failed: Maximum (10) redirects followed",
                "the eleventh is refused"},
           // The HTTP library's own words for a refused scheme differ between its
           // builds (here with every protocol, on Windows with HTTP and HTTPS only);
           // the download's own part of the message is the same.
           Case{"/status/302?location=ftp://127.0.0.1/package.zip",
                "download request failed: ", "a redirect may only lead to http or https"},
           Case{"/status/302?location=file:///etc/passwd", "download request failed: ",
                "never to a local file (read, it would fail the digest instead)"},
       }) {
    const Fetched fetched = fetch(c.path, digest);
    if (c.error) {
      ASSERT_FALSE(fetched.result.has_value()) << c.reason;
      // An expected error ending in a colon and a blank is only a prefix; the others are compared
      // as a whole.
      if (c.error->ends_with(": ")) {  // the download's own part, before the library's words
        EXPECT_TRUE(fetched.result.error().starts_with(*c.error))
            << c.reason << ": " << fetched.result.error();
      } else {
        EXPECT_EQ(fetched.result.error(), *c.error) << c.reason;
      }
      EXPECT_TRUE(fetched.messages.empty()) << c.reason;
    } else {
      ASSERT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
      EXPECT_EQ(fetched.body(), body) << c.reason << ": only the final body is kept";
    }
  }
}

// The scheme or the malformed URL itself is refused here, unlike the redirect cases, where a first
// request to the server succeeds. download_verified is called directly because fetch() would put
// the server's address in front.
TEST_F(DownloadTest, RefusesUrlsThatAreNotHttpBeforeAnyRequest) {
  struct Case {
    std::string url;
    std::string error;
    const char* reason;
  };
  for (const Case& c : {
           Case{"file:///etc/passwd",
                "download request failed: Protocol \"file\" not supported or disabled in libcurl",
                "a local file is not a download"},
           Case{"ftp://127.0.0.1/package.zip",
                "download request failed: Protocol \"ftp\" not supported or disabled in libcurl",
                "ftp is not offered"},
           Case{"http://", "download request failed: URL using bad/illegal format or missing URL",
                "a URL without a host"},
       }) {
    RecordingSink sink;
    ProgressChannel channel(sink, 1);
    const auto result = download_verified(c.url, digest, channel, install::plugin_download_messages);
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
  }
}

TEST_F(DownloadTest, SendsOnlyAcceptAsItsOwnHeaderAndNoUserAgent) {
  ASSERT_TRUE(fetch("/file", digest).result.has_value());
  // The /file handler filled the map on a server thread; the lock is held over all the reads
  // below.
  std::lock_guard lock(headers_mutex);
  // Headers is a multimap, so a name sent twice would count as 2; exactly 1 rules out a duplicate.
  EXPECT_EQ(request_headers.count("Accept"), 1u);
  EXPECT_EQ(request_headers.find("Accept")->second, "*/*");
  EXPECT_EQ(request_headers.count("User-Agent"), 0u);
  EXPECT_EQ(request_headers.count("Authorization"), 0u);
  EXPECT_EQ(request_headers.count("Cookie"), 0u);
}

// The progress contract: a message per gathered chunk of at least 256 KiB, or
// for less once 100 ms have passed since the previous one (the rest at the
// end); received counts rising strictly, the percent exact and unrounded, the
// last one at 100 when a length was announced.
TEST_F(DownloadTest, ReportsProgressPerChunkWithAndWithoutAnAnnouncedLength) {
  struct Case {
    std::string path;
    bool announced;
    const char* reason;
  };
  for (const Case& c : {
           Case{"/file", true, "Content-Length announced"},
           Case{"/chunked", false, "chunked, no length"},
       }) {
    // The time is measured around the whole fetch, because the limit on the number of messages
    // below depends on how long the download took.
    const auto started = std::chrono::steady_clock::now();
    const Fetched fetched = fetch(c.path, digest);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
    EXPECT_EQ(fetched.body(), body) << c.reason;
    // With 256 KiB chunks the body makes 4 full ones and 5 bytes over, so even a fast run sends
    // more than one message. The upper limit grows with time: a run of 230 ms allows 4 + 2 + 1 =
    // 7.
    ASSERT_GE(fetched.messages.size(), 2u) << c.reason;
    // Full chunks, messages spaced by the interval, and the rest at the end.
    EXPECT_LE(fetched.messages.size(),
              body.size() / progress_chunk_size + static_cast<std::size_t>(elapsed / progress_interval) + 1)
        << c.reason;
    std::uint64_t previous = 0;
    for (const Json& message : fetched.messages) {
      ASSERT_EQ(message.size(), 3u) << c.reason;
      EXPECT_EQ(message.begin().key(), "percent") << c.reason << ": fields in their order";
      const auto received = message.at("received_bytes").get<std::uint64_t>();
      EXPECT_GT(received, previous) << c.reason;
      previous = received;
      if (c.announced) {
        EXPECT_EQ(message.at("total_bytes"), body.size()) << c.reason;
        // The doubles are compared exactly, so the expected value has to be computed in the same
        // order, division before multiplication; another order could differ in the last bit.
        EXPECT_EQ(message.at("percent").get<double>(),
                  static_cast<double>(received) / static_cast<double>(body.size()) * 100.0)
            << c.reason;
      } else {
        // Without an announced length both fields are still present, as null, so the message keeps
        // its three fields.
        EXPECT_TRUE(message.at("total_bytes").is_null()) << c.reason;
        EXPECT_TRUE(message.at("percent").is_null()) << c.reason;
      }
    }
    EXPECT_EQ(previous, body.size()) << c.reason << ": the last message counts every byte";
    if (c.announced) {
      // Exact equality holds here: a count divided by itself is 1.0, and times 100 that is 100.0.
      EXPECT_EQ(fetched.messages.back().at("percent").get<double>(), 100.0) << c.reason;
    }
  }
}

// Opens a gate at the first progress message.
class FirstMessageSink : public RecordingSink {
 public:
  void message(std::uint64_t channel, std::uint64_t index, const Json& payload) override {
    // The message is recorded before the gate opens, so a thread that wakes from first already
    // finds it in messages().
    RecordingSink::message(channel, index, payload);
    first.open();
  }
  Gate first;
};

// On a slow link a small package, far below a chunk, still moves: what has
// trickled in is reported once 100 ms have passed since the last message,
// while the rest is still coming, and never more often than that.
TEST(DownloadProgress, ReportsAPackageThatTricklesInWhileItArrives) {
  // Ten pieces of 4,096 bytes make a package of 40,960, less than a sixth of a 256 KiB chunk. Only
  // the time rule can therefore cause a message before the end.
  constexpr std::size_t piece = 4 * 1024;
  const std::string package = testing::random_bytes(10 * piece, 5);
  FirstMessageSink sink;
  std::atomic<bool> reported_before_the_last_piece = false;
  // Declared after the package, the sink and the flag, which its handlers hold by reference, so
  // that it is destroyed before them.
  LoopbackServer server([&](httplib::Server& routes) {
    routes.Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(package.size(), "application/octet-stream",
                                    [&](std::size_t offset, std::size_t, httplib::DataSink& out) {
                                      // True for the first nine pieces, at offsets 0 to 32,768.
                                      // Each comes after 120 ms, a little more than the 100 ms
                                      // interval, so a piece can be reported without waiting for
                                      // the next one.
                                      if (offset + piece < package.size()) {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(120));
                                      } else {
                                        // The last piece, at offset 36,864, is held back until a
                                        // message has been seen. If progress came only at the end,
                                        // this wait would run out after ten seconds and the flag
                                        // would stay false.
                                        sink.first.wait(std::chrono::seconds(10));
                                        reported_before_the_last_piece = !sink.messages().empty();
                                      }
                                      return out.write(package.data() + offset, piece);
                                    });
    });
  });

  const auto started = std::chrono::steady_clock::now();
  std::expected<platform::ByteBuffer, std::string> result;
  {
    ProgressChannel channel(sink, 1);
    result = download_verified(server.url("/trickle"), testing::sha256_hex(package), channel,
                               install::plugin_download_messages);
  }
  // Taken after the channel is gone, so it covers every message. A run of 1,150 ms allows at most
  // 11 + 1 = 12 of them in the check below.
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(reported_before_the_last_piece) << "no progress while the package was arriving";
  const std::vector<Json> messages = sink.messages();
  EXPECT_GE(messages.size(), 3u) << "a bar that moves several times";
  // None is a full chunk: each message but the last waited for the interval.
  EXPECT_LE(messages.size(), static_cast<std::size_t>(elapsed / progress_interval) + 1)
      << "messages closer than the interval";
  std::uint64_t previous = 0;
  for (const Json& message : messages) {
    const auto received = message.at("received_bytes").get<std::uint64_t>();
    EXPECT_GT(received, previous);
    previous = received;
  }
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().at("received_bytes"), package.size());
  EXPECT_EQ(messages.back().at("percent").get<double>(), 100.0);
}

// Without a length the buffer grows several times while the digest is being
// computed behind the writer.
TEST_F(DownloadTest, VerifiesABodyThatGrowsTheBufferWhileItIsHashed) {
  // The two checks cover different faults: the digest shows that the hashing read the right bytes,
  // the comparison in the end that the growing buffer kept them.
  const Fetched fetched = fetch("/chunked-large", testing::sha256_hex(large_body));
  ASSERT_TRUE(fetched.result.has_value()) << fetched.result.error();
  EXPECT_EQ(fetched.body(), large_body);
}

TEST_F(DownloadTest, VerifiesBodiesWithoutContentAndSendsNoProgressForThem) {
  for (const char* path : {"/empty", "/no-content"}) {
    // /empty answers 200 with a body of zero bytes, while 204 allows no body at all; both have to
    // end in an empty buffer that passes the digest of nothing.
    const Fetched fetched = fetch(path, empty_digest);
    ASSERT_TRUE(fetched.result.has_value()) << path << ": " << fetched.result.error();
    EXPECT_EQ(fetched.result->size(), 0u) << path;
    EXPECT_TRUE(fetched.messages.empty()) << path;
    EXPECT_EQ(fetch(path, digest).result.error(), "file integrity check failed (SHA-256 mismatch)")
        << path << ": the digest of zero bytes is checked like any other";
  }
}

TEST_F(DownloadTest, ComparesDigestsIgnoringCaseButNothingElse) {
  std::string upper = digest;
  // toupper is undefined for a negative char, hence the cast to unsigned char first. The digits 0
  // to 9 pass through unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    bool matches;
    const char* reason;
  };
  for (const Case& c : {
           // A SHA-256 digest in hex has 64 digits, so the case cut to 63 is a true prefix of the
           // right one: a comparison over the shorter length alone would accept it.
           Case{digest, true, "the published digest"},
           Case{upper, true, "upper case matches"},
           Case{digest + " ", false, "a trailing blank is not trimmed"},
           Case{digest + "\n", false, "a line end is not trimmed"},
           Case{" " + digest, false, "a leading blank is not trimmed"},
           Case{"", false, "an empty digest is not refused up front, it fails after the download"},
           Case{digest.substr(0, 63), false, "one digit short"},
           Case{testing::sha256_hex("other"), false, "another package's digest"},
       }) {
    const Fetched fetched = fetch("/file", c.expected);
    EXPECT_EQ(fetched.result.has_value(), c.matches) << c.reason;
    if (!c.matches) {
      EXPECT_EQ(fetched.result.error(), "file integrity check failed (SHA-256 mismatch)") << c.reason;
      ASSERT_FALSE(fetched.messages.empty()) << c.reason;
      // The wrong digest is noticed only after the last byte, so progress runs to the full size
      // before the error comes.
      EXPECT_EQ(fetched.messages.back().at("received_bytes"), body.size())
          << c.reason << ": the whole package was downloaded first";
    }
  }
}

TEST_F(DownloadTest, FailsBodiesThatEndEarlyOrStallButNeverSlowOnes) {
  DownloadLimits limits;
  // Short enough to keep the test quick, yet three times the 100 ms between the pieces of /slow,
  // which has to pass.
  limits.stall_timeout = std::chrono::milliseconds(300);
  struct Case {
    std::string path;
    std::optional<std::string> error;
    const char* reason;
  };
  for (const Case& c : {
           // The opening words tell how far the download got: once the head has come, a failure is
           // one of reading a chunk; before it, as with /stall-before-head, the request itself
           // failed.
           Case{"/cut-short",
                "failed to read download chunk: transfer closed with " + std::to_string(body.size() - 500) +
                    " bytes remaining to read",
                "the connection closes before Content-Length bytes"},
           Case{"/stall-in-body", "failed to read download chunk: no data received for 300 milliseconds",
                "the body stops arriving"},
           Case{"/stall-before-head", "download request failed: no data received for 300 milliseconds",
                "the server never answers"},
           Case{"/slow", std::nullopt, "a byte every 25 ms is slow but moving"},
       }) {
    const auto started = std::chrono::steady_clock::now();
    // /slow sends only the first 40 bytes of body, so its digest is taken over those. The failing
    // cases never reach the comparison.
    const Fetched fetched = fetch(c.path, c.error ? digest : testing::sha256_hex(body.substr(0, 40)), limits);
    if (c.error) {
      ASSERT_FALSE(fetched.result.has_value()) << c.reason;
      EXPECT_EQ(fetched.result.error(), *c.error) << c.reason;
      // The stalling handlers would wait up to ten seconds. Ending within five shows that the
      // client gave up by itself and did not wait for the server to close.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.reason;
    } else {
      EXPECT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
    }
  }
}

// A byte every two seconds never trips the no-data limit; the low-speed
// limit ends it, while a slow link that keeps moving passes.
TEST_F(DownloadTest, FailsABodyThatTricklesBelowTheLowSpeedLimit) {
  DownloadLimits limits;
  // Longer than the two seconds between the bytes of /trickle, so the no-data limit cannot fire
  // first and hide the one under test.
  limits.stall_timeout = std::chrono::seconds(5);
  // Together with the window below this asks for 5 bytes a second: /trickle brings one byte every
  // two seconds and falls under it, /steady brings about 40 and stays above.
  limits.slow_bytes = 5;
  limits.slow_window = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  // The digest is the right one for the ten bytes, so the speed is the only thing that can fail
  // this download.
  const Fetched trickled = fetch("/trickle", testing::sha256_hex(body.substr(0, 10)), limits);
  ASSERT_FALSE(trickled.result.has_value());
  EXPECT_EQ(trickled.result.error(),
            "failed to read download chunk: fewer than 5 bytes received in 1 second");
  // The whole body would need about twenty seconds, so ending within ten means that it was cut off
  // on the way.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const Fetched steady = fetch("/steady", testing::sha256_hex(body.substr(0, 100)), limits);
  EXPECT_TRUE(steady.result.has_value())
      << "40 bytes a second over more than one window: " << steady.result.error();
}

TEST_F(DownloadTest, RefusesBodiesLargerThanTheMemoryCapNamingIt) {
  struct Case {
    std::string path;
    std::size_t cap;
    std::optional<std::string> error;
    const char* reason;
  };
  const std::string size = std::to_string(body.size());
  for (const Case& c : {
           // A length equal to the cap still fits. /chunked shows the edge too: its first three
           // pieces make exactly 300,000 bytes, and only data from the fourth goes over.
           Case{"/file", 1000,
                "download request failed: announced length of " + size +
                    " bytes exceeds the in-memory download limit of 1000 bytes",
                "refused from the announced length, before any memory is taken"},
           Case{"/chunked", 300'000,
                "download request failed: body exceeds the in-memory download limit of 300000 bytes",
                "a body without a length that grows past the cap"},
           Case{"/file", body.size(), std::nullopt, "exactly the cap fits"},
       }) {
    DownloadLimits limits;
    limits.memory_cap = c.cap;
    const Fetched fetched = fetch(c.path, digest, limits);
    if (c.error) {
      ASSERT_FALSE(fetched.result.has_value()) << c.reason;
      EXPECT_EQ(fetched.result.error(), *c.error) << c.reason;
    } else {
      EXPECT_TRUE(fetched.result.has_value()) << c.reason << ": " << fetched.result.error();
    }
  }
}

// Room for an announced length may be reserved, but memory is taken only for
// bytes that have come: a server that announces gigabytes and sends ten bytes
// gets about ten bytes of it.
TEST_F(DownloadTest, TakesMemoryOnlyForBytesThatArriveWhateverLengthIsAnnounced) {
  const std::uint64_t before = testing::resident_memory_bytes();
  std::atomic<bool> finished = false;
  // Not atomic: while the sampler runs nothing else touches it, and the test reads it only after
  // the join. Starting at before keeps the difference below from wrapping under zero.
  std::uint64_t peak = before;
  std::thread sampler([&] {
    while (!finished) {
      peak = std::max(peak, testing::resident_memory_bytes());
      // A sample every 10 ms against the two seconds the server keeps the connection open gives up
      // to about 200 chances to catch the peak.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const Fetched fetched = fetch("/lying-length", digest);
  // Has to be set before the join, or the sampler's loop would never end. The join in turn comes
  // before the first assertion, because a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the program.
  finished = true;
  sampler.join();

  ASSERT_FALSE(fetched.result.has_value());
  EXPECT_EQ(fetched.result.error(), "failed to read download chunk: transfer closed with " +
                                        std::to_string(lying_length - 10) + " bytes remaining to read");
  // The 64 MiB leave room for the ordinary growth of the process and its threads, yet are under a
  // fiftieth of the 3.9 GB announced, so touching the whole reservation could not pass.
  EXPECT_LT(peak - before, std::uint64_t{64} << 20)
      << "resident memory grew by " << (peak - before) / 1024 << " KiB for 10 bytes received";
}

TEST_F(DownloadTest, ReportsAConnectionThatIsRefusedAsARequestFailure) {
  std::string url;
  {
    // The server lives only long enough to give a port that was free. Once it is destroyed nothing
    // listens there, and a connection to the address is refused.
    LoopbackServer gone([](httplib::Server&) {});
    url = gone.url("/file");
  }
  RecordingSink sink;
  ProgressChannel channel(sink, 1);
  const auto result = download_verified(url, digest, channel, install::plugin_download_messages);
  ASSERT_FALSE(result.has_value());
  // Only the start is compared, because the port differs from run to run and the library's words
  // go on after it.
  EXPECT_TRUE(result.error().starts_with("download request failed: Failed to connect to 127.0.0.1 port "))
      << result.error();
}

TEST_F(DownloadTest, UsesTheCallersOwnMessages) {
  // Each text stands for one kind of failure, and the four cases below bring about one kind each,
  // in another order.
  const DownloadMessages update_messages{
      .request_failed = "update download request failed",
      .returned_status = "update download returned status",
      .chunk_failed = "failed to read update chunk",
      .integrity_failed = "update integrity check failed (SHA-256 mismatch)",
  };
  DownloadLimits limits;
  limits.stall_timeout = std::chrono::milliseconds(300);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : {
           Case{"/status/404", "update download returned status 404 Not Found"},
           Case{"/redirect/302/11", "update download request failed: Maximum (10) redirects followed"},
           Case{"/stall-in-body", "failed to read update chunk: no data received for 300 milliseconds"},
           Case{"/file?wrong", "update integrity check failed (SHA-256 mismatch)"},
       }) {
    RecordingSink sink;
    ProgressChannel channel(sink, 1);
    // "0" cannot equal a digest of 64 digits, so /file?wrong, which the server answers like /file,
    // gets as far as the integrity check and fails there. The other cases end earlier, whatever
    // the digest.
    const auto result = download_verified(server.url(c.path), "0", channel, update_messages, limits);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
}

// The server side needs httplib's OpenSSL support, which the Windows build
// has not; there the refusal is checked against a native TLS server
// (tests/windows/invoke_under_wine.sh).
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TEST(DownloadOverTls, RefusesAServerWhoseCertificateNoBuiltInRootVouchesFor) {
  testing::TempDir scratch;
  const std::string key = (scratch / "key.pem").string();
  const std::string certificate = (scratch / "certificate.pem").string();
  const auto made = testing::run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                          certificate, "-subj", "/CN=127.0.0.1", "-days", "1", "-addext",
                                          "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.exit_code, 0);
  httplib::SSLServer server(certificate.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("package", "application/octet-stream");
  });
  // Binding comes before the thread starts, so the port is known here; letting the system choose
  // it avoids a clash with other programs.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listening([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  RecordingSink sink;
  ProgressChannel channel(sink, 1);
  // The address and the digest are both right, so without the certificate check this download
  // would succeed.
  const auto result =
      download_verified("https://127.0.0.1:" + std::to_string(port) + "/file", testing::sha256_hex("package"),
                        channel, install::plugin_download_messages);
  // Stopping and joining come before the assertions: a failed ASSERT returns at once, and the
  // thread would then be destroyed while still joinable, which ends the whole program.
  server.stop();
  listening.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "download request failed: SSL certificate problem: self-signed certificate");
}
#endif

}  // namespace
}  // namespace brinmoor::http
