#include "platform/folder_tree.hpp"

namespace brinmoor::platform {

// A path longer than the system takes fails its first look-up as too long,
// before the parents are walked.
void create_folders(const std::filesystem::path& folder, std::error_code& error) {
  std::filesystem::create_directories(folder, error);
}

void create_folder(const std::filesystem::path& folder, std::error_code& error) {
  std::filesystem::create_directory(folder, error);
}

}  // namespace brinmoor::platform
