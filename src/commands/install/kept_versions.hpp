#pragma once
// Keeping the bundles an install replaces, putting a kept version back, and
// recording what an install placed.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "commands/install/placement.hpp"
#include "commands/release/release_check.hpp"
#include "commands/store/install_records.hpp"
#include "lib/json.hpp"

namespace brinmoor::install {

// Keeps a replaced bundle that the manifest knows (the version it was
// installed at) in the kept-versions folder, as the incoming record of its
// install path. A rename where the folder is on the bundle's volume; a copy,
// then the removal of the backup, where it is not. A bundle the manifest does
// not know, or one that cannot be kept, is left to be removed.
class KeepReplacedBundles : public ReplacedBundleKeeper {
 public:
  void keep(const std::filesystem::path& backup, const std::filesystem::path& destination) const override;
};

// Records each placed bundle with its files (`files[i]` those of
// `placed_paths[i]`), the package's digest and the statement it came with.
std::expected<void, std::string> record_install(const std::vector<std::string>& placed_paths,
                                                std::vector<std::vector<store::FileRecord>> files,
                                                const std::string& package_path,
                                                const std::string& package_sha256,
                                                const release::SignedRelease& release);

// Swaps the kept previous version of `plugin_slug` back in with the crash-safe
// swap (the kept copy renamed into place, copied first where it lives on
// another volume), removes the bundles only the newer version had, records
// the version in the manifest and holds the plug-in there. With `keys`, only
// a version whose recorded statement verifies against its package's recorded
// digest is put back. Returns {"record": the manifest record, "held_at": version}.
std::expected<Json, std::string> roll_back_plugin(const std::string& plugin_slug,
                                                  std::span<const release::PublicKey> keys,
                                                  const BundleRenamer& renamer = {});

// [{"plugin_slug", "previous_version" (or null), "held_at" (or null),
// "kept_bytes", "held_package_sha256", "held_statement", "held_signature"
// (each or null)}] for every plug-in with a
// kept version or a hold.
std::expected<Json, std::string> kept_versions_summary();

// Removes every kept previous version; holds stay.
std::expected<void, std::string> remove_kept_versions();

}  // namespace brinmoor::install
