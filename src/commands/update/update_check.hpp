#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.hpp"

namespace brinmoor {

// A manager release newer than the running one.
struct ManagerUpdateInfo {
  std::string version;
  std::string download_url;  // the installer, or a page to open in the browser
  std::string sha256;
  std::string filename;
  std::optional<std::string> release_notes;
  bool can_auto_install = false;
  // The release statement and signature, as the release endpoint sent them.
  std::optional<std::string> statement = {};
  std::optional<std::string> signature = {};
};

Json to_json(const ManagerUpdateInfo& info);

// Asks the per-platform release endpoint first and the plain version
// endpoint only when that gave no usable answer. Nothing newer is nullopt.
std::expected<std::optional<ManagerUpdateInfo>, std::string> check_manager_update(std::string_view api_base,
                                                                                  std::string_view platform);

}  // namespace brinmoor
