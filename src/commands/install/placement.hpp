#pragma once
// Finding VST3 bundles in an unpacked package and swapping each into the
// VST3 folder through a staging and a backup folder.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
// The time spent goes into `times`, when given, as copy_tree's stages and
// "swap".
std::expected<std::vector<std::string>, std::string> place_bundles(
    const std::filesystem::path& extraction_folder, const BundleRenamer& renamer = {},
    StageTimes* times = nullptr);

}  // namespace brinmoor::install
