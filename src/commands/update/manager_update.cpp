/*
 * Takes a manager installer from request to opened file in two variants that share the same steps:
 * settle the file name, check the release statement, download and verify in memory, save to the
 * update folder, open. Nothing is written to that folder until the download has passed its checks,
 * and a failed check, download or write ends the run. install_manager_update adds the process
 * flag, logging, an emptied folder, a size check after writing and the end of the application;
 * download_and_open_manager_update returns the saved path instead.
 */
#include "commands/update/manager_update.hpp"

#include <chrono>
#include <thread>

#include "commands/http/download.hpp"
#include "commands/http/download_cache.hpp"
#include "commands/release/build_keys.hpp"
#include "commands/update/app_exit.hpp"
#include "commands/update/update_file_name.hpp"
#include "lib/build_config.hpp"
#include "lib/log.hpp"
#include "lib/version_triple.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

const http::DownloadMessages update_download_messages{
    .request_failed = "update download request failed",
    .returned_status = "update download returned status",
    .chunk_failed = "failed to read update chunk",
    .integrity_failed = "update integrity check failed (SHA-256 mismatch)",
};

constexpr std::chrono::milliseconds hand_over_delay{500};

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Settles the name for saving and refuses a request without a digest, so both callers stop before
// any download. A blank filename falls back to the URL; either source goes through the same path
// check, since the name is later joined to the update folder.
std::expected<std::string, std::string> effective_file_name(const UpdateRequest& request) {
  const std::string name = is_blank(request.filename) ? update_file_name(request.url) : request.filename;
  if (!platform::is_single_path_component(name)) {
    return std::unexpected("update file name is not a single path component: " + name);
  }
  if (request.expected_sha256.empty()) {
    return std::unexpected(std::string("expected SHA-256 digest is empty"));
  }
  return name;
}

// The installer's release statement, checked before anything is downloaded;
// a signed installer must also be newer than the running manager, so an old
// one cannot be handed out again.
std::expected<std::optional<release::Statement>, std::string> check_update_release(
    const UpdateRequest& request, const UpdateServices& services) {
  auto statement = release::check_release(
      request.release,
      {release::manager_kind, release::manager_product, config::platform_key, request.expected_sha256},
      services.release_keys);
  if (!statement) return std::unexpected(statement.error());
  const std::optional<release::Statement>& stated = *statement;
  // Without a statement there is no version to compare, so this test applies only when one came
  // back.
  if (stated.has_value() && !is_newer_than_running(stated->version)) {
    return std::unexpected("update " + stated->version + " is not newer than the running manager " +
                           config::version);
  }
  return statement;
}

// Returns the installer in memory once its digest has been verified and its size has been put to
// the statement; both entry points take the bytes they save from here.
std::expected<platform::ByteBuffer, std::string> download_stated(
    const UpdateRequest& request, const std::optional<release::Statement>& statement,
    ProgressChannel& progress) {
  auto installer =
      http::download_verified(request.url, request.expected_sha256, progress, update_download_messages);
  if (!installer) return std::unexpected(installer.error());
  if (auto stated = release::check_downloaded_size(statement, release::manager_kind, installer->size());
      !stated) {
    return std::unexpected(stated.error());
  }
  return installer;
}

// Only works out the path; the folder may not exist yet. A missing cache root is reported with the
// same words as a failed creation.
std::expected<std::filesystem::path, std::string> update_folder() {
  auto root = http::cache_root();
  if (!root) return std::unexpected("failed to create update directory: " + root.error());
  return *root / "update";
}

std::expected<void, std::string> create_update_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("failed to create update directory: " + error.message());
  return {};
}

std::expected<void, std::string> open_installer(const UpdateServices& services,
                                                const std::filesystem::path& file) {
  if (auto opened = services.open_installer(platform::path_text(file)); !opened) {
    return std::unexpected("failed to open installer: " + opened.error());
  }
  return {};
}

