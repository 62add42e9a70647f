/*
 * Judges names by Windows rules on their text alone, without asking a file system. The same
 * helpers serve to refuse names, to wrap slugs and to match short names with long ones. For
 * matching, both sides are reduced to keys by alias_key, so a match is plain equality:
 * "LONGBU~1.VST" and "Long Bundle.vst3" meet at "VST|LO".
 */
#include "commands/install/windows_names.hpp"

#include <algorithm>
#include <array>

namespace brinmoor::install {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return upper(x) == upper(y); });
}

// The superscript one, two and three after COM or LPT, in UTF-8.
bool is_port_digit(std::string_view text) {
  return (text.size() == 1 && text[0] >= '0' && text[0] <= '9') || text == "\xC2\xB9" || text == "\xC2\xB2" ||
         text == "\xC2\xB3";
}

// The characters a short (8.3) name may hold, letters of either case included.
bool is_short_name_character(char c) {
  static constexpr std::string_view others = "!#$%&'()-@^_`{}~";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         others.find(c) != std::string_view::npos;
}

bool all_short_name_characters(std::string_view text) {
  return std::ranges::all_of(text, is_short_name_character);
}

struct SplitName {
  std::string_view base;       // before the last dot
  std::string_view extension;  // after it; empty without one
};

SplitName split_at_last_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at the very start does not split, so ".vst3" is all base and has no extension.
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_valid_short_name(std::string_view name) {
  const auto [base, extension] = split_at_last_dot(name);
  // Tells "ABC." from "ABC": both have an empty extension, but only the first has a base shorter
  // than the name, and it is refused.
  const bool dotted = base.size() < name.size();
  return !base.empty() && base.size() <= 8 && all_short_name_characters(base) && extension.size() <= 3 &&
         (!dotted || !extension.empty()) && all_short_name_characters(extension);
}

// A part of a long name as a short name takes it: upper case, without dots
// and spaces, with "_" for each other character a short name cannot hold.
std::string short_form(std::string_view text) {
  std::string form;
  for (const char c : text) {
    if (c == '.' || c == ' ') continue;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte < 0xC0) continue;  // within a character already counted
    form += is_short_name_character(c) ? upper(c) : '_';
  }
  return form;
}

std::string alias_key(std::string_view extension, std::string_view base_start) {
  std::string key = short_form(extension).substr(0, 3);
  // short_form turns a bar into "_", so this one is the only bar in the key and keeps extension
  // and base apart.
  key.push_back('|');
  return key.append(short_form(base_start));
}

bool is_device_name(std::string_view name) {
  // Cut at the first dot, not the last, and then freed of trailing spaces: "con .tar.gz" is judged
  // as "con" and matches CON.
  std::string_view stem = name.substr(0, name.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> devices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::any_of(devices, [&](std::string_view device) { return same_letters(stem, device); })) {
    return true;
  }
  return stem.size() >= 4 &&
         (same_letters(stem.substr(0, 3), "COM") || same_letters(stem.substr(0, 3), "LPT")) &&
         is_port_digit(stem.substr(3));
}

}  // namespace

bool is_name_windows_holds(std::string_view name) {
  const auto refused = [](char c) {
    // The cast keeps the bytes of non-ASCII characters, negative where char is signed, from
    // passing for control characters.
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view(":<>\"|?*").find(c) != std::string_view::npos;
  };
  return !name.empty() && !name.ends_with('.') && !name.ends_with(' ') &&
         std::ranges::none_of(name, refused) && !is_device_name(name);
}

std::optional<std::string> short_alias_key(std::string_view alias) {
  const auto [base, extension] = split_at_last_dot(alias);
  const std::size_t tilde = base.find('~');
  if (base.size() > 8 || tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size() ||
      !all_short_name_characters(base) || !all_short_name_characters(extension)) {
    return std::nullopt;
  }
  return alias_key(extension, base.substr(0, std::min<std::size_t>(tilde, 2)));
}

std::vector<std::string> long_name_keys(std::string_view long_name) {
  if (is_valid_short_name(long_name)) return {};
  const auto [base, extension] = split_at_last_dot(long_name);
  const std::string start = short_form(base);
  std::vector<std::string> keys;
  // An alias may have one character before its tilde or more, so both lengths get a key: "ab.vst3"
  // gives "VST|A" and "VST|AB". A base of nothing but dots and spaces gives none.
  for (std::size_t length = 1; length <= std::min<std::size_t>(start.size(), 2); ++length) {
    keys.push_back(alias_key(extension, std::string_view(start).substr(0, length)));
  }
  return keys;
}

std::string slug_file_name(std::string_view slug) {
  const bool held_as_is = !slug.ends_with('.') && !slug.ends_with(' ') && !is_device_name(slug);
  // A slug that starts with "_" is wrapped too: "con" becomes "_con_", so the slug "_con_" has to
  // become "__con__" to stay apart from it.
  if (held_as_is && !slug.starts_with('_')) return std::string(slug);
  std::string wrapped = "_";
  wrapped.append(slug).push_back('_');
  return wrapped;
}

}  // namespace brinmoor::install
