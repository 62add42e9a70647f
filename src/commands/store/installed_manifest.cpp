/*
 * Turns the stored manifest into records in memory and back. Reading takes the file's bytes
 * through a UTF-8 check and a blank check to the strict parser, then record by record through
 * record_from_json; the first bad record fails the whole read, with the position where that record
 * ends. Writing builds the complete text before it touches the file. Nothing is cached between
 * calls, so a caller that changes the manifest reads it, edits its own copy and writes all of it
 * back.
 */
#include "commands/store/installed_manifest.hpp"

#include <filesystem>
#include <system_error>

#include "commands/store/install_locations.hpp"
#include "commands/store/strict_json.hpp"
#include "lib/utf8.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brinmoor::store {
namespace {

constexpr std::string_view manifest_file_name = "installed.json";

// Names the JSON type that was found, so a number under 'version' gives "key 'version' must be a
// string, found number".
std::string wrong_type(std::string_view key, std::string_view expected, const Json& found) {
  return "key '" + std::string(key) + "' must be " + std::string(expected) + ", found " + found.type_name();
}

// Null counts as a wrong type here, not as a missing key, and an empty string is accepted.
std::expected<std::string, std::string> required_string(const Json& record, std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end()) return std::unexpected("missing key '" + std::string(key) + "'");
  if (!found->is_string()) return std::unexpected(wrong_type(key, "a string", *found));
  return found->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> required_strings(const Json& record,
                                                                      std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end()) return std::unexpected("missing key '" + std::string(key) + "'");
  if (!found->is_array()) return std::unexpected(wrong_type(key, "an array of strings", *found));
  std::vector<std::string> strings;
  // One element of another type refuses the whole list; an empty array passes and gives no
  // strings.
  for (const Json& element : *found) {
    if (!element.is_string()) {
      return std::unexpected("key '" + std::string(key) + "' must hold only strings, found " +
                             element.type_name());
    }
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

// Absence means false, but a key that is present must hold a boolean: null, 0 or "true" is an
// error.
std::expected<bool, std::string> optional_flag(const Json& record, std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end()) return false;
  if (!found->is_boolean()) return std::unexpected(wrong_type(key, "a boolean", *found));
  return found->get<bool>();
}

// The next code point of valid UTF-8 text, advancing `at`.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // There are no bounds checks: `at` must be inside the text and the text valid UTF-8, which
  // read_manifest checks before it calls is_blank.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte, fewer for longer sequences: 0x1F, 0x0F or
  // 0x07. For the bytes E2 80 83, `continuation` is 2, the lead gives 2, and the loop makes 0x80
  // and then 0x2003, which is_white_space accepts.
  char32_t code_point = lead & (0x3F >> continuation);
  for (int i = 0; i < continuation; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return code_point;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Empty text is blank too; the scan stops at the first code point that is not white space.
bool is_blank(std::string_view utf8_text) {
  for (std::size_t at = 0; at < utf8_text.size();) {
    if (!is_white_space(next_code_point(utf8_text, at))) return false;
  }
  return true;
}

std::expected<InstalledManifest, std::string> parse_manifest(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->value.is_array()) {
    return std::unexpected(std::string("expected an array of installed plug-in records, found ") +
                           parsed->value.type_name() + at(parsed->end));
  }
  InstalledManifest manifest;
  for (std::size_t i = 0; i < parsed->value.size(); ++i) {
    auto record = record_from_json(parsed->value[i]);
    // The parser recorded one end position per array element, so index `i` means the same record
    // in both.
    if (!record) return std::unexpected(record.error() + at(parsed->element_ends[i]));
    manifest.push_back(std::move(*record));
  }
  return manifest;
}

}  // namespace

Json record_json(const InstalledPluginRecord& record) {
  return Json{{"plugin_slug", record.plugin_slug},   {"version", record.version},
              {"installed_at", record.installed_at}, {"install_paths", record.install_paths},
              {"package_path", record.package_path}, {"beta_only", record.beta_only}};
}

Json manifest_json(const InstalledManifest& manifest) {
  // Starting from an explicit array makes an empty manifest come out as [], which parse_manifest
  // accepts; a default Json would be null, which it refuses.
  Json array = Json::array();
  for (const auto& record : manifest) array.push_back(record_json(record));
  return array;
}

std::expected<InstalledPluginRecord, std::string> record_from_json(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(std::string("expected an installed plug-in record object, found ") +
                           value.type_name());
  }
  auto slug = required_string(value, "plugin_slug");
  if (!slug) return std::unexpected(slug.error());
  auto version = required_string(value, "version");
  if (!version) return std::unexpected(version.error());
  auto installed_at = required_string(value, "installed_at");
  if (!installed_at) return std::unexpected(installed_at.error());
  auto install_paths = required_strings(value, "install_paths");
  if (!install_paths) return std::unexpected(install_paths.error());
  auto package_path = required_string(value, "package_path");
  if (!package_path) return std::unexpected(package_path.error());
  auto beta_only = optional_flag(value, "beta_only");
  if (!beta_only) return std::unexpected(beta_only.error());
  return InstalledPluginRecord{std::move(*slug),          std::move(*version),      std::move(*installed_at),
                               std::move(*install_paths), std::move(*package_path), *beta_only};
}

std::expected<InstalledManifest, std::string> read_manifest() {
  auto folder = manager_data_dir();
  if (!folder) return std::unexpected(folder.error());
  const std::string path = platform::join_path(*folder, {manifest_file_name});
  std::error_code ec;
  const auto status = std::filesystem::status(platform::utf8_path(path), ec);
  if (ec || !std::filesystem::exists(status)) return InstalledManifest{};

  auto text = platform::read_file(path);
  if (!text) return std::unexpected("failed to read installed manifest: " + text.error());
  if (!is_valid_utf8(*text)) {
    return std::unexpected(std::string("failed to read installed manifest: the file is not valid UTF-8"));
  }
  // Has to follow the UTF-8 check, since decoding relies on it, and precede parsing, since the
  // JSON reader rejects text without a value.
  if (is_blank(*text)) return InstalledManifest{};
  auto manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected("failed to parse installed manifest: " + manifest.error());
  return manifest;
}

std::expected<void, std::string> write_manifest(const InstalledManifest& manifest) {
  auto folder = manager_data_dir();
  if (!folder) return std::unexpected(folder.error());
  std::string encoded;
  // dump throws when a string is not valid UTF-8. Catching that here, before the write, leaves the
  // stored file untouched.
  try {
    encoded = manifest_json(manifest).dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected("failed to serialize installed manifest: " + std::string(e.what()));
  }
  if (auto written =
          platform::write_file_durably(platform::join_path(*folder, {manifest_file_name}), encoded);
      !written) {
    return std::unexpected("failed to write installed manifest: " + written.error());
  }
  return {};
}

}  // namespace brinmoor::store
