#pragma once
// Finding VST3 bundles in an unpacked package and swapping each into the
// VST3 folder through a staging and a backup folder.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/install/named_locks.hpp"
#include "commands/install/stage_times.hpp"

namespace brinmoor::install {

// The renames of a placement, the only steps that touch an installed bundle.
// The error keeps the system's own code, by which a bundle held open by
// another program is told apart.
class BundleRenamer {
 public:
  virtual ~BundleRenamer() = default;
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& error) const;
};

// What becomes of a bundle a swap replaced, once the new one is in place:
// `keep` may move it away from `backup`; what it leaves there is removed.
// The plain keeper keeps nothing.
class ReplacedBundleKeeper {
 public:
  virtual ~ReplacedBundleKeeper() = default;
  virtual void keep(const std::filesystem::path& backup, const std::filesystem::path& destination) const;
};

// The three names of a swap in the VST3 folder: the bundle, its staging copy
// ".NAME.bm-install-tmp" and its backup ".NAME.bm-install-old".
struct SwapPaths {
  std::filesystem::path destination;
  std::filesystem::path staging;
  std::filesystem::path backup;
};
SwapPaths swap_paths(const std::filesystem::path& destination);

// Makes way for a swap: a stranded backup (the only copy of the bundle, left
// by a swap that stopped between its renames) goes back under its name, the
// staging copy and a backup beside a bundle, leftovers both, are removed.
std::expected<void, std::string> prepare_swap(const SwapPaths& paths, const BundleRenamer& renamer);

// Whether a failed swap removes the copy it was to put in place: a staging
// copy goes when the bundle is in use or the last rename fails (a refusal
// to move the old bundle aside leaves it for the next placement to clear);
// a kept version always stays.
enum class IncomingOnFailure { remove, keep };

// Moves the bundle at the destination to the backup and `incoming` (whole and
// on disk, on the destination's volume) under the destination's name; when
// the second rename fails the backup goes back. A rename refused because
// another program holds the bundle fails as "NAME is in use by another
// program (...)".
std::expected<void, std::string> swap_into_place(const std::filesystem::path& incoming,
                                                 const SwapPaths& paths, const BundleRenamer& renamer,
                                                 IncomingOnFailure on_failure);

// Puts the renames on disk, then hands the backup to `keeper` and removes
// what it leaves.
void finish_swap(const SwapPaths& paths, const ReplacedBundleKeeper& keeper);

// The turn on placements of the bundle at `destination`, taken by every
// swap of it in this process and others.
std::expected<NamedLocks::Held, std::string> lock_bundle(const std::filesystem::path& destination);

// Appends the bundles (folders named "*.vst3") found at any depth under
// `folder` to `bundles`, in listing order; does not look inside a bundle or
// a folder whose name begins with "__".
std::expected<void, std::string> find_bundles(const std::filesystem::path& folder,
                                              std::vector<std::filesystem::path>& bundles);

// Copies the content of `source` into `target` (created when missing),
// replacing files that exist there, and puts it on disk before it returns, so
// that a rename that makes the copy live never exposes a file the disk does
// not hold yet. A regular file that can be read is given its new name as a
// further name of the same file where the system allows (both on one
// volume), so its bytes are not written again; otherwise, or when linking
// fails for any reason, its bytes are copied. Files are placed on `threads` threads, with the outcome
// of placing them one after another. The time spent goes into `times`, when
// given, as "copy into staging" and "flush".
std::expected<void, std::string> copy_tree(const std::filesystem::path& source,
                                           const std::filesystem::path& target, unsigned threads = 2,
                                           StageTimes* times = nullptr);

// Resolves the VST3 folder and places every bundle found under
// `extraction_folder` there; returns the placed bundles' paths in order. A
// volume without room for all the bundles is refused before any is copied; a
// swap that another program's open files refuse fails as "NAME is in use by
// another program (...)" with the installed bundle left as it was.
// `keeper` is given each replaced bundle. The time spent goes into `times`,
// when given, as copy_tree's stages and "swap".
std::expected<std::vector<std::string>, std::string> place_bundles(
    const std::filesystem::path& extraction_folder, const BundleRenamer& renamer = {},
    const ReplacedBundleKeeper& keeper = {}, StageTimes* times = nullptr);

// The same for bundles already found (by find_bundles), placed in their order.
std::expected<std::vector<std::string>, std::string> place_found_bundles(
    const std::vector<std::filesystem::path>& bundles, const BundleRenamer& renamer,
    const ReplacedBundleKeeper& keeper, StageTimes* times);

}  // namespace brinmoor::install
