#pragma once

#include <optional>
#include <string_view>

namespace vendor {

// What the manager release endpoints announce.
enum class ReleaseMode {
  none,         // the running version is the latest: no update
  installable,  // a newer release with an installer and its digest
  nodigest,     // a newer release whose digest is missing
  fallback,     // no per-platform release; only the version endpoint knows a newer one
};

std::optional<ReleaseMode> parse_release_mode(std::string_view text);
std::string_view release_mode_name(ReleaseMode mode);

}  // namespace vendor
