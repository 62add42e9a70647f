#include "commands/install/install_pipeline.hpp"

#include <functional>
#include <future>

#include "commands/install/bundle_files.hpp"
#include "commands/install/cache_paths.hpp"
#include "commands/install/kept_versions.hpp"
#include "commands/install/named_locks.hpp"
#include "commands/install/package_cache.hpp"
#include "commands/install/stage_times.hpp"
#include "lib/build_config.hpp"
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
  const auto statement = release::check_release(
      request.release,
      {release::plugin_kind, request.plugin_slug, config::platform_key, request.expected_sha256},
      options.release_keys);
  if (!statement) return std::unexpected(statement.error());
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
  if (auto stated = release::check_downloaded_size(*statement, release::plugin_kind, package->size());
      !stated) {
    return std::unexpected(stated.error());
  }
  const std::string logged = "download_and_install_plugin: " + request.plugin_slug + ": ";
  log::info(log::commands, logged + "verified " + std::to_string(package->size()) + " bytes");
  StageTimes times;

  auto lock_file = plugin_lock_file(request.plugin_slug);
  if (!lock_file) return std::unexpected("failed to lock plug-in cache: " + lock_file.error());
  static NamedLocks slug_locks;
  const auto held = slug_locks.acquire(request.plugin_slug, *lock_file);
  if (!held) return std::unexpected("failed to lock plug-in cache: " + held.error());
  StageTimer saving(&times, "save");
  auto saved = save_package(request.plugin_slug, request.filename, package->bytes());
  saving.stop();
  if (!saved) return std::unexpected(saved.error());
  const std::filesystem::path saved_path = platform::utf8_path(*saved);
  if (!is_zip_package(saved_path)) return outcome(*saved, {});

  auto cache_folder = plugin_cache_folder(request.plugin_slug);
  if (!cache_folder) return std::unexpected(cache_folder.error());
  // The download's memory, already paged in, takes the package read back.
  StageTimer unpacking(&times, "unpack");
  auto extracted = extract_package(saved_path, *cache_folder, *package, options.extraction);
  if (!extracted) return std::unexpected(extracted.error());
  *package = platform::ByteBuffer();
  unpacking.stop();
  std::vector<std::filesystem::path> bundles;
  if (auto found = find_bundles(*extracted, bundles); !found) {
    (void)remove_extraction(*cache_folder);
    return std::unexpected(found.error());
  }
  // A placed file is the unpacked one under a further name, or a copy of it:
  // the files are read for the record while the bundles are placed, which
  // mostly waits for the disk.
  auto reading =
      std::async(std::launch::async, files_of_bundles, std::cref(bundles), options.extraction.threads);
  const BundleRenamer file_system_renamer;
  auto placed =
      place_found_bundles(bundles, options.renamer != nullptr ? *options.renamer : file_system_renamer,
                          KeepReplacedBundles{}, &times);
  StageTimer recording(&times, "read for the record");
  auto files = reading.get();
  recording.stop();
  // The placed files may be further names of the unpacked ones: the tree goes
  // now, so nothing can write through it into a placed bundle, and on Windows
  // a program holding a placed file cannot keep the next install from
  // clearing it. One that cannot go now is cleared by the next install.
  StageTimer removing(&times, "remove extraction");
  (void)remove_extraction(*cache_folder);
  removing.stop();
  if (!placed) return std::unexpected(placed.error());
  // The bundles are in place: a record that cannot be made only leaves the
  // check without their files.
  const auto recorded =
      files ? record_install(*placed, std::move(*files), *saved, request.expected_sha256, request.release)
            : std::expected<void, std::string>(std::unexpect, files.error());
  if (!recorded) log::warn(log::commands, "install not recorded: " + recorded.error());
  log::info(log::commands,
            logged + "placed " + std::to_string(placed->size()) + " bundles (" + times.text() + ")");
  return outcome(*saved, *placed);
}

}  // namespace brinmoor::install
