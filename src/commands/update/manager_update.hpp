#pragma once
// Fetching a manager installer, verifying it, saving it in the update folder
// and handing over to it.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "commands/release/release_check.hpp"
#include "commands/update/update_flag.hpp"
#include "lib/progress_channel.hpp"

namespace brinmoor {

struct UpdateRequest {
  std::string url;
  std::string expected_sha256;
  std::string filename;  // may be blank: the name then comes from the URL
  release::SignedRelease release = {};
};

// What an update run does beyond downloading and the update folder. Tests
// replace the parts that would start a program, end the process or need a
// faulty disk.
struct UpdateServices {
  UpdateFlag& in_progress;
  // Writes the verified installer of install_manager_update and puts it on disk.
  std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                 std::span<const unsigned char>)>
      write_installer;
  // Opens a file with the program the system associates with its type.
  std::function<std::expected<void, std::string>(const std::string& path)> open_installer;
  std::function<void()> end_application;
  // The vendor keys an installer must be signed with; none: not checked.
  std::span<const release::PublicKey> release_keys = {};
};

// The process-wide flag, the system's file writing and opening, the
// application's exit handler and the build's release keys.
UpdateServices process_update_services();

// Downloads, verifies, saves and opens the installer, then ends the
// application. Refused while another run holds the flag; on success the flag
// stays set.
std::expected<void, std::string> install_manager_update(const UpdateRequest& request,
                                                        ProgressChannel& progress,
                                                        const UpdateServices& services);

// The same download and hand-over without the flag, the log lines, the size
// check or the end of the application; returns the saved file's full path.
std::expected<std::string, std::string> download_and_open_manager_update(const UpdateRequest& request,
                                                                         ProgressChannel& progress,
                                                                         const UpdateServices& services);

}  // namespace brinmoor
