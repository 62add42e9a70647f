#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "release_mode.hpp"

namespace vendor {

inline constexpr std::string_view kRunningManagerVersion = BRINMOOR_MANAGER_VERSION;
inline constexpr std::string_view kNewerManagerVersion = "0.4.0";

struct InstallerFile {
  std::string file_name;
  std::string bytes;
  std::string sha256;
};

struct ReleaseAnswer {
  int status = 200;
  nlohmann::ordered_json body;
};

// The manager's own releases: small generated installers and the two release
// endpoints' answers for each release mode.
class ManagerReleases {
 public:
  const InstallerFile& installer(std::string_view version, std::string_view platform);
  std::optional<InstallerFile> find(const std::string& file_name) const;

  ReleaseAnswer latest_for(ReleaseMode mode, std::string_view platform, const std::string& base_url);
  static nlohmann::ordered_json version_info(ReleaseMode mode, const std::string& base_url);

  // The version the download page offers.
  static std::string_view offered_version(ReleaseMode mode);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, InstallerFile, std::less<>> installers_;
};

// Platform keys are used in file names and URLs, so only plain keys are accepted.
bool is_plain_platform_key(std::string_view platform);

}  // namespace vendor
