/*
 * Reads dotted version text into three numbers and compares them as numbers, first to last, so
 * "1.10" is newer than "1.9". Nothing is reported as an error: text without a usable number reads
 * as 0.0.0.
 */
#include "lib/version_triple.hpp"

#include <charconv>
#include <optional>
#include <vector>

#include "lib/build_config.hpp"

namespace brinmoor {
namespace {

// Digits with at most one leading "+", fitting in 32 bits; leading zeros are fine.
std::optional<std::uint32_t> read_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // A value above 4294967295 comes back as an error in ec, so the piece is skipped rather than
  // wrapped.
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

VersionTriple read_version_triple(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  while (numbers.size() < 3) {
    const auto dot = text.find('.');
    // A skipped piece leaves no gap: "1.x.3" reads as 1.3.0.
    if (const auto value = read_piece(text.substr(0, dot))) numbers.push_back(*value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  numbers.resize(3, 0);
  return {numbers[0], numbers[1], numbers[2]};
}

bool is_newer(std::string_view candidate, std::string_view running) {
  return read_version_triple(candidate) > read_version_triple(running);
}

bool is_newer_than_running(std::string_view candidate) { return is_newer(candidate, config::version); }

}  // namespace brinmoor
