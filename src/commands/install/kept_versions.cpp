/*
 * Keeps the bundles that an install replaces and can put them back. KeepReplacedBundles::keep
 * moves a replaced bundle into a folder of its own and notes it under `incoming` in the install
 * records, while record_install stores the files, digest and statement of the new one.
 * roll_back_plugin works from a plug-in's `previous` entry: it checks the kept version, swaps its
 * bundles in, then rewrites the manifest and the records and sets a hold. The manifest and the
 * records are the state these functions share.
 */
#include "commands/install/kept_versions.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "commands/install/free_space.hpp"
#include "commands/release/release_statement.hpp"
#include "commands/store/install_records.hpp"
#include "commands/store/installed_manifest.hpp"
#include "lib/build_config.hpp"
#include "lib/utc_time.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "platform/volumes.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

bool holds(const std::vector<std::string>& paths, const std::string& path) {
  return std::ranges::find(paths, path) != paths.end();
}

// Anything under the path counts, a file as well as a folder.
bool something_at(const fs::path& path) { return platform::entry_kind(path) != platform::EntryKind::none; }

// A folder of its own for one kept bundle: the time and a counter in hex.
std::expected<fs::path, std::string> new_kept_folder() {
  auto root = store::kept_versions_folder();
  if (!root) return std::unexpected(root.error());
  // Shared by all calls in the process, so two folders made at the same clock reading still get
  // different names; atomic because calls may come from different threads.
  static std::atomic<unsigned> counter = 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char name[48];
  // A time of 255 ns with counter 1 gives "ff-1". The longest name, 16 and 8 hex digits with the
  // dash and the end mark, takes 26 of the 48 bytes.
  std::snprintf(
      name, sizeof name, "%llx-%x",
      static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
      counter.fetch_add(1));
  const fs::path folder = platform::utf8_path(*root) / name;
  std::error_code error;
  platform::create_folders(folder, error);
  if (error) return std::unexpected(error.message());
  return folder;
}

// When either volume cannot be read the answer is false, which leads callers to copy; a copy works
// on one volume too.
bool on_one_volume(const fs::path& a, const fs::path& b) {
  auto first = platform::volume_space(a);
  auto second = platform::volume_space(b);
  return first && second && first->volume == second->volume;
}

// Moves the tree at `from` to `to` (which must not exist): a rename on one
// volume, else a copy and the removal of the original.
std::expected<void, std::string> move_tree(const fs::path& from, const fs::path& to) {
  // The parent folders are compared because `to` does not exist yet.
  if (on_one_volume(from.parent_path(), to.parent_path())) {
    std::error_code error;
    platform::rename_path(from, to, error);
    // A failed rename is not the end: the copy below is tried next.
    if (!error) return {};
  }
  if (auto copied = copy_tree(from, to); !copied) {
    std::error_code ignored;
    // Clears a half-made copy. The original has not been touched at this point, so the caller
    // still has the whole tree at `from`.
    platform::remove_tree(to, ignored);
    return copied;
  }
  // The copy is complete by now, so a leftover original does not make the move fail.
  std::error_code ignored;
  platform::remove_tree(from, ignored);
  return {};
}

// Returns a pointer into the manifest passed in, valid only while that manifest lives and its
// records are not moved, or null when no record lists the path.
const store::InstalledPluginRecord* record_with_path(const store::InstalledManifest& manifest,
                                                     const std::string& path) {
  const auto found = std::ranges::find_if(
      manifest, [&](const store::InstalledPluginRecord& r) { return holds(r.install_paths, path); });
  return found == manifest.end() ? nullptr : &*found;
}

