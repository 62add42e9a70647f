// upsert_installed_plugin: replacing in place, exact slug matching, and the
// entry argument's checks.

#include <gtest/gtest.h>

#include "store_env.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using testing::plugin_record;
using testing::StoreEnv;

// Reads the records back through the get_installed_manifest command and keeps their order, so one
// comparison checks both versions and positions: slug "b" with version "2" becomes "b@2".
std::vector<std::string> slugs_and_versions() {
  const auto manifest = testing::run_command("get_installed_manifest");
  std::vector<std::string> seen;
  for (const Json& record : manifest.value()) {
    seen.push_back(record["plugin_slug"].get<std::string>() + "@" + record["version"].get<std::string>());
  }
  return seen;
}

// ASSERT_TRUE returns from this helper only. A failed upsert marks the test as failed, but the
// calling test still runs on.
void upsert(const Json& entry) {
  const auto result = testing::run_command("upsert_installed_plugin", {{"entry", entry}});
  ASSERT_TRUE(result.has_value()) << result.error();
}

TEST(Upsert, ReplacesTheWholeRecordInPlace) {
  StoreEnv store;
  upsert(plugin_record("a", "1", {"/a.vst3"}, "/a.zip"));
  upsert(plugin_record("b", "1", {"/b1.vst3", "/b2.vst3"}, "/b.zip", true));
  upsert(plugin_record("c", "1", {"/c.vst3"}, "/c.zip"));

  // The new record differs from the stored "b" in version, paths and package, and it gives no beta
  // flag where the stored one had true. Anything merged from the old record would therefore show
  // in the comparison below.
  const Json replacement = plugin_record("b", "2", {"/b3.vst3"}, "/b-2.zip", std::nullopt);
  upsert(replacement);

  EXPECT_EQ(slugs_and_versions(), (std::vector<std::string>{"a@1", "b@2", "c@1"}));
  Json expected = replacement;
  // A flag that was not given must read back as false, not as the old record's true.
  expected["beta_only"] = false;
  EXPECT_EQ((*testing::run_command("get_installed_manifest"))[1].dump(), expected.dump());
}

TEST(Upsert, SlugsMatchExactlyAndCaseSensitively) {
  StoreEnv store;
  upsert(plugin_record("alpha", "1", {}, "/a.zip"));
  // Near misses of "alpha" by case, trailing space, prefix and emptiness: each must be appended as
  // a record of its own, and the last upsert must then change the first record alone.
  for (const char* other : {"Alpha", "alpha ", "alph", ""}) upsert(plugin_record(other, "1", {}, "/x.zip"));
  upsert(plugin_record("alpha", "2", {}, "/a.zip"));

  EXPECT_EQ(slugs_and_versions(),
            (std::vector<std::string>{"alpha@2", "Alpha@1", "alpha @1", "alph@1", "@1"}));
}

TEST(Upsert, WithASlugListedTwiceOnlyTheFirstRecordIsReplaced) {
  StoreEnv store;
  // Written straight to the file, because upserting "dup" twice would replace the first record and
  // never give a duplicate.
  testing::write_file(store.manifest_file(),
                      Json::array({plugin_record("dup", "1", {"/first.vst3"}, "/1.zip"),
                                   plugin_record("other", "1", {}, "/o.zip"),
                                   plugin_record("dup", "1", {"/second.vst3"}, "/2.zip")})
                          .dump());

  upsert(plugin_record("dup", "2", {"/new.vst3"}, "/new.zip"));

  const Json manifest = *testing::run_command("get_installed_manifest");
  EXPECT_EQ(slugs_and_versions(), (std::vector<std::string>{"dup@2", "other@1", "dup@1"}));
  // The paths show that the later "dup" kept its content, not just its version.
  EXPECT_EQ(manifest[2]["install_paths"], Json::array({"/second.vst3"}));
}

TEST(Upsert, ABadEntryIsTheBridgesArgumentErrorAndWritesNothing) {
  const std::string prefix = "invalid argument 'entry' for command 'upsert_installed_plugin': ";
  // Each bad entry starts from a valid record and breaks one thing, so the error can come from
  // that alone.
  Json without_package = plugin_record("a", "1", {}, "/a.zip");
  without_package.erase("package_path");
  Json numeric_version = plugin_record("a", "1", {}, "/a.zip");
  numeric_version["version"] = 1;
  Json mixed_paths = plugin_record("a", "1", {}, "/a.zip");
  // The first path is valid, so a check that stopped at the first element would miss the number.
  mixed_paths["install_paths"] = Json::array({"/a.vst3", 7});
  Json null_beta = plugin_record("a", "1", {}, "/a.zip");
  null_beta["beta_only"] = nullptr;
  struct Case {
    const char* reason;
    Json args;
    std::string error;
  };
  for (const Case& c : {
           // An empty error means that only the prefix is compared.
           Case{"no entry", Json::object(), ""},
           Case{"entry not an object", Json{{"entry", "alpha"}},
                "expected an installed plug-in record object, found string"},
           Case{"a required key missing", Json{{"entry", without_package}}, "missing key 'package_path'"},
           Case{"a string field of another type", Json{{"entry", numeric_version}},
                "key 'version' must be a string, found number"},
           Case{"an install path of another type", Json{{"entry", mixed_paths}},
                "key 'install_paths' must hold only strings, found number"},
           Case{"beta_only null", Json{{"entry", null_beta}},
                "key 'beta_only' must be a boolean, found null"},
       }) {
    // Made anew for each case, so the file check at the end concerns this call alone.
    StoreEnv store;
    const auto result = testing::run_command("upsert_installed_plugin", c.args);
    // Must be an ASSERT, since a successful result has no error to read below; it ends the
    // remaining cases too.
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_TRUE(result.error().starts_with(prefix)) << c.reason << ": " << result.error();
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), prefix + c.error) << c.reason;
    }
    EXPECT_FALSE(fs::exists(store.manifest_file())) << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor
