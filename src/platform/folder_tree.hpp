#pragma once
// Making and removing whole folder trees.

#include <filesystem>
#include <system_error>

namespace brinmoor::platform {

// Makes `folder` and the parents it lacks. A path longer than the system can
// name fails at once as too long, however deep it is; a file where a folder
// must go fails as "not a directory".
void create_folders(const std::filesystem::path& folder, std::error_code& error);

// Makes the one folder `folder` under exactly that name, in a parent that
// exists (on Windows through the extended form, so no dot or blank at its
// end is dropped); one that is already there counts as made.
void create_folder(const std::filesystem::path& folder, std::error_code& error);

// Removes a file, or a folder with everything in it, as far as this account
// may: a file marked read-only goes too, as it does here (Windows refuses to
// delete one until the mark is cleared).
void remove_tree(const std::filesystem::path& path, std::error_code& error);

}  // namespace brinmoor::platform
