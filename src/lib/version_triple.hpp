#pragma once
#include <compare>
#include <cstdint>
#include <string_view>

namespace brinmoor {

// A release version as major, minor and patch. Reading is lenient: pieces
// that are not plain numbers are skipped, missing numbers are 0.
struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  auto operator<=>(const VersionTriple&) const = default;
};

VersionTriple read_version_triple(std::string_view text);

// Whether `candidate` is a later release than `running`.
bool is_newer(std::string_view candidate, std::string_view running);
// Whether `candidate` is a later release than the running manager.
bool is_newer_than_running(std::string_view candidate);

}  // namespace brinmoor
