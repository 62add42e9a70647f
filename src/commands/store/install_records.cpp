/*
 * Keeps a JSON file that records bundles with their files, bundles set aside during an install,
 * and the earlier version kept for each plug-in. settle_incoming and forget_plugin edit it through
 * change_records, which reads the file, applies a function and writes everything back under one
 * lock; they also delete the kept folders whose records they drop. records_json and
 * records_from_json mirror each other, so a member added to one must be added to the other.
 */
#include "commands/store/install_records.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "commands/store/install_locations.hpp"
#include "commands/store/strict_json.hpp"
#include "lib/build_config.hpp"
#include "lib/version_triple.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor::store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view records_file_name = "install_records.json";
constexpr std::string_view records_lock_name = "install_records.lock";

Json files_json(const std::vector<FileRecord>& files) {
  Json array = Json::array();
  for (const FileRecord& file : files) {
    array.push_back(Json{{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
  }
  return array;
}

Json kept_bundle_json(const KeptBundle& bundle) {
  return Json{{"install_path", bundle.install_path},
              {"kept_path", bundle.kept_path},
              {"files", files_json(bundle.files)}};
}

// at() and get() throw a Json::exception on a missing or mistyped member. records_from_json
// catches it, so this function and kept_bundle_from are to be called from inside its try block.
std::vector<FileRecord> files_from(const Json& array) {
  std::vector<FileRecord> files;
  for (const Json& file : array) {
    files.push_back({file.at("path").get<std::string>(), file.at("size").get<std::uint64_t>(),
                     file.at("sha256").get<std::string>()});
  }
  return files;
}

KeptBundle kept_bundle_from(const Json& value) {
  return {value.at("install_path").get<std::string>(), value.at("kept_path").get<std::string>(),
          files_from(value.at("files"))};
}

std::expected<std::string, std::string> records_path(std::string_view name) {
  auto folder = manager_data_dir();
  if (!folder) return std::unexpected(folder.error());
  return platform::join_path(*folder, {name});
}

Json keep_json(const PluginKeep& keep) {
  // Parentheses, not braces: Json{nullptr} can be taken as a list and give [null], which the
  // reader would not see as null.
  Json previous(nullptr);
  if (const std::optional<KeptVersion>& kept = keep.previous; kept.has_value()) {
    Json kept_bundles = Json::array();
    for (const KeptBundle& bundle : kept->bundles) kept_bundles.push_back(kept_bundle_json(bundle));
    previous =
        Json{{"version", kept->version}, {"package_path", kept->package_path}, {"bundles", kept_bundles}};
  }
  Json held_at(nullptr);
  if (const std::optional<std::string>& held = keep.held_at; held.has_value()) held_at = *held;
  return Json{{"previous", previous}, {"held_at", held_at}};
}

// Deletes the folders only and leaves the optional as it was, so the caller has to replace or
// erase the record afterwards, as settle_incoming and forget_plugin do.
void remove_kept_version(const std::optional<KeptVersion>& kept) {
  if (!kept.has_value()) return;
  for (const KeptBundle& bundle : kept->bundles) remove_kept_bundle(bundle);
}

}  // namespace

Json records_json(const InstallRecords& records) {
  Json bundles = Json::object();
  for (const auto& [path, files] : records.bundles) bundles[path] = files_json(files);
  Json incoming = Json::object();
  for (const auto& [path, bundle] : records.incoming) {
    incoming[path] = Json{{"version", bundle.version},
                          {"package_path", bundle.package_path},
                          {"bundle", kept_bundle_json(bundle.bundle)}};
  }
  Json plugins = Json::object();
  for (const auto& item : records.plugins) plugins[item.first] = keep_json(item.second);
  Json packages = Json::object();
  for (const auto& [path, digest] : records.packages) packages[path] = digest;
  Json statements = Json::object();
  for (const auto& [path, signed_text] : records.statements) {
    statements[path] = Json{{"statement", signed_text.statement}, {"signature", signed_text.signature}};
  }
  return Json{{"format", 1},        {"bundles", bundles},   {"incoming", incoming},
              {"plugins", plugins}, {"packages", packages}, {"statements", statements}};
}

std::expected<InstallRecords, std::string> records_from_json(const Json& value) {
  try {
    InstallRecords records;
    for (const auto& [path, files] : value.at("bundles").items()) records.bundles[path] = files_from(files);
    for (const auto& [path, bundle] : value.at("incoming").items()) {
      records.incoming[path] = {bundle.at("version").get<std::string>(),
                                bundle.at("package_path").get<std::string>(),
                                kept_bundle_from(bundle.at("bundle"))};
    }
    for (const auto& [slug, keep] : value.at("plugins").items()) {
      // The entry is made even when both members are null, so a plug-in with nothing kept survives
      // writing and reading.
      PluginKeep& plugin = records.plugins[slug];
      if (const Json& previous = keep.at("previous"); !previous.is_null()) {
        KeptVersion kept{
            previous.at("version").get<std::string>(), previous.at("package_path").get<std::string>(), {}};
        for (const Json& bundle : previous.at("bundles")) kept.bundles.push_back(kept_bundle_from(bundle));
        plugin.previous = std::move(kept);
      }
      if (const Json& held = keep.at("held_at"); !held.is_null()) plugin.held_at = held.get<std::string>();
    }
    for (const auto& [path, digest] : value.at("packages").items())
      records.packages[path] = digest.get<std::string>();
    // The one top-level member read here that may be absent; the others are fetched with at(),
    // which throws without them. The copy has a name because items() only refers to the object it
    // walks.
    const Json statements = value.value("statements", Json::object());
    for (const auto& [path, signed_text] : statements.items()) {
      records.statements[path] = {signed_text.at("statement").get<std::string>(),
                                  signed_text.at("signature").get<std::string>()};
    }
    return records;
  } catch (const Json::exception& e) {
    return std::unexpected("install records are not in the expected form: " + std::string(e.what()));
  }
}

std::expected<InstallRecords, std::string> read_records() {
  auto path = records_path(records_file_name);
  if (!path) return std::unexpected(path.error());
  // No entry at the path means nothing is recorded yet, which is a success with empty records; a
  // file that is there but cannot be read is an error.
  if (platform::entry_kind(platform::utf8_path(*path)) == platform::EntryKind::none) return InstallRecords{};
  auto text = platform::read_file(*path);
  if (!text) return std::unexpected("failed to read install records: " + text.error());
  auto parsed = parse_strict_json(*text);
  if (!parsed) return std::unexpected("failed to parse install records: " + parsed.error());
  return records_from_json(parsed->value);
}

std::expected<void, std::string> change_records(const std::function<void(InstallRecords&)>& change) {
  auto path = records_path(records_file_name);
  if (!path) return std::unexpected(path.error());
  auto lock_path = records_path(records_lock_name);
  if (!lock_path) return std::unexpected(lock_path.error());
  // Taken before the read and kept until after the write, so that two changers cannot start from
  // the same records and lose one change. The function passed in must not call change_records
  // itself: it would ask for a lock already held, and the outer write would replace whatever it
  // wrote.
  auto lock = platform::FileLock::acquire(platform::utf8_path(*lock_path));
  if (!lock) return std::unexpected("failed to lock install records: " + lock.error());
  InstallRecords records = read_records().value_or(InstallRecords{});
  change(records);
  if (auto written = platform::write_file_durably(*path, records_json(records).dump(2)); !written) {
    return std::unexpected("failed to write install records: " + written.error());
  }
  return {};
}

std::expected<std::string, std::string> kept_versions_folder() {
  auto local = platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  return platform::join_path(*local, {config::app_identifier, "kept"});
}

void remove_kept_bundle(const KeptBundle& bundle) {
  // The parent is deleted, not just the bundle, so each kept bundle needs a folder of its own: for
  // "kept/7/Reverb.vst3" all of "kept/7" goes. Failures are not reported.
  const fs::path folder = platform::utf8_path(bundle.kept_path).parent_path();
  std::error_code ignored;
  platform::remove_tree(folder, ignored);
}

std::expected<void, std::string> settle_incoming(const std::string& plugin_slug, const std::string& version,
                                                 const std::vector<std::string>& install_paths) {
  return change_records([&](InstallRecords& records) {
    // Another version recorded ends the hold.
    if (const auto plugin = records.plugins.find(plugin_slug);
        plugin != records.plugins.end() && plugin->second.held_at && *plugin->second.held_at != version) {
      // The versions are compared as plain text: a hold at "1.2.0" outlasts settling "1.2.0"
      // again, while "1.3.0" or "1.1.0" clears it.
      plugin->second.held_at.reset();
    }
    std::optional<KeptVersion> older;
    for (const std::string& path : install_paths) {
      const auto found = records.incoming.find(path);
      if (found == records.incoming.end()) continue;
      IncomingBundle incoming = std::move(found->second);
      records.incoming.erase(found);
      // A set-aside bundle is kept only if the settled version is newer: settling 1.3.0 over a
      // set-aside 1.2.0 keeps 1.2.0, while settling 1.1.0 deletes it.
      if (!is_newer(version, incoming.version)) {
        remove_kept_bundle(incoming.bundle);
        continue;
      }
      // The first bundle gives the version and package path for all that follow, so the paths
      // passed in are expected to come from one earlier version.
      if (!older) older = KeptVersion{incoming.version, incoming.package_path, {}};
      older->bundles.push_back(std::move(incoming.bundle));
    }
    // With nothing older gathered, the previous version stays as it is, so going back to an older
    // version does not cost the one already kept.
    if (!older) return;
    PluginKeep& keep = records.plugins[plugin_slug];
    // One earlier version is kept per plug-in: with 1.1.0 kept and 1.2.0 just gathered, the
    // folders of 1.1.0 go and 1.2.0 takes its place.
    remove_kept_version(keep.previous);
    keep.previous = std::move(older);
  });
}

std::expected<void, std::string> forget_plugin(const std::string& plugin_slug,
                                               const std::vector<std::string>& install_paths) {
  return change_records([&](InstallRecords& records) {
    // Erasing the entry drops the plug-in's hold along with its kept version.
    if (const auto found = records.plugins.find(plugin_slug); found != records.plugins.end()) {
      remove_kept_version(found->second.previous);
      records.plugins.erase(found);
    }
    for (const std::string& path : install_paths) {
      records.bundles.erase(path);
      if (const auto found = records.incoming.find(path); found != records.incoming.end()) {
        // Comes before the erase, since found refers to the record that names the folder.
        remove_kept_bundle(found->second.bundle);
        records.incoming.erase(found);
      }
    }
  });
}

}  // namespace brinmoor::store
