#include "commands/install/install_pipeline.hpp"

#include "commands/install/cache_paths.hpp"
#include "commands/install/kept_versions.hpp"
#include "commands/install/named_locks.hpp"
#include "commands/install/package_cache.hpp"
#include "lib/log.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {
namespace {

Json outcome(const std::string& package_path, const std::vector<std::string>& installed_paths) {
  return Json{{"mode", installed_paths.empty() ? "downloaded" : "installed"},
              {"downloaded_path", package_path},
              {"installed_paths", installed_paths}};
}

}  // namespace

std::expected<Json, std::string> install_plugin(const InstallRequest& request, ProgressChannel& progress,
                                                const InstallOptions& options) {
  if (!platform::is_single_path_component(request.filename)) {
    return std::unexpected("invalid file name \"" + request.filename +
                           "\": it must be a single path component");
  }
  if (!platform::is_single_path_component(request.plugin_slug)) {
    return std::unexpected("invalid plugin slug \"" + request.plugin_slug +
                           "\": it must be a single path component");
  }
  // A package saved before whose digest still matches is not fetched again.
  std::expected<platform::ByteBuffer, std::string> package(std::unexpect, "");
  if (auto cached = cached_package(request.plugin_slug, request.filename, request.expected_sha256)) {
    progress.send(http::download_progress(cached->size(), cached->size()));
    package = std::move(*cached);
  } else {
    package = http::download_verified(request.url, request.expected_sha256, progress,
                                      plugin_download_messages, options.limits);
  }
  if (!package) return std::unexpected(package.error());

  auto lock_file = plugin_lock_file(request.plugin_slug);
  if (!lock_file) return std::unexpected("failed to lock plug-in cache: " + lock_file.error());
  static NamedLocks slug_locks;
  const auto held = slug_locks.acquire(request.plugin_slug, *lock_file);
  if (!held) return std::unexpected("failed to lock plug-in cache: " + held.error());
  auto saved = save_package(request.plugin_slug, request.filename, package->bytes());
  if (!saved) return std::unexpected(saved.error());
  const std::filesystem::path saved_path = platform::utf8_path(*saved);
  if (!is_zip_package(saved_path)) return outcome(*saved, {});

  auto cache_folder = plugin_cache_folder(request.plugin_slug);
  if (!cache_folder) return std::unexpected(cache_folder.error());
  // The download's memory, already paged in, takes the package read back.
  auto extracted = extract_package(saved_path, *cache_folder, *package, options.extraction);
  if (!extracted) return std::unexpected(extracted.error());
  *package = platform::ByteBuffer();
  const BundleRenamer file_system_renamer;
  auto placed = place_bundles(*extracted, options.renamer != nullptr ? *options.renamer : file_system_renamer,
                              KeepReplacedBundles{});
  if (!placed) return std::unexpected(placed.error());
  // The bundles are in place: a record that cannot be made only leaves the
  // check without their files.
  if (auto recorded = record_install(*placed, *saved, request.expected_sha256); !recorded) {
    log::warn(log::commands, "install not recorded: " + recorded.error());
  }
  return outcome(*saved, *placed);
}

}  // namespace brinmoor::install
