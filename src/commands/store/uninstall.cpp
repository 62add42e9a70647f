/*
 * Removes a plug-in in a fixed order: installed paths, package file, manifest records, then the
 * install records and kept version. The later steps run only when no path failed to go, because
 * the manifest is where a repeated attempt finds the paths.
 */
#include "commands/store/uninstall.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/store/install_records.hpp"
#include "commands/store/installed_manifest.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::store {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Best effort: a package that is gone, cannot be deleted or is a folder
// stays as it is.
void remove_package_file(const std::string& package_path) {
  std::error_code ec;
  // status follows links, so a link to a folder is left alone as well.
  const auto status = fs::status(platform::utf8_path(package_path), ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return;
  fs::remove(platform::utf8_path(package_path), ec);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> uninstall_plugin(const std::string& plugin_slug) {
  auto manifest = read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  const auto is_plugin = [&](const InstalledPluginRecord& r) { return r.plugin_slug == plugin_slug; };
  const auto record = std::ranges::find_if(*manifest, is_plugin);
  if (record == manifest->end()) {
    return std::unexpected("plugin '" + plugin_slug + "' is not in the installed manifest");
  }

  std::vector<std::string> removed;
  std::vector<std::string> failures;
  for (const std::string& path : record->install_paths) {
    // Paths already gone go in neither list, so a second attempt after a partial failure gets past
    // what the first one removed.
    if (platform::entry_kind(platform::utf8_path(path)) == platform::EntryKind::none) continue;
    // A folder goes with everything inside it; a file or a link alone.
    std::error_code ec;
    platform::remove_tree(platform::utf8_path(path), ec);
    if (ec) {
      failures.push_back("could not remove " + path + ": " + ec.message());
    } else {
      removed.push_back(path);
    }
  }
  if (!failures.empty()) return std::unexpected(joined(failures, "; "));

  remove_package_file(record->package_path);
  // erase_if invalidates `record`, so the paths forget_plugin needs are copied out first.
  const std::vector<std::string> install_paths = record->install_paths;
  std::erase_if(*manifest, is_plugin);
  // Written before the kept version is dropped: if the write fails, the install records have not
  // been touched.
  if (auto written = write_manifest(*manifest); !written) return std::unexpected(written.error());
  // The kept version goes with the plug-in.
  if (auto forgotten = forget_plugin(plugin_slug, install_paths); !forgotten) {
    return std::unexpected(forgotten.error());
  }
  return removed;
}

}  // namespace brinmoor::store
