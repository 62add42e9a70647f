#pragma once
// Finding VST3 bundles in an unpacked package and swapping each into the
// VST3 folder through a staging and a backup folder.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
// replacing files that exist there, and puts what it wrote on disk before it
// returns, so that a rename that makes the copy live never exposes a file the
// disk does not hold yet. Files are copied on `threads` threads, with the
// outcome of copying them one after another.
std::expected<void, std::string> copy_tree(const std::filesystem::path& source,
                                           const std::filesystem::path& target, unsigned threads = 2);

// Resolves the VST3 folder and places every bundle found under
// `extraction_folder` there; returns the placed bundles' paths in order. A
// volume without room for all the bundles is refused before any is copied; a
// swap that another program's open files refuse fails as "NAME is in use by
// another program (...)" with the installed bundle left as it was.
std::expected<std::vector<std::string>, std::string> place_bundles(
    const std::filesystem::path& extraction_folder, const BundleRenamer& renamer = {});

}  // namespace brinmoor::install