// Everything between taking and releasing the flag; a failure here clears it.
std::expected<void, std::string> install_steps(const UpdateRequest& request, ProgressChannel& progress,
                                               const UpdateServices& services) {
  // Checked before anything of the request reaches the log.
  const auto name = effective_file_name(request);
  if (!name) {
    log::warn(log::commands, "install_manager_update: refused request: " + name.error());
    return std::unexpected(name.error());
  }
  const auto statement = check_update_release(request, services);
  if (!statement) {
    log::warn(log::commands, "install_manager_update: refused update: " + statement.error());
    return std::unexpected(statement.error());
  }
  log::info(log::commands, "install_manager_update: start url=" + request.url +
                               " sha=" + request.expected_sha256 + " filename=" + request.filename);
  const auto installer = download_stated(request, *statement, progress);
  if (!installer) return std::unexpected(installer.error());
  const std::uint64_t downloaded = installer->size();
  log::info(log::commands, "install_manager_update: downloaded " + std::to_string(downloaded) + " bytes");

  const auto folder = update_folder();
  if (!folder) return std::unexpected(folder.error());
  // Whatever an earlier run left goes; a folder that is not there is fine.
  std::error_code ignored;
  // Runs after the download, so a failed download leaves the earlier files alone. A removal error
  // is dropped: if the folder is unusable, creating it or writing the file reports that.
  std::filesystem::remove_all(*folder, ignored);
  if (auto created = create_update_folder(*folder); !created) return created;
  // The name has passed the single-component check, which keeps the joined path directly inside
  // the folder.
  const std::filesystem::path file = *folder / platform::utf8_path(*name);
  log::info(log::commands, "install_manager_update: writing update to " + platform::path_text(file));

  if (auto written = services.write_installer(file, installer->bytes()); !written) {
    return std::unexpected("failed to write update file: " + written.error());
  }
  std::error_code size_error;
  std::uint64_t size = std::filesystem::file_size(file, size_error);
  // An unreadable size counts as 0 and so fails the comparison for any download that is not empty.
  // With 1000 bytes downloaded and 600 on disk, the error reads "600 of 1000 bytes written".
  if (size_error) size = 0;
  const std::string sizes = std::to_string(size) + " of " + std::to_string(downloaded);
  if (size != downloaded) {
    log::error(log::commands, "install_manager_update: short write " + sizes + " bytes");
    return std::unexpected("update file is incomplete (" + sizes + " bytes written)");
  }
  log::info(log::commands,
            "install_manager_update: file written and verified (" + std::to_string(size) + " bytes)");
  return open_installer(services, file);
}

}  // namespace

// Binds the flag by reference to the process-wide object, so the services made by separate calls
// share one guard and may outlive this function. The exit code passed on is 0, as the application
// is ended only after a successful hand-over.
UpdateServices process_update_services() {
  return UpdateServices{
      .in_progress = process_update_flag(),
      .write_installer = platform::write_file_synced,
      .open_installer = platform::open_with_default_handler,
      .end_application = [] { end_application(0); },
      .release_keys = release::build_keys(),
  };
}

std::expected<void, std::string> install_manager_update(const UpdateRequest& request,
                                                        ProgressChannel& progress,
                                                        const UpdateServices& services) {
  // try_set tests and sets in one atomic step, so of two simultaneous calls just one goes on. The
  // loser must leave the flag alone, since clearing it would release the other run's hold.
  if (!services.in_progress.try_set()) {
    log::warn(log::commands,
              "install_manager_update: another update is already in progress — ignoring duplicate call");
    return std::unexpected(std::string("an update is already in progress"));
  }
  if (auto handed_over = install_steps(request, progress, services); !handed_over) {
    // A failed run gives the flag back so that a later attempt can start. After success it stays
    // set, which keeps a second run from starting during the delay and the shutdown.
    services.in_progress.clear();
    return handed_over;
  }
  // Gives the installer a moment to come up before the manager goes away.
  std::this_thread::sleep_for(hand_over_delay);
  services.end_application();
  return {};
}

std::expected<std::string, std::string> download_and_open_manager_update(const UpdateRequest& request,
                                                                         ProgressChannel& progress,
                                                                         const UpdateServices& services) {
  const auto name = effective_file_name(request);
  if (!name) return std::unexpected(name.error());
  const auto statement = check_update_release(request, services);
  if (!statement) return std::unexpected(statement.error());
  const auto installer = download_stated(request, *statement, progress);
  if (!installer) return std::unexpected(installer.error());

  const auto folder = update_folder();
  if (!folder) return std::unexpected(folder.error());
  if (auto created = create_update_folder(*folder); !created) return std::unexpected(created.error());
  const std::filesystem::path file = *folder / platform::utf8_path(*name);
  // Writes through the platform directly: a write_installer put into the services has no effect
  // here, while open_installer and release_keys do.
  if (auto written = platform::write_whole_file(file, installer->bytes()); !written) {
    return std::unexpected("failed to write update file: " + written.error());
  }
  if (auto opened = open_installer(services, file); !opened) return std::unexpected(opened.error());
  return platform::path_text(file);
}

}  // namespace brinmoor