// Puts one kept bundle back under its install path.
std::expected<void, std::string> swap_back(const store::KeptBundle& bundle, const BundleRenamer& renamer) {
  const fs::path destination = platform::utf8_path(bundle.install_path);
  const fs::path kept = platform::utf8_path(bundle.kept_path);
  // Held until the function returns, so the lock covers the whole swap from preparing to
  // finishing.
  auto held = lock_bundle(destination);
  if (!held) return std::unexpected(held.error());
  const SwapPaths paths = swap_paths(destination);
  if (auto prepared = prepare_swap(paths, renamer); !prepared) return prepared;
  std::error_code error;
  platform::create_folders(destination.parent_path(), error);
  if (error) return std::unexpected("failed to create target directory: " + error.message());
  if (on_one_volume(kept.parent_path(), destination.parent_path())) {
    // The kept tree itself is moved into place here. It is the only copy of the old version, so a
    // failed swap must not delete it.
    if (auto swapped = swap_into_place(kept, paths, renamer, IncomingOnFailure::keep); !swapped)
      return swapped;
  } else {
    // Renaming does not work across volumes, so the tree is first copied to the staging path and
    // swapped in from there. A failed swap may delete that staging copy, since the kept one still
    // exists.
    if (auto copied = copy_tree(kept, paths.staging); !copied) return copied;
    if (auto swapped = swap_into_place(paths.staging, paths, renamer, IncomingOnFailure::remove); !swapped) {
      return swapped;
    }
  }
  // The keeper given here is not KeepReplacedBundles, so the newer bundle being replaced is not
  // noted as an incoming kept version.
  finish_swap(paths, ReplacedBundleKeeper{});
  // Done last: until the swap has worked, the kept copy is what a further try would need.
  store::remove_kept_bundle(bundle);
  return {};
}

// With keys, whether the statement recorded for the kept version's package
// was signed by one of them and still matches that package's recorded digest.
std::expected<void, std::string> check_kept_release(const store::InstallRecords& records,
                                                    const store::KeptVersion& kept, const std::string& slug,
                                                    std::span<const release::PublicKey> keys) {
  // Without keys nothing is checked, and a version with no recorded statement can be rolled back
  // to.
  if (keys.empty()) return {};
  const auto digest = records.packages.find(kept.package_path);
  // The statement is checked against this digest, so without it there is nothing to compare and
  // the rollback is refused.
  if (digest == records.packages.end()) return std::unexpected("its package's digest is not recorded");
  // Stays empty when no statement was recorded; check_release then decides on an empty release.
  release::SignedRelease recorded;
  if (const auto found = records.statements.find(kept.package_path); found != records.statements.end()) {
    recorded = {found->second.statement, found->second.signature};
  }
  auto checked = release::check_release(
      recorded, {release::plugin_kind, slug, config::platform_key, digest->second}, keys);
  if (!checked) return std::unexpected(checked.error());
  return {};
}

// The recorded digest of the package the manifest names for `slug`, or null.
Json package_digest(const store::InstallRecords& records, const store::InstalledManifest& manifest,
                    const std::string& slug) {
  const auto record = std::ranges::find_if(
      manifest, [&](const store::InstalledPluginRecord& r) { return r.plugin_slug == slug; });
  // Null is a normal answer here: the plug-in may have left the manifest while its entry in the
  // records remains.
  if (record == manifest.end()) return nullptr;
  const auto digest = records.packages.find(record->package_path);
  return digest == records.packages.end() ? Json(nullptr) : Json(digest->second);
}

// The recorded statement and signature of the package the manifest names for
// `slug`, or two nulls.
std::pair<Json, Json> package_statement(const store::InstallRecords& records,
                                        const store::InstalledManifest& manifest, const std::string& slug) {
  const auto record = std::ranges::find_if(
      manifest, [&](const store::InstalledPluginRecord& r) { return r.plugin_slug == slug; });
  if (record == manifest.end()) return {nullptr, nullptr};
  const auto found = records.statements.find(record->package_path);
  if (found == records.statements.end()) return {nullptr, nullptr};
  return {found->second.statement, found->second.signature};
}

}  // namespace

