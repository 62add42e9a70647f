#pragma once
// Paths of the local store, built as text with the platform's separator.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brinmoor::store {

// `base` followed by each component, one separator between them; a base that
// already ends with the separator does not get a second one.
std::string join_path(std::string base, std::initializer_list<std::string_view> components);

// `program_files` + "Common Files" + "VST3".
std::string default_vst3_folder(std::string_view program_files);

// A path object for UTF-8 text (a plain std::string would be read in the
// system code page on Windows).
std::filesystem::path utf8_path(const std::string& text);

}  // namespace brinmoor::store
