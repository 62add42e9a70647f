/*
 * Connects the install features to the command table that add_install_commands fills. Each handler
 * reads its arguments by name, returns the first argument error it meets, and otherwise passes the
 * work to the install or store code and turns the result into JSON. The check and its cancel
 * command are separate calls that share one atomic flag, check_cancelled; the other handlers keep
 * no state here between calls.
 */
#include "commands/install/install_commands.hpp"

#include <atomic>

#include "commands/install/free_space.hpp"
#include "commands/install/install_pipeline.hpp"
#include "commands/install/installed_check.hpp"
#include "commands/install/kept_versions.hpp"
#include "commands/release/build_keys.hpp"
#include "commands/release/signed_release_args.hpp"
#include "commands/store/install_locations.hpp"
#include "commands/store/install_records.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor {
namespace {

CommandResult download_and_install_plugin(const CommandArgs& args) {
  install::InstallRequest request;
  // Each pair ties an argument name to the request field it fills, so one loop reads all four
  // texts. The first missing or wrong one ends the command before anything is downloaded.
  for (auto [key, value] : {std::pair{"url", &request.url},
                            {"expectedSha256", &request.expected_sha256},
                            {"filename", &request.filename},
                            {"pluginSlug", &request.plugin_slug}}) {
    auto text = args.string(key);
    if (!text) return std::unexpected(text.error());
    *value = std::move(*text);
  }
  auto progress = args.channel("onProgress");
  if (!progress) return std::unexpected(progress.error());
  auto release = read_signed_release(args);
  if (!release) return std::unexpected(release.error());
  request.release = std::move(*release);
  install::InstallOptions options;
  // The build's own keys are set here rather than taken from the arguments, so a caller of the
  // command cannot choose which keys a package is checked against.
  options.release_keys = release::build_keys();
  return install::install_plugin(request, **progress, options);
}

// Whether this account can make something in the VST3 folder in use: a
// uniquely named empty folder is made there and removed again, or, while the
// folder is not there yet, in the nearest folder above it that an install
// would make it in. Nothing else is made.
CommandResult check_vst3_folder(const CommandArgs&) {
  auto folder = store::vst3_target_folder();
  // Having no target folder is an answer to the question asked, so it comes back as writable false
  // with a reason and not as a failed command.
  if (!folder) return Json{{"writable", false}, {"reason", folder.error()}};
  std::filesystem::path existing = platform::utf8_path(*folder);
  // Climbs until a real folder is found. If /a/b/c is wanted and only /a exists, the loop steps to
  // /a/b and then stops at /a. A path with no relative part left is the root, where climbing
  // further would never end.
  while (platform::entry_kind(existing) != platform::EntryKind::folder && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  auto made = install::ensure_folder_can_be_made_in(existing);
  return Json{{"writable", made.has_value()}, {"reason", made ? Json(nullptr) : Json(made.error())}};
}

CommandResult roll_back_plugin(const CommandArgs& args) {
  auto slug = args.string("pluginSlug");
  if (!slug) return std::unexpected(slug.error());
  return install::roll_back_plugin(*slug, release::build_keys());
}

CommandResult release_plugin_hold(const CommandArgs& args) {
  auto slug = args.string("pluginSlug");
  if (!slug) return std::unexpected(slug.error());
  auto released = store::change_records([&](store::InstallRecords& records) {
    // A slug without an entry is left alone and the command still succeeds. Only the hold is
    // cleared; a kept previous version stays available for a rollback.
    if (const auto found = records.plugins.find(*slug); found != records.plugins.end())
      found->second.held_at.reset();
  });
  if (!released) return std::unexpected(released.error());
  return Json(nullptr);
}

CommandResult get_kept_versions(const CommandArgs&) { return install::kept_versions_summary(); }

CommandResult remove_kept_versions(const CommandArgs&) {
  if (auto removed = install::remove_kept_versions(); !removed) return std::unexpected(removed.error());
  return Json(nullptr);
}

// Set by `cancel_installed_check`, cleared when a check starts.
std::atomic<bool> check_cancelled = false;

// Progress is sent about every 1 % of the files, and at the end.
CommandResult check_installed_plugins(const CommandArgs& args) {
  auto digests = args.value("digests");
  if (!digests) return std::unexpected(digests.error());
  if (!digests->is_boolean()) return std::unexpected(args.error("digests", "expected a boolean"));
  auto progress = args.channel("onProgress");
  if (!progress) return std::unexpected(progress.error());
  // Cleared before the check starts, or a cancel meant for an earlier check would end this one at
  // once.
  check_cancelled = false;
  std::size_t last_sent = 0;
  auto report = install::check_installed(
      {.digests = digests->get<bool>(),
       .progress =
           [&](std::size_t checked, std::size_t total) {
             // The call with 0 checked and the one with all checked pass at once. With 250 files,
             // 2 since the last message gives 200 < 250 and is skipped, while 3 gives 300 and is
             // sent. With 100 files or fewer, every file is sent.
             if (checked != 0 && checked != total && (checked - last_sent) * 100 < total) return;
             last_sent = checked;
             (*progress)->send(Json{{"checked", checked}, {"total", total}});
           },
       .cancelled = &check_cancelled});
  if (!report) return std::unexpected(report.error());
  return install::check_report_json(*report);
}

CommandResult cancel_installed_check(const CommandArgs&) {
  check_cancelled = true;
  return Json(nullptr);
}

}  // namespace

void add_install_commands(CommandTable& table) {
  // The names listed with each command are the arguments its handler reads, so the two must be
  // changed together.
  table.add("download_and_install_plugin", CommandKind::background,
            {"url", "expectedSha256", "filename", "pluginSlug", "onProgress", "statement", "signature"},
            download_and_install_plugin);
  table.add("check_vst3_folder", CommandKind::background, {}, check_vst3_folder);
  table.add("roll_back_plugin", CommandKind::immediate, {"pluginSlug"}, roll_back_plugin);
  table.add("release_plugin_hold", CommandKind::immediate, {"pluginSlug"}, release_plugin_hold);
  table.add("get_kept_versions", CommandKind::immediate, {}, get_kept_versions);
  table.add("remove_kept_versions", CommandKind::immediate, {}, remove_kept_versions);
  table.add("check_installed_plugins", CommandKind::background, {"digests", "onProgress"},
            check_installed_plugins);
  table.add("cancel_installed_check", CommandKind::immediate, {}, cancel_installed_check);
}

}  // namespace brinmoor