// Keeping is a best effort. The function returns no error, so each failure just ends it with no
// version kept, and the install goes on. The version is taken from the manifest, so this must run
// while the manifest still describes the replaced bundle.
void KeepReplacedBundles::keep(const fs::path& backup, const fs::path& destination) const {
  const std::string install_path = platform::path_text(destination);
  auto manifest = store::read_manifest();
  if (!manifest) return;
  const store::InstalledPluginRecord* record = record_with_path(*manifest, install_path);
  // A bundle that no record lists has no known version or package, so it could not be offered for
  // a rollback.
  if (record == nullptr) return;
  auto folder = new_kept_folder();
  if (!folder) return;
  // The bundle keeps its own name inside the new folder, so bundles with the same name from
  // different installs do not collide.
  const fs::path kept = *folder / destination.filename();
  if (!move_tree(backup, kept)) {
    std::error_code ignored;
    platform::remove_tree(*folder, ignored);
    return;
  }
  const auto recorded = store::change_records([&](store::InstallRecords& records) {
    // The entry for this path is about to be overwritten. Its kept copy goes first, or it would
    // stay on disk with no record pointing to it.
    if (const auto earlier = records.incoming.find(install_path); earlier != records.incoming.end()) {
      store::remove_kept_bundle(earlier->second.bundle);
    }
    // These are the files of the old bundle. They must be copied before record_install writes the
    // new bundle's files under the same path; a rollback restores them from here.
    std::vector<store::FileRecord> files;
    if (const auto known = records.bundles.find(install_path); known != records.bundles.end())
      files = known->second;
    records.incoming[install_path] = {
        record->version, record->package_path, {install_path, platform::path_text(kept), std::move(files)}};
  });
  // A kept copy without a record could never be found again, so its folder is removed.
  if (!recorded) {
    std::error_code ignored;
    platform::remove_tree(*folder, ignored);
  }
}

std::expected<void, std::string> record_install(const std::vector<std::string>& placed_paths,
                                                std::vector<std::vector<store::FileRecord>> files,
                                                const std::string& package_path,
                                                const std::string& package_sha256,
                                                const release::SignedRelease& release) {
  return store::change_records([&](store::InstallRecords& records) {
    // Paths and file lists belong together by position, so both must be in the same order. The
    // loop ends with the shorter of the two.
    for (std::size_t i = 0; i < placed_paths.size() && i < files.size(); ++i) {
      records.bundles[placed_paths[i]] = std::move(files[i]);
    }
    records.packages[package_path] = package_sha256;
    // A statement is stored only together with its signature. Otherwise an older one is erased,
    // since the same package path may now hold a different package with a new digest.
    if (release.statement && release.signature) {
      records.statements[package_path] = {*release.statement, *release.signature};
    } else {
      records.statements.erase(package_path);
    }
  });
}

