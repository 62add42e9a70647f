#pragma once
#include <filesystem>

namespace brinmoor::platform::win32 {

// Whether `link`, a link by its attributes, is one that this system opens as
// what it leads to even when asked for the link itself, so that a rename or
// a removal would act on the target: Wine does so with a symbolic link to a
// folder, Windows never.
bool system_follows_link(const std::filesystem::path& link);

}  // namespace brinmoor::platform::win32
