// The packages: what the manager downloads must match the published digest
// and unpack into VST3 bundles it can place.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "service_fixture.hpp"

namespace vendor_test {
namespace {

// Entry names and contents of a ZIP archive held in memory; reading every
// entry also checks its CRC.
std::map<std::string, std::string> read_archive(const std::string& bytes) {
  // Keyed by full entry name, so callers can look files up by path and a repeated name would keep
  // the content read last.
  std::map<std::string, std::string> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the buffer with the caller; the archive reads straight from it, so
  // the bytes must outlive the archive, which is closed before this function returns.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // A null source skips the open and leaves its reason in the same error object. ZIP_CHECKCONS
  // adds stricter consistency checks, so an archive whose records disagree is refused here.
  zip_t* archive =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "not a ZIP archive: " << zip_error_strerror(&error);
    // A successful open takes over the source, but a failed one leaves it with the caller, so it
    // is freed on this path only.
    if (source != nullptr) zip_source_free(source);
    zip_error_fini(&error);
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, 0);
    std::string content;
    if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
      char block[8192];
      zip_int64_t got = 0;
      // zip_fread returns the number of bytes read, 0 at the end and a negative value on error. An
      // entry of 10000 bytes can arrive as 8192, then 1808, then 0. Both 0 and an error end the
      // loop, and the check after it tells them apart.
      while ((got = zip_fread(file, block, sizeof block)) > 0)
        content.append(block, static_cast<std::size_t>(got));
      EXPECT_EQ(got, 0) << "reading " << name << ": " << zip_strerror(archive);
      zip_fclose(file);
    } else {
      ADD_FAILURE() << "cannot open " << name << ": " << zip_strerror(archive);
    }
    // An entry that could not be opened is still listed, with empty content, after its failure was
    // recorded.
    entries[name] = std::move(content);
  }
  // Also releases the source, which now belongs to the archive.
  zip_close(archive);
  zip_error_fini(&error);
  return entries;
}

// The bundles a placement would find: "<Name>.vst3" folders holding the
// Windows module "Contents/x86_64-win/<Name>.vst3", outside "__" folders.
std::vector<std::string> windows_bundles(const std::map<std::string, std::string>& entries) {
  // Group 2 is the bundle name, and \2 demands the same name for the module inside.
  // "a/Foo.vst3/Contents/x86_64-win/Foo.vst3" gives "Foo", while a module called Bar.vst3 in that
  // folder does not match. The leading folder is optional.
  static const std::regex kModule(R"((?:(.*)/)?([^/]+)\.vst3/Contents/x86_64-win/\2\.vst3)");
  std::vector<std::string> bundles;
  for (const auto& [name, content] : entries) {
    std::smatch match;
    // The prefix is tested against the whole entry name, so it concerns the outermost folder.
    if (std::regex_match(name, match, kModule) && !name.starts_with("__")) bundles.push_back(match[2]);
  }
  return bundles;
}

// Finds the module entry again and cuts it back to its bundle folder: for "Foo",
// "a/Foo.vst3/Contents/x86_64-win/Foo.vst3" loses the suffix, leaving "a/", and becomes
// "a/Foo.vst3/". Callers append paths directly and rely on the final slash. The result is empty if
// no entry fits.
std::string bundle_root(const std::map<std::string, std::string>& entries, const std::string& bundle) {
  const std::string suffix = bundle + ".vst3/Contents/x86_64-win/" + bundle + ".vst3";
  for (const auto& [name, content] : entries) {
    if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size()) + bundle + ".vst3/";
  }
  return {};
}

