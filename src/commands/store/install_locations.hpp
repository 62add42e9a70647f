#pragma once
// Where the manager keeps its own files and where installs place plug-in bundles.

#include <expected>
#include <string>

namespace brinmoor::store {

// %APPDATA%/BrinmoorAudio/Manager, created; "APPDATA is not set" /
// "failed to create manager data directory: ..."
std::expected<std::string, std::string> manager_data_dir();

// The VST3 folder an install places bundles into, created; "ProgramFiles is not set" /
// "failed creating Windows VST3 target directory: ..."
std::expected<std::string, std::string> resolve_vst3_target_folder();

}  // namespace brinmoor::store
