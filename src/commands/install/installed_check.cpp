/*
 * Compares what the manifest and the install records say is installed with what is on disk.
 * check_installed loads both, adds up the recorded files for the progress total, then runs
 * check_plugin for each slug, which asks file_problem about each recorded file. One FileCount is
 * passed through all the plug-ins so progress runs over the whole check. Nothing on disk is
 * changed; damage is only reported.
 */
#include "commands/install/installed_check.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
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

// Without a flag the check cannot be cancelled.
bool is_cancelled(const CheckOptions& options) {
  return options.cancelled != nullptr && options.cancelled->load();
}

// The manifest's later record of a slug counts, as in the library.
std::vector<store::InstalledPluginRecord> one_record_per_slug(const store::InstalledManifest& manifest) {
  std::vector<store::InstalledPluginRecord> records;
  for (const store::InstalledPluginRecord& record : manifest) {
    const auto seen = std::ranges::find_if(records, [&](const store::InstalledPluginRecord& earlier) {
      return earlier.plugin_slug == record.plugin_slug;
    });
    // A later record overwrites the earlier one in its place, so the order of first appearance
    // stays. Records a 1.0, b 2.0, a 1.1 give a 1.1, b 2.0.
    if (seen == records.end()) {
      records.push_back(record);
    } else {
      *seen = record;
    }
  }
  return records;
}

// Bundles in the VST3 folder in use that no record lists; staging copies and
// backups (names starting with a dot) are the swap's own.
std::vector<std::string> unknown_bundles(const store::InstalledManifest& manifest) {
  std::vector<std::string> unknown;
  auto folder = store::vst3_target_folder();
  // Without a target folder there is nothing to list, and the rest of the report still stands.
  if (!folder) return unknown;
  // Both sides are compared through name_key and not as plain text. The set is built from every
  // manifest record, so a bundle listed only by an earlier record of a slug still counts as known.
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
  // Sorted so that the report does not depend on the order in which the folder is listed.
  std::ranges::sort(unknown);
  return unknown;
}

// The total is fixed before the first file is checked; checked then grows across all plug-ins.
struct FileCount {
  std::size_t checked = 0;
  std::size_t total = 0;
};

// A bundle without recorded files gives the shared empty list, so callers can loop without a
// special case. The result is a reference into the records, which must outlive it.
const std::vector<store::FileRecord>& files_of(const store::InstallRecords& records,
                                               const std::string& path) {
  static const std::vector<store::FileRecord> none;
  const auto found = records.bundles.find(path);
  return found == records.bundles.end() ? none : found->second;
}

// Walks the same paths and lists as check_plugin, so the total made from it matches the files
// counted there.
std::vector<store::FileRecord> recorded_files(const store::InstallRecords& records,
                                              const store::InstalledPluginRecord& record) {
  std::vector<store::FileRecord> files;
  for (const std::string& path : record.install_paths)
    std::ranges::copy(files_of(records, path), std::back_inserter(files));
  return files;
}

// What is wrong with one recorded file of the bundle at `path`, if anything.
std::optional<std::string> file_problem(const std::string& path, const store::FileRecord& file,
                                        bool digests) {
  const fs::path on_disk = file_in_bundle(platform::utf8_path(path), file.path);
  const std::string where = file.path + " in " + path;
  std::error_code size_error;
  const bool is_file = platform::entry_kind(on_disk) == platform::EntryKind::file;
  const std::uint64_t size = is_file ? fs::file_size(on_disk, size_error) : 0;
  // A folder or other entry under the file's name counts as missing, and so does a file whose size
  // cannot be read.
  if (!is_file || size_error) return "missing file " + where;
  // The size is compared first because it needs no reading of the content; a file of another size
  // is never hashed.
  if (size != file.size) return "changed file " + where;
  if (!digests) return std::nullopt;
  auto facts = file_facts(on_disk);
  // A file that cannot be read for its digest is reported as changed, since it cannot be shown to
  // match.
  if (!facts || facts->sha256 != file.sha256) return "changed file " + where;
  return std::nullopt;
}

// Collects all problems of one plug-in instead of stopping at the first. The state starts as
// "damaged" and means something only when there are problems; the caller drops a result without
// them.
PluginDamage check_plugin(const store::InstalledPluginRecord& record, const store::InstallRecords& records,
                          const CheckOptions& options, FileCount& count) {
  PluginDamage damage{record.plugin_slug, record.version, "damaged", {}};
  std::size_t missing_bundles = 0;
  for (const std::string& path : record.install_paths) {
    const std::vector<store::FileRecord>& files = files_of(records, path);
    if (platform::entry_kind(platform::utf8_path(path)) == platform::EntryKind::none) {
      ++missing_bundles;
      damage.problems.push_back("missing bundle " + path);
      // The files of a missing bundle are counted without being looked at, or the count could not
      // reach the total. With 30 files in all and 10 in the missing bundle, 10 are added in one
      // step.
      count.checked += files.size();
      continue;
    }
    for (const store::FileRecord& file : files) {
      // Looked at before each file, so a cancel waits for one file at most. The partly filled
      // result is dropped by the caller.
      if (is_cancelled(options)) return damage;
      if (auto problem = file_problem(path, file, options.digests))
        damage.problems.push_back(std::move(*problem));
      ++count.checked;
      if (options.progress) options.progress(count.checked, count.total);
    }
  }
  // Two of two bundles gone is "missing"; one of two stays "damaged". The second test keeps a
  // record without install paths, where 0 equals 0, from being called missing.
  if (missing_bundles == record.install_paths.size() && missing_bundles > 0) damage.state = "missing";
  return damage;
}

}  // namespace

// Fails only when the manifest or the records cannot be read. Damage and cancelling are both
// reported in a successful result.
std::expected<CheckReport, std::string> check_installed(const CheckOptions& options) {
  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  auto records = store::read_records();
  if (!records) return std::unexpected(records.error());
  const std::vector<store::InstalledPluginRecord> installed = one_record_per_slug(*manifest);

  FileCount count;
  for (const auto& record : installed) count.total += recorded_files(*records, record).size();
  if (options.progress) options.progress(0, count.total);

  CheckReport report;
  for (const auto& record : installed) {
    PluginDamage damage = check_plugin(record, *records, options, count);
    // After a cancel the current plug-in is neither counted nor reported, as its check may be
    // incomplete. Damage found in earlier plug-ins stays in the report, and unknown bundles are
    // not looked for.
    if (is_cancelled(options)) {
      report.cancelled = true;
      return report;
    }
    // Counts undamaged plug-ins too, while the list holds only those with problems.
    ++report.checked_plugins;
    if (!damage.problems.empty()) report.plugins.push_back(std::move(damage));
  }
  report.unknown_bundles = unknown_bundles(*manifest);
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
