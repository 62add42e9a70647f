/*
 * Loads and saves the two optional folder paths of the settings. Loading goes from file to UTF-8
 * check to strict parse, and each failure on the way falls back to a config with nothing set, so
 * callers get no error to handle. Saving does report errors, and it writes both keys each time, so
 * the file holds exactly the config passed in.
 */
#include "commands/store/manager_config.hpp"

#include <filesystem>
#include <system_error>

#include "commands/store/install_locations.hpp"
#include "commands/store/strict_json.hpp"
#include "lib/json.hpp"
#include "lib/utf8.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brinmoor::store {
namespace {

constexpr std::string_view config_file_name = "config.json";

// Absent and null both mean not set; any other non-string fails the record.
bool read_optional_string(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// All or nothing: when one of the two keys has a wrong type, the other is dropped with it, so
// {"custom_vst3_path": "D:/VST3", "custom_au_path": 5} gives nullopt.
std::optional<ManagerConfig> parse_config(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  ManagerConfig config;
  if (!read_optional_string(parsed->value, "custom_vst3_path", config.custom_vst3_path) ||
      !read_optional_string(parsed->value, "custom_au_path", config.custom_au_path)) {
    return std::nullopt;
  }
  return config;
}

// An unset path is stored as null, which read_optional_string reads back as unset.
Json optional_string_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

ManagerConfig load_settings() {
  auto folder = manager_data_dir();
  if (!folder) return {};
  const std::string path = platform::join_path(*folder, {config_file_name});
  std::error_code ec;
  const auto status = std::filesystem::status(platform::utf8_path(path), ec);
  if (ec || !std::filesystem::exists(status)) return {};
  auto text = platform::read_file(path);
  if (!text || !is_valid_utf8(*text)) return {};
  return parse_config(*text).value_or(ManagerConfig{});
}

std::expected<void, std::string> save_settings(const ManagerConfig& config) {
  std::string encoded;
  // Serializing throws on a string that is not valid UTF-8; doing it first means such a config
  // never reaches the file.
  try {
    encoded = Json{{"custom_vst3_path", optional_string_json(config.custom_vst3_path)},
                   {"custom_au_path", optional_string_json(config.custom_au_path)}}
                  .dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected("failed to serialize config: " + std::string(e.what()));
  }
  auto folder = manager_data_dir();
  if (!folder) return std::unexpected(folder.error());
  if (auto written = platform::write_file_durably(platform::join_path(*folder, {config_file_name}), encoded);
      !written) {
    return std::unexpected("failed to write config: " + written.error());
  }
  return {};
}

}  // namespace brinmoor::store
