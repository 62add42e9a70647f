/*
 * Connects the application's store commands to the functions behind them. Each handler takes what
 * it needs from CommandArgs, returns at the first failure with that error text, and otherwise
 * gives a Json result, null where there is nothing to report. The handlers keep no state between
 * calls: those that need the settings or the manifest load them from disk again each time.
 */
#include "commands/store/store_commands.hpp"

#include <algorithm>

#include "commands/store/install_records.hpp"
#include "commands/store/installed_manifest.hpp"
#include "commands/store/manager_config.hpp"
#include "commands/store/store_paths.hpp"
#include "commands/store/uninstall.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

// The install folders in effect: a custom VST3 folder replaces the default.
CommandResult get_default_install_paths(const CommandArgs&) {
  const store::ManagerConfig config = store::load_settings();
  const std::string program_files = platform::env("ProgramFiles").value_or("C:\\Program Files");
  // The default is used only while no custom folder is set, which includes settings that could not
  // be loaded.
  const std::string vst3 = config.custom_vst3_path.value_or(store::default_vst3_folder(program_files));
  return Json{{"vst3", Json::array({vst3})}, {"au", Json::array()}};
}

CommandResult set_custom_install_paths(const CommandArgs& args) {
  auto vst3_path = args.nullable_string("vst3Path");
  if (!vst3_path) return std::unexpected(vst3_path.error());
  auto au_path = args.nullable_string("auPath");
  if (!au_path) return std::unexpected(au_path.error());
  // Both paths are saved together, so an argument without a value clears that setting instead of
  // keeping the old one.
  if (auto saved = store::save_settings({*vst3_path, *au_path}); !saved) {
    return std::unexpected(saved.error());
  }
  return Json(nullptr);
}

CommandResult get_installed_manifest(const CommandArgs&) {
  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  return store::manifest_json(*manifest);
}

CommandResult upsert_installed_plugin(const CommandArgs& args) {
  auto raw_entry = args.value("entry");
  if (!raw_entry) return std::unexpected(raw_entry.error());
  auto entry = store::record_from_json(*raw_entry);
  if (!entry) return std::unexpected(args.error("entry", entry.error()));

  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  // The first record of the slug is replaced at its place in the list; a new slug goes to the end.
  const auto existing = std::ranges::find_if(
      *manifest, [&](const store::InstalledPluginRecord& r) { return r.plugin_slug == entry->plugin_slug; });
  // Copied because `entry` is moved into the manifest below, while settle_incoming still needs its
  // slug, version and paths.
  const store::InstalledPluginRecord recorded = *entry;
  if (existing == manifest->end()) {
    manifest->push_back(std::move(*entry));
  } else {
    *existing = std::move(*entry);
  }
  if (auto written = store::write_manifest(*manifest); !written) return std::unexpected(written.error());
  // Comes after the manifest write, so replaced bundles are settled only against a version that is
  // on record. If it fails, the manifest already holds the new entry, and repeating the command
  // replaces that entry with itself.
  if (auto settled = store::settle_incoming(recorded.plugin_slug, recorded.version, recorded.install_paths);
      !settled) {
    return std::unexpected(settled.error());
  }
  return Json(nullptr);
}

CommandResult uninstall_plugin(const CommandArgs& args) {
  auto slug = args.string("pluginSlug");
  if (!slug) return std::unexpected(slug.error());
  auto removed = store::uninstall_plugin(*slug);
  if (!removed) return std::unexpected(removed.error());
  return Json(*removed);
}

// Returns once the file manager has started; it is not waited for.
CommandResult show_in_folder(const CommandArgs& args) {
  auto path = args.string("path");
  if (!path) return std::unexpected(path.error());
  if (auto opened = platform::open_folder(*path); !opened) {
    return std::unexpected("failed to open folder: " + opened.error());
  }
  return Json(nullptr);
}

}  // namespace

// The names listed for each command are the ones its handler asks CommandArgs for; change both
// together.
void add_store_commands(CommandTable& table) {
  table.add("get_default_install_paths", CommandKind::immediate, {}, get_default_install_paths);
  table.add("set_custom_install_paths", CommandKind::immediate, {"vst3Path", "auPath"},
            set_custom_install_paths);
  table.add("get_installed_manifest", CommandKind::immediate, {}, get_installed_manifest);
  table.add("upsert_installed_plugin", CommandKind::immediate, {"entry"}, upsert_installed_plugin);
  table.add("uninstall_plugin", CommandKind::immediate, {"pluginSlug"}, uninstall_plugin);
  table.add("show_in_folder", CommandKind::immediate, {"path"}, show_in_folder);
}

}  // namespace brinmoor
