#pragma once
// Where the manager keeps its own files and where installs place plug-in bundles.

#include <expected>
#include <string>

namespace brinmoor::store {

// %APPDATA%/BrinmoorAudio/Manager, created; "APPDATA is not set" /
// "failed to create manager data directory: ..."
std::expected<std::string, std::string> manager_data_dir();

// The VST3 folder an install places bundles into, as the settings and
// ProgramFiles give it, not created; "ProgramFiles is not set" / "failed
// creating Windows VST3 target directory: " + why the path cannot be one.
std::expected<std::string, std::string> vst3_target_folder();

// The same, created; "failed creating Windows VST3 target directory: ..."
std::expected<std::string, std::string> resolve_vst3_target_folder();

}  // namespace brinmoor::store
