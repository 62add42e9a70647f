// The brinmoor:// responder over real Brotli-compressed files, as the build
// embeds them.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "window/core/scheme_responder.hpp"

namespace brinmoor {
namespace {

// Compresses in one call into a buffer of the worst-case size and returns only the bytes written.
// The check is an EXPECT because ASSERT macros return without a value, which a function with a
// result cannot do.
std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes into the encoder as the room available and comes back as the length of the stream.
  std::size_t size = out.size();
  EXPECT_EQ(
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()),
      BROTLI_TRUE);
  // Without this cut the unused tail of the buffer would be embedded as part of the compressed
  // file.
  out.resize(size);
  return out;
}

// Keeps the compressed bytes together with the table made from them. The same index in both
// vectors means the same file, so a test that changes a body has to set the table entry again.
struct Embedded {
  std::vector<std::vector<unsigned char>> bodies;
  std::vector<EmbeddedFile> files;
  Embedded(std::initializer_list<std::pair<std::string_view, std::string_view>> named) {
    // Reserved up front so that no push_back below moves the bodies already named in the table.
    bodies.reserve(named.size());
    for (const auto& [name, text] : named) {
      bodies.push_back(compress(text));
      files.push_back(EmbeddedFile{name, bodies.back()});
    }
  }
};

TEST(SchemeResponder, ServesKnownPathsAndTheEntryPageForEveryOtherWithTheFullHeaderSet) {
  const Embedded embedded{{"index.html", "<html>entry</html>"}, {"app.js", "run()"}, {"app.css", "b{}"}};
  const auto files = UiFiles::load(embedded.files);
  // Stops the test here on failure, since the loop dereferences the result.
  ASSERT_TRUE(files) << files.error();
  const std::string csp = content_security_policy("http://127.0.0.1:8787");
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
    const char* reason;
  };
  // A path that matches no embedded name gets index.html with status 200, not an error. The type
  // follows the file served, not the path asked for: /APP.JS matches nothing, so it comes back as
  // text/html.
  for (const Case& c : {
           Case{"/index.html", "<html>entry</html>", "text/html", "the entry page by name"},
           Case{"/app.js", "run()", "text/javascript", "a script"},
           Case{"/app.css", "b{}", "text/css", "a style sheet"},
           Case{"/", "<html>entry</html>", "text/html", "the root"},
           Case{"", "<html>entry</html>", "text/html", "an address without a path"},
           Case{"/library/installed", "<html>entry</html>", "text/html",
                "an interface route reloads the page"},
           Case{"/APP.JS", "<html>entry</html>", "text/html", "names are exact"},
           Case{"/../app.js", "<html>entry</html>", "text/html", "no climbing out: only exact names"},
       }) {
    const SchemeResponse response = respond_to_scheme_request(*files, csp, c.path);
    EXPECT_EQ(response.file.body, c.body) << c.reason;
    EXPECT_EQ(response.status, 200) << c.reason;
    EXPECT_EQ(response.reason, "OK") << c.reason;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Compares the whole list in order, so an added, missing or moved header fails as well as a
    // wrong value.
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", std::string(c.type)},
                                         {"Content-Security-Policy", csp},
                                         {"X-Content-Type-Options", "nosniff"}}))
        << c.reason;
  }
}

// The whole policy is compared as one string, so any change to a directive shows up here. The
// service address appears in connect-src alone.
TEST(SchemeResponder, ThePolicyAllowsOwnFilesAndConnectionsToTheServiceOnly) {
  EXPECT_EQ(
      content_security_policy("https://api.vendor.test"),
      "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self' data:; img-src 'self' "
      "data:; connect-src https://api.vendor.test; base-uri 'none'; form-action 'none'; frame-src 'none'; "
      "frame-ancestors 'none'; object-src 'none'");
}

TEST(SchemeResponder, ReadsThePathOfAFullAddress) {
  struct Case {
    std::string_view address;
    std::string_view path;
  };
  // The path ends at the first question mark or hash, whichever comes first: in /a/b#x?y the hash
  // cuts, leaving /a/b. An address with no slash after the host gives an empty path, which the
  // responder answers with the entry page.
  for (const Case& c : {
           Case{"brinmoor://localhost/app.js", "/app.js"},
           Case{"brinmoor://localhost/app.js?v=2#top", "/app.js"},
           Case{"brinmoor://localhost/a/b#x?y", "/a/b"},
           Case{"brinmoor://localhost", ""},
           Case{"brinmoor://localhost?x=1", ""},
           Case{"/app.js?v=1", "/app.js"},
       }) {
    EXPECT_EQ(address_path(c.address), c.path) << c.address;
  }
}

TEST(UiFilesLoad, RefusesABuildWithoutAnEntryPageOrWithDamagedBytes) {
  const Embedded no_entry{{"app.js", "run()"}};
  const auto missing = UiFiles::load(no_entry.files);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the entry page is not embedded");

  Embedded damaged{{"index.html", "<html>entry</html>"}};
  // Half of a Brotli stream has no end marker, so the decoder cannot finish it.
  damaged.bodies[0].resize(damaged.bodies[0].size() / 2);
  // Shortening the body does not update the table entry, so it is set again to carry the new
  // length.
  damaged.files[0].compressed = damaged.bodies[0];
  EXPECT_FALSE(UiFiles::load(damaged.files));
}

}  // namespace
}  // namespace brinmoor
