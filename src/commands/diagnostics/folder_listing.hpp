#pragma once
#include <string>

namespace brinmoor::diagnostics {

// A listing of everything under `folder`, sorted by path, one line each:
// "<size or -> <modified, UTC> <relative path>", "/" after a folder's name
// and " -> link" after a link's, which is not entered. The first line names
// the folder; a folder that is missing or cannot be listed says so instead
// of failing.
std::string folder_listing(const std::string& folder);

}  // namespace brinmoor::diagnostics
