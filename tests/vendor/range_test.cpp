// Downloads answer byte ranges against their validators, and the control
// endpoint can drop a download part-way, as a failing network would.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Downloads one package whole, then in parts or cut short, and compares what arrives with the
// whole copy. fetch_package supplies that copy with its validators, which the range test sends
// back in If-Range, while download only counts bytes and notes whether the transfer finished. Cuts
// and the range switch are state in the service, so the control test resets between its stages.
// path_of keeps a ticket URL from "/packages/" onwards.
std::string path_of(const std::string& url) { return url.substr(url.find("/packages/")); }

// The reference for the tests below: expected range bodies are cut from these bytes, and the
// validators are kept exactly as received, the quotes of the ETag included.
struct Package {
  std::string path;
  std::string bytes;
  std::string etag;
  std::string last_modified;
};

Package fetch_package(httplib::Client& client) {
  const Json ticket = request_download(client, "prd_cinder_saturator");
  const std::string path = path_of(ticket["url"]);
  const auto whole = client.Get(path.c_str());
  // Non-fatal checks, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a Package.
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->get_header_value("ETag"), "\"" + ticket["sha256"].get<std::string>() + "\"")
      << "a strong validator that names the content";
  EXPECT_TRUE(whole->get_header_value("Last-Modified").ends_with(" GMT"));
  EXPECT_EQ(whole->get_header_value("Content-Type"), "application/zip");
  return {path, whole->body, whole->get_header_value("ETag"), whole->get_header_value("Last-Modified")};
}

TEST(VendorRanges, AnswersOneRangeUnlessIfRangeNamesOtherContent) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Package package = fetch_package(client);
  const std::size_t size = package.bytes.size();
  // Nine tenths of the way in. For a package of 1000 bytes this is 900, so the request
  // "bytes=900-" must give "bytes 900-999/1000" and the last 100 bytes. The end position is
  // inclusive, hence size - 1 in the expected headers.
  const std::size_t n = size * 9 / 10;
  const std::string all = std::to_string(size);
  struct Case {
    httplib::Headers headers;
    int status;
    std::string content_range;
    std::string body;
    const char* reason;
  };
  // Positions count from zero with both ends included, so 10-19 is ten bytes, and "-5" means the
  // last five. A start equal to the size is the first position past the end, because the last byte
  // is at size - 1, and so it gets 416.
  for (const Case& c : {
           Case{{{"Range", "bytes=" + std::to_string(n) + "-"}},
                206,
                "bytes " + std::to_string(n) + "-" + std::to_string(size - 1) + "/" + all,
                package.bytes.substr(n),
                "the rest from byte N, as a resumed download asks"},
           Case{{{"Range", "bytes=10-19"}},
                206,
                "bytes 10-19/" + all,
                package.bytes.substr(10, 10),
                "a middle part"},
           Case{{{"Range", "bytes=-5"}},
                206,
                "bytes " + std::to_string(size - 5) + "-" + std::to_string(size - 1) + "/" + all,
                package.bytes.substr(size - 5),
                "the last bytes"},
           Case{{{"Range", "bytes=5-"}, {"If-Range", package.etag}},
                206,
                "bytes 5-" + std::to_string(size - 1) + "/" + all,
                package.bytes.substr(5),
                "If-Range with the ETag of this content"},
           Case{{{"Range", "bytes=5-"}, {"If-Range", package.last_modified}},
                206,
                "bytes 5-" + std::to_string(size - 1) + "/" + all,
                package.bytes.substr(5),
                "If-Range with its date"},
           Case{{{"Range", "bytes=5-"}, {"If-Range", "\"other-content\""}},
                200,
                "",
                package.bytes,
                "If-Range naming other content gets the whole file"},
           Case{{{"Range", "bytes=0-1,5-6"}}, 200, "", package.bytes, "several ranges get the whole file"},
           Case{{{"Range", "bytes=" + all + "-"}}, 416, "bytes */" + all, "", "a range past the end"},
       }) {
    const auto answer = client.Get(package.path.c_str(), c.headers);
    ASSERT_TRUE(answer) << c.reason;
    EXPECT_EQ(answer->status, c.status) << c.reason;
    // A missing header reads as an empty string, so the rows with status 200 also check that no
    // Content-Range is sent.
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.content_range) << c.reason;
    if (c.status != 416) {
      // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary content
      // of both bodies.
      EXPECT_TRUE(answer->body == c.body) << c.reason << ": " << answer->body.size() << " bytes";
      EXPECT_EQ(answer->get_header_value("Content-Type"), "application/zip") << c.reason;
    }
  }
}

