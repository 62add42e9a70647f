#include "commands/install/installed_check.hpp"

#include <set>
#include <system_error>

#include "commands/install/bundle_files.hpp"
#include "commands/install/name_key.hpp"
#include "commands/store/install_locations.hpp"
#include "commands/store/install_records.hpp"
#include "commands/store/installed_manifest.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

bool is_cancelled(const CheckOptions& options) {
  return options.cancelled != nullptr && options.cancelled->load();
}

// The manifest's later record of a slug counts, as in the library.
std::vector<store::InstalledPluginRecord> one_record_per_slug(const store::InstalledManifest& manifest) {
  std::vector<store::InstalledPluginRecord> records;
  for (auto it = manifest.rbegin(); it != manifest.rend(); ++it) {
    const bool seen =
        std::ranges::any_of(records, [&](const auto& r) { return r.plugin_slug == it->plugin_slug; });
    if (!seen) records.insert(records.begin(), *it);
  }
  return records;
}

// Bundles in the VST3 folder in use that no record lists; staging copies and
// backups (names starting with a dot) are the swap's own.
std::vector<std::string> unknown_bundles(const store::InstalledManifest& manifest) {
  std::vector<std::string> unknown;
  auto folder = store::vst3_target_folder();
  if (!folder) return unknown;
  std::set<std::u32string> known;
  for (const auto& record : manifest) {
    for (const std::string& path : record.install_paths) known.insert(name_key(path));
  }
  std::error_code error;
  for (const platform::FolderEntry& entry : platform::list_folder(platform::utf8_path(*folder), error)) {
    const std::string name = platform::path_text(entry.path.filename());
    if (name.starts_with('.') || !name.ends_with(".vst3")) continue;
    const std::string path = platform::path_text(entry.path);
    if (!known.contains(name_key(path))) unknown.push_back(path);
  }
  std::ranges::sort(unknown);
  return unknown;
}

}  // namespace

std::expected<CheckReport, std::string> check_installed(const CheckOptions& options) {
  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  auto records = store::read_records();
  if (!records) return std::unexpected(records.error());
  const std::vector<store::InstalledPluginRecord> installed = one_record_per_slug(*manifest);

  std::size_t total = 0;
  for (const auto& record : installed) {
    for (const std::string& path : record.install_paths) {
      if (const auto files = records->bundles.find(path); files != records->bundles.end()) {
        total += files->second.size();
      }
    }
  }
  std::size_t checked = 0;
  if (options.progress) options.progress(0, total);

  CheckReport report;
  for (const auto& record : installed) {
    if (is_cancelled(options)) {
      report.cancelled = true;
      break;
    }
    PluginDamage damage{record.plugin_slug, record.version, "damaged", {}};
    std::size_t missing_bundles = 0;
    for (const std::string& path : record.install_paths) {
      const fs::path bundle = platform::utf8_path(path);
      const auto files = records->bundles.find(path);
      const std::size_t file_count = files == records->bundles.end() ? 0 : files->second.size();
      if (platform::entry_kind(bundle) == platform::EntryKind::none) {
        ++missing_bundles;
        damage.problems.push_back("missing bundle " + path);
        checked += file_count;
        continue;
      }
      if (file_count == 0) continue;
      for (const store::FileRecord& file : files->second) {
        if (is_cancelled(options)) break;
        const fs::path on_disk = file_in_bundle(bundle, file.path);
        const platform::EntryKind kind = platform::entry_kind(on_disk);
        std::error_code size_error;
        const std::uint64_t size = kind == platform::EntryKind::file ? fs::file_size(on_disk, size_error) : 0;
        if (kind != platform::EntryKind::file || size_error) {
          damage.problems.push_back("missing file " + file.path + " in " + path);
        } else if (size != file.size) {
          damage.problems.push_back("changed file " + file.path + " in " + path);
        } else if (options.digests) {
          auto facts = file_facts(on_disk);
          if (!facts || facts->sha256 != file.sha256) {
            damage.problems.push_back("changed file " + file.path + " in " + path);
          }
        }
        ++checked;
        if (options.progress) options.progress(checked, total);
      }
    }
    if (is_cancelled(options)) {
      report.cancelled = true;
      break;
    }
    ++report.checked_plugins;
    if (damage.problems.empty()) continue;
    if (missing_bundles == record.install_paths.size()) damage.state = "missing";
    report.plugins.push_back(std::move(damage));
  }
  if (!report.cancelled) report.unknown_bundles = unknown_bundles(*manifest);
  return report;
}

Json check_report_json(const CheckReport& report) {
  Json plugins = Json::array();
  for (const PluginDamage& damage : report.plugins) {
    plugins.push_back(Json{{"plugin_slug", damage.plugin_slug},
                           {"version", damage.version},
                           {"state", damage.state},
                           {"problems", damage.problems}});
  }
  return Json{{"cancelled", report.cancelled},
              {"checked_plugins", report.checked_plugins},
              {"plugins", plugins},
              {"unknown_bundles", report.unknown_bundles}};
}

}  // namespace brinmoor::install
