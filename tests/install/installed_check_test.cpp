// Checking installed bundles against the manifest and the install records.

#include <gtest/gtest.h>

#include <functional>

#include "commands/install/installed_check.hpp"
#include "keep_fixture.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::run_command;
using testing::write_file;

class InstalledCheck : public testing::KeepFixture {
 protected:
  // A failed command is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function
  // that returns a value. The caller then gets a null Json instead of a report.
  Json check(bool digests) {
    auto report =
        run_command("check_installed_plugins", Json{{"digests", digests}, {"onProgress", "__CHANNEL__:3"}});
    EXPECT_TRUE(report.has_value()) << report.error();
    return report.value_or(Json());
  }
};

TEST_F(InstalledCheck, FindsEachKindOfDamageAndOnlyTheFullCheckSeesASameSizeChange) {
  const std::string binary = "Foo.vst3/Contents/x86_64-win/Foo.vst3";
  const std::string bundle = testing::path_string(vst3 / "Foo.vst3");
  struct Case {
    // Runs after a fresh install of 1.0, so each case starts from a whole bundle. The lambdas hold
    // the fixture's paths by reference and are called only inside this test.
    std::function<void()> damage;
    std::string state;  // "" when the check finds nothing
    std::vector<std::string> problems;
    std::vector<std::string> unknown;
    // False only where "binary 2.0" replaces "binary 1.0": both are ten bytes long, so comparing
    // sizes shows nothing. "a longer binary" has fifteen bytes and is found without a digest.
    bool found_by_quick_check;
    const char* reason;
  };
  const std::vector<Case> cases{
      {[] {}, "", {}, {}, true, "untouched"},
      {[&] { fs::remove_all(vst3 / "Foo.vst3"); },
       "missing",
       {"missing bundle " + bundle},
       {},
       true,
       "a disk cleaner took the bundle"},
      {[&] { fs::remove(vst3 / binary); },
       "damaged",
       {"missing file Contents/x86_64-win/Foo.vst3 in " + bundle},
       {},
       true,
       "one file gone"},
      {[&] { write_file(vst3 / binary, "a longer binary"); },
       "damaged",
       {"changed file Contents/x86_64-win/Foo.vst3 in " + bundle},
       {},
       true,
       "another size"},
      {[&] { write_file(vst3 / binary, "binary 2.0"); },
       "damaged",
       {"changed file Contents/x86_64-win/Foo.vst3 in " + bundle},
       {},
       false,
       "the same size, other bytes: only the digest tells"},
      {[&] { write_file(vst3 / "Stray.vst3/Contents/x", "x"); },
       "",
       {},
       {testing::path_string(vst3 / "Stray.vst3")},
       true,
       "a bundle the manifest does not know"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(install("1.0")) << c.reason;
    c.damage();
    // Both checks look at the same damage, the quick one first, so neither may repair or record
    // anything that would change what the other finds.
    for (const bool digests : {false, true}) {
      const Json report = check(digests);
      // For the same-size case this is false in the quick round, which must then report no
      // plug-in, and true in the full round, which must report "damaged".
      const bool expect_found = digests || c.found_by_quick_check;
      if (c.state.empty() || !expect_found) {
        EXPECT_EQ(report["plugins"], Json::array()) << c.reason << (digests ? " (full)" : " (quick)");
      } else {
        EXPECT_EQ(
            report["plugins"],
            Json::array({Json{
                {"plugin_slug", "foo"}, {"version", "1.0"}, {"state", c.state}, {"problems", c.problems}}}))
            << c.reason << (digests ? " (full)" : " (quick)");
      }
      // Expected in both rounds: an unknown bundle is found by its place in the folder, without
      // any digest.
      EXPECT_EQ(report["unknown_bundles"], Json(c.unknown)) << c.reason;
      EXPECT_EQ(report["cancelled"], false);
      // Counts the manifest's plug-ins that were looked at, so it is 1 for a missing bundle as
      // well, and a stray bundle does not raise it.
      EXPECT_EQ(report["checked_plugins"], 1);
    }
    // Only the last case makes this folder. For the others remove_all finds nothing and does
    // nothing.
    fs::remove_all(vst3 / "Stray.vst3");
    ASSERT_TRUE(install("1.0")) << c.reason << ": the repair is the same install";
    EXPECT_EQ(check(true)["plugins"], Json::array()) << c.reason << ": repaired";
    // The fixture lives for the whole test, so the counter spans all six cases: twelve installs,
    // of which only the very first reaches the server.
    EXPECT_EQ(downloads, 1) << c.reason << ": the saved package was reused";
  }
}

TEST_F(InstalledCheck, ReportsProgressByFilesAndStopsWhenCancelled) {
  ASSERT_TRUE(install("1.1"));
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  auto report = check_installed({.digests = true, .progress = [&](std::size_t checked, std::size_t total) {
                                   steps.emplace_back(checked, total);
                                 }});
  ASSERT_TRUE(report) << report.error();
  // Version 1.1 holds two files, one in each of its bundles. The first call comes before any file
  // is checked, then one follows after each file.
  EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));

  // Set before the check starts, so it stops ahead of the first plug-in. Cancelling is an ordinary
  // result with a flag, not an error.
  const std::atomic<bool> cancelled = true;
  auto stopped = check_installed({.digests = true, .cancelled = &cancelled});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped->cancelled);
  EXPECT_EQ(stopped->checked_plugins, 0U);
}

TEST_F(InstalledCheck, ABundleInstalledBeforeFilesWereRecordedIsOnlyLookedFor) {
  write_file(vst3 / "Old.vst3/x", "x");
  // Writes the manifest entry directly, without download_and_install_plugin, so nothing has
  // recorded which files the bundle holds. The full check therefore cannot miss the file removed
  // below, but even the quick check sees that the whole folder is gone.
  ASSERT_TRUE(run_command("upsert_installed_plugin",
                          Json{{"entry",
                                {{"plugin_slug", "old"},
                                 {"version", "0.9"},
                                 {"installed_at", "2025-01-01T00:00:00.000Z"},
                                 {"install_paths", {testing::path_string(vst3 / "Old.vst3")}},
                                 {"package_path", ""},
                                 {"beta_only", false}}}}));
  fs::remove(vst3 / "Old.vst3/x");
  EXPECT_EQ(check(true)["plugins"], Json::array()) << "no record of its files";
  fs::remove_all(vst3 / "Old.vst3");
  EXPECT_EQ(check(false)["plugins"][0]["state"], "missing");
}

}  // namespace
}  // namespace brinmoor::install