// What one download delivered before it ended, and whether it ended early.
struct Received {
  std::size_t bytes = 0;
  bool complete = false;
};

// The callback counts the bytes and drops them. It has to return true, since false would cancel
// the transfer and look like a cut.
Received download(httplib::Client& client, const std::string& path, const httplib::Headers& headers = {}) {
  Received received;
  const auto result = client.Get(path.c_str(), headers, [&received](const char*, std::size_t length) {
    received.bytes += length;
    return true;
  });
  // The result is false when the transfer broke off, such as when fewer bytes came than were
  // announced. The status is not looked at, so an error answer received in full also counts as
  // complete.
  received.complete = static_cast<bool>(result);
  return received;
}

TEST(VendorRanges, ControlCutsDownloadsAndTurnsRangesOff) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Package package = fetch_package(client);

  ASSERT_EQ(control(client, "cut", {{"afterBytes", 1000}})->status, 200);
  // Reading the state does not use up the cut, and it shows that "every" is false when left out.
  EXPECT_EQ(body_of(client.Get("/__control/state"))["transferCut"],
            (Json{{"afterBytes", 1000}, {"every", false}}));
  const Received cut = download(client, package.path);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.bytes, 1000u);
  const Received next = download(client, package.path);
  EXPECT_TRUE(next.complete) << "a single cut is used up";
  EXPECT_EQ(next.bytes, package.bytes.size());

  ASSERT_EQ(control(client, "cut", {{"afterBytes", 700}, {"every", true}})->status, 200);
  // The ranged request starts at byte 100 and must still deliver 700 bytes, up to position 799.
  // Counting from the start of the file would give 600.
  for (const auto& headers : {httplib::Headers{}, httplib::Headers{{"Range", "bytes=100-"}}}) {
    const Received again = download(client, package.path, headers);
    EXPECT_FALSE(again.complete);
    EXPECT_EQ(again.bytes, 700u) << "counted in the body of each answer, ranges too";
  }
  // A cut with "every" is not used up by downloads, so it has to be cleared before the next stage.
  ASSERT_EQ(control(client, "reset")->status, 200);
  EXPECT_TRUE(download(client, package.path).complete) << "reset ends the cuts";

  ASSERT_EQ(control(client, "ranges", {{"enabled", false}})->status, 200);
  // With ranges off the Range header is ignored, and the validators disappear as well, so a client
  // has nothing to resume against.
  const auto plain = client.Get(package.path.c_str(), {{"Range", "bytes=5-"}});
  EXPECT_EQ(plain->status, 200) << "a server that cannot resume";
  EXPECT_TRUE(plain->body == package.bytes);
  for (const char* header : {"Accept-Ranges", "ETag", "Last-Modified"})
    EXPECT_FALSE(plain->has_header(header)) << header;
  ASSERT_EQ(control(client, "reset")->status, 200);
  EXPECT_EQ(client.Get(package.path.c_str(), {{"Range", "bytes=5-"}})->status, 206)
      << "reset offers ranges again";

  EXPECT_EQ(control(client, "cut", {{"afterBytes", -1}})->status, 400);
  // "every" must be a real boolean; the text "yes" is refused, not read as true.
  EXPECT_EQ(control(client, "cut", {{"afterBytes", 1}, {"every", "yes"}})->status, 400);
}

}  // namespace
}  // namespace vendor_test