// Does all its checks before touching a bundle: a version is kept, the plug-in is in the manifest,
// the release passes and the kept copies exist. Then the bundles are swapped, the manifest is
// written, and the records follow.
std::expected<Json, std::string> roll_back_plugin(const std::string& plugin_slug,
                                                  std::span<const release::PublicKey> keys,
                                                  const BundleRenamer& renamer) {
  auto records = store::read_records();
  if (!records) return std::unexpected(records.error());
  const auto keep = records->plugins.find(plugin_slug);
  const std::optional<store::KeptVersion> kept =
      keep == records->plugins.end() ? std::nullopt : keep->second.previous;
  if (!kept.has_value()) return std::unexpected("no previous version of " + plugin_slug + " is kept");
  const store::KeptVersion& previous = *kept;
  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  // Points into the manifest loaded here; the record is edited in place below and the whole
  // manifest is written back.
  const auto record = std::ranges::find_if(
      *manifest, [&](const store::InstalledPluginRecord& r) { return r.plugin_slug == plugin_slug; });
  if (record == manifest->end()) {
    return std::unexpected("plugin '" + plugin_slug + "' is not in the installed manifest");
  }
  if (auto signed_release = check_kept_release(*records, previous, plugin_slug, keys); !signed_release) {
    return std::unexpected("cannot roll back to " + previous.version + ": " + signed_release.error());
  }
  // All copies are looked for before the first swap, so one that is missing is found while the
  // installed version is still whole.
  for (const store::KeptBundle& bundle : previous.bundles) {
    if (!something_at(platform::utf8_path(bundle.kept_path))) {
      return std::unexpected("the kept copy of version " + previous.version +
                             " is missing: " + bundle.kept_path);
    }
  }

  std::vector<std::string> rolled_back;
  for (const store::KeptBundle& bundle : previous.bundles) {
    if (auto swapped = swap_back(bundle, renamer); !swapped) return std::unexpected(swapped.error());
    rolled_back.push_back(bundle.install_path);
  }
  // Bundles that only the newer version had go with it.
  std::vector<std::string> dropped;
  // If the newer version has bundles A and B and the kept one only A, then B is deleted and listed
  // as dropped. This reads the newer version's paths, so it must come before the record is
  // overwritten below.
  for (const std::string& path : record->install_paths) {
    if (holds(rolled_back, path)) continue;
    std::error_code ignored;
    platform::remove_tree(platform::utf8_path(path), ignored);
    dropped.push_back(path);
  }

  record->version = previous.version;
  record->install_paths = rolled_back;
  record->package_path = previous.package_path;
  record->installed_at =
      utc_iso_text(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  if (auto written = store::write_manifest(*manifest); !written) return std::unexpected(written.error());
  // The check compares disk and records, so the old file lists return with the old bundles and the
  // dropped ones are erased. `previous` is cleared because its kept copies have been used up,
  // which means a second rollback finds nothing kept.
  auto recorded = store::change_records([&](store::InstallRecords& changed) {
    for (const store::KeptBundle& bundle : previous.bundles)
      changed.bundles[bundle.install_path] = bundle.files;
    for (const std::string& path : dropped) changed.bundles.erase(path);
    store::PluginKeep& plugin = changed.plugins[plugin_slug];
    plugin.previous.reset();
    plugin.held_at = previous.version;
  });
  if (!recorded) return std::unexpected(recorded.error());
  return Json{{"record", store::record_json(*record)}, {"held_at", previous.version}};
}

std::expected<Json, std::string> kept_versions_summary() {
  auto records = store::read_records();
  if (!records) return std::unexpected(records.error());
  auto manifest = store::read_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  Json summary = Json::array();
  for (const auto& item : records->plugins) {
    const std::string& slug = item.first;
    const store::PluginKeep& keep = item.second;
    const store::KeptVersion* previous = keep.previous ? &*keep.previous : nullptr;
    const std::string* held = keep.held_at ? &*keep.held_at : nullptr;
    // Both are empty when, for example, a rollback has used up the kept version and the hold was
    // released afterwards; such an entry has nothing to show.
    if (previous == nullptr && held == nullptr) continue;
    std::uint64_t bytes = 0;
    if (previous != nullptr) {
      // Measured on disk at each call and added up over all bundles; a plug-in that is only held
      // reports 0.
      for (const store::KeptBundle& bundle : previous->bundles)
        bytes += tree_size(platform::utf8_path(bundle.kept_path));
    }
    // The digest of the held version's saved package, by which a repair
    // takes that package again rather than the newer release.
    const Json held_package_sha256 =
        held != nullptr ? package_digest(*records, *manifest, slug) : Json(nullptr);
    // Looked up only for a held plug-in, as the digest is. Without a hold both parts are null,
    // even if a statement is recorded.
    const auto held_statement = held != nullptr ? package_statement(*records, *manifest, slug)
                                                : std::pair{Json(nullptr), Json(nullptr)};
    summary.push_back(
        Json{{"plugin_slug", slug},
             {"previous_version", previous != nullptr ? Json(previous->version) : Json(nullptr)},
             {"held_at", held != nullptr ? Json(*held) : Json(nullptr)},
             {"kept_bytes", bytes},
             {"held_package_sha256", held_package_sha256},
             {"held_statement", held_statement.first},
             {"held_signature", held_statement.second}});
  }
  return summary;
}

// Deletes the kept copies of all plug-ins and forgets them. Holds stay, and so do entries under
// `incoming`.
std::expected<void, std::string> remove_kept_versions() {
  return store::change_records([](store::InstallRecords& records) {
    for (auto& item : records.plugins) {
      std::optional<store::KeptVersion>& previous = item.second.previous;
      if (!previous.has_value()) continue;
      for (const store::KeptBundle& bundle : previous->bundles) store::remove_kept_bundle(bundle);
      previous.reset();
    }
    // Entries are erased in a second pass because erasing inside the loop above could invalidate
    // its iterator. A plug-in that is still held keeps its entry.
    std::erase_if(records.plugins,
                  [](const auto& item) { return !item.second.previous && !item.second.held_at; });
  });
}

}  // namespace brinmoor::install
