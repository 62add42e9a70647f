#include "platform/folder_tree.hpp"

namespace brinmoor::platform {

// A path longer than the system takes fails its first look-up as too long,
// before the parents are walked.
void create_folders(const std::filesystem::path& folder, std::error_code& error) {
  std::filesystem::create_directories(folder, error);
}

// A file's own permissions do not keep it from being deleted here.
void remove_tree(const std::filesystem::path& path, std::error_code& error) {
  std::filesystem::remove_all(path, error);
}

}  // namespace brinmoor::platform
