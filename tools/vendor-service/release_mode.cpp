/*
 * Translates release modes to their names and back by scanning one table. A mode added to the enum
 * needs a row here: without it, parsing gives nothing for its name and release_mode_name falls
 * back to "none".
 */
#include "release_mode.hpp"

#include <array>
#include <utility>

namespace vendor {

namespace {

constexpr std::array kModeNames{
    std::pair{ReleaseMode::none, std::string_view{"none"}},
    std::pair{ReleaseMode::installable, std::string_view{"installable"}},
    std::pair{ReleaseMode::nodigest, std::string_view{"nodigest"}},
    std::pair{ReleaseMode::fallback, std::string_view{"fallback"}},
};

}  // namespace

std::optional<ReleaseMode> parse_release_mode(std::string_view text) {
  for (const auto& [mode, name] : kModeNames) {
    if (name == text) return mode;
  }
  return std::nullopt;
}

std::string_view release_mode_name(ReleaseMode mode) {
  for (const auto& [candidate, name] : kModeNames) {
    if (candidate == mode) return name;
  }
  return "none";
}

}  // namespace vendor