// Follows the manager's whole path for each product: catalogue, ticket, download, digest, archive.
// The version inside each bundle is compared with the ticket, so a package built for another
// version fails even when its digest matches.
TEST(VendorPackages, EveryWindowsPackageMatchesItsDigestAndHoldsVst3Bundles) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  const Json plugins = body_of(client.Get("/api/plugins/versions", bearer(tokens.access)))["plugins"];

  int checked = 0;
  for (const auto& product : plugins) {
    if (!product["platforms"].contains("windows_x64")) continue;
    const std::string id = product["productId"];
    const Json ticket = request_download(client, id);
    const std::string url = ticket["url"];

    // Fetched as the manager does: a plain GET without credentials.
    const auto package =
        service.client().Get(url.substr(url.find('/', std::string("http://").size())).c_str());
    ASSERT_TRUE(package) << id;
    ASSERT_EQ(package->status, 200) << id;
    EXPECT_EQ(package->get_header_value("Content-Length"), std::to_string(package->body.size()))
        << "the manager shows progress from the announced length";
    EXPECT_EQ(sha256_of(package->body), ticket["sha256"].get<std::string>()) << id;

    const auto entries = read_archive(package->body);
    const auto bundles = windows_bundles(entries);
    // Without this an archive with no bundles would pass, as the loop below would have nothing to
    // check.
    ASSERT_FALSE(bundles.empty()) << id << " holds no Windows VST3 bundle";
    for (const auto& bundle : bundles) {
      const std::string root = bundle_root(entries, bundle);
      const auto info = entries.find(root + "Contents/Resources/moduleinfo.json");
      ASSERT_NE(info, entries.end()) << root;
      // The last argument turns parse exceptions off, so broken JSON gives a discarded value
      // instead of throwing here.
      const Json module = Json::parse(info->second, nullptr, false);
      EXPECT_EQ(module.value("Name", ""), bundle);
      EXPECT_EQ(module.value("Version", ""), ticket["version"].get<std::string>());
      // The search is limited to this bundle's root, so one bundle cannot pass on the preset of
      // another in the same archive. The content must also begin with "VST3", so an empty
      // placeholder does not count.
      const bool has_preset = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.first.starts_with(root + "Contents/Resources/Presets/") &&
               entry.first.ends_with(".vstpreset") && entry.second.starts_with("VST3");
      });
      EXPECT_TRUE(has_preset) << root;
    }
    ++checked;
  }
  // Guards against a catalogue whose products were all skipped above, which would otherwise pass
  // without a single check.
  EXPECT_GE(checked, 5);
}

TEST(VendorPackages, LargePackageHasTheRequestedSizeAndOthersStaySmall) {
  TempFolder data;
  vendor::Options options = test_options(data.path());
  options.big_package_mb = 3;
  RunningService service(options);
  auto client = service.client();

  struct Case {
    const char* product_id;
    std::uint64_t at_least;
    std::uint64_t at_most;
    const char* reason;
  };
  // 3ULL << 20 is 3145728 bytes, the three megabytes set above; the limit of 4 << 20 leaves one
  // more for everything besides the sample content. Sizes come from the ticket, so nothing is
  // downloaded.
  const Case cases[] = {
      {"prd_tidewater_strings", 3ULL << 20, 4ULL << 20, "sample content as large as --big-package-mb asks"},
      {"prd_aurora_reverb", 1, 1ULL << 20, "an ordinary package stays small"},
  };
  for (const auto& c : cases) {
    const Json ticket = request_download(client, c.product_id);
    EXPECT_GE(ticket["size"].get<std::uint64_t>(), c.at_least) << c.reason;
    EXPECT_LE(ticket["size"].get<std::uint64_t>(), c.at_most) << c.reason;
  }
}

TEST(VendorPackages, ASecondStartReusesTheCachedPackages) {
  TempFolder data;
  Json first;
  {
    // The inner block ends this service before the folder is searched and the second one starts on
    // it.
    RunningService service(test_options(data.path()));
    auto client = service.client();
    first = request_download(client, "prd_tidewater_strings");
  }
  std::filesystem::path big;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path() / "packages")) {
    if (entry.path().filename().string().starts_with("tidewater-strings-2.1.0-windows_x64"))
      big = entry.path();
  }
  // An empty path would make last_write_time throw instead of giving a clear failure.
  ASSERT_FALSE(big.empty());
  const auto written = std::filesystem::last_write_time(big);

  RunningService again(test_options(data.path()));
  auto client = again.client();
  const Json second = request_download(client, "prd_tidewater_strings");
  EXPECT_EQ(second["sha256"], first["sha256"]);
  // The digest alone would not prove reuse, because generating the same bytes again gives the same
  // digest; the unchanged write time does.
  EXPECT_EQ(std::filesystem::last_write_time(big), written) << "the package was generated again";
}

// Both requests carry a valid token, so the 404 concerns the product or platform and not the
// sign-in.
TEST(VendorPackages, DownloadRequestsForUnknownProductsOrPlatformsAnswer404WithAnError) {
  TempFolder data;
  RunningService service(test_options(data.path()));
  auto client = service.client();
  const Tokens tokens = sign_in(client);
  struct Case {
    Json body;
    const char* reason;
  };
  const Case cases[] = {
      {{{"productId", "installed:tape-echo-beta"}, {"platform", "windows-x64"}, {"betaOnly", true}},
       "an orphan row's identifier is unknown to the service"},
      {{{"productId", "prd_mosswood_synth"}, {"platform", "windows-x64"}, {"betaOnly", false}},
       "a product without a Windows release"},
  };
  for (const auto& c : cases) {
    const auto result = post_json(client, "/api/downloads/request", c.body, bearer(tokens.access));
    ASSERT_TRUE(result) << c.reason;
    EXPECT_EQ(result->status, 404) << c.reason;
    EXPECT_TRUE(body_of(result)["error"].is_string()) << c.reason;
  }
}

}  // namespace
}  // namespace vendor_test
