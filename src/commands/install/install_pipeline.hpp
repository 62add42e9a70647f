#pragma once
// The whole install of one plug-in package: download, verify, save, unpack
// and place its bundles.

#include <expected>
#include <span>
#include <string>

#include "commands/http/download.hpp"
#include "commands/install/extraction.hpp"
#include "commands/install/placement.hpp"
#include "commands/release/release_check.hpp"
#include "lib/json.hpp"
#include "lib/progress_channel.hpp"

namespace brinmoor::install {

inline const http::DownloadMessages plugin_download_messages{
    .request_failed = "download request failed",
    .returned_status = "download request returned status",
    .chunk_failed = "failed to read download chunk",
    .integrity_failed = "file integrity check failed (SHA-256 mismatch)",
};

struct InstallRequest {
  std::string url;
  std::string expected_sha256;
  std::string filename;
  std::string plugin_slug;
  release::SignedRelease release = {};
};

struct InstallOptions {
  http::DownloadLimits limits;
  ExtractionOptions extraction;
  const BundleRenamer* renamer = nullptr;  // nothing: the file system's own rename
  // The vendor keys the package must be signed with; none: not checked.
  std::span<const release::PublicKey> release_keys;
};

// Returns the `InstallOutcome`: `mode`, `downloaded_path`, `installed_paths`.
std::expected<Json, std::string> install_plugin(const InstallRequest& request, ProgressChannel& progress,
                                                const InstallOptions& options = {});

}  // namespace brinmoor::install
