/*
 * Builds the default VST3 folder from the program files path the caller supplies.
 */
#include "commands/store/store_paths.hpp"

#include "platform/paths.hpp"

namespace brinmoor::store {

std::string default_vst3_folder(std::string_view program_files) {
  return platform::join_path(std::string(program_files), {"Common Files", "VST3"});
}

}  // namespace brinmoor::store
