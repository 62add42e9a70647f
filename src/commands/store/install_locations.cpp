#include "commands/store/install_locations.hpp"

#include <filesystem>
#include <system_error>

#include "commands/store/manager_config.hpp"
#include "commands/store/store_paths.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor::store {
namespace {

// An existing folder is no error.
std::expected<void, std::string> create_folder_tree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(platform::utf8_path(folder), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

std::expected<std::string, std::string> manager_data_dir() {
  const auto app_data = platform::env("APPDATA");
  if (!app_data) return std::unexpected("APPDATA is not set");
  std::string folder = platform::join_path(*app_data, {"BrinmoorAudio", "Manager"});
  if (auto created = create_folder_tree(folder); !created) {
    return std::unexpected("failed to create manager data directory: " + created.error());
  }
  return folder;
}

std::expected<std::string, std::string> vst3_target_folder() {
  const ManagerConfig config = load_settings();
  const auto program_files = platform::env("ProgramFiles");
  if (!program_files) return std::unexpected("ProgramFiles is not set");
  std::string target = config.custom_vst3_path.value_or(default_vst3_folder(*program_files));
  constexpr std::string_view failure = "failed creating Windows VST3 target directory: ";
  // An install must never fall back to the working folder: creating "" would
  // fail with a puzzling cause, and a relative folder would be made, and
  // recorded, wherever the manager happened to be started.
  if (target.empty()) return std::unexpected(std::string(failure) + "the folder path is empty");
  if (!platform::utf8_path(target).is_absolute()) {
    return std::unexpected(std::string(failure) + "the folder path is not absolute");
  }
  return target;
}

std::expected<std::string, std::string> resolve_vst3_target_folder() {
  auto target = vst3_target_folder();
  if (!target) return target;
  if (auto created = create_folder_tree(*target); !created) {
    return std::unexpected("failed creating Windows VST3 target directory: " + created.error());
  }
  return target;
}

}  // namespace brinmoor::store
