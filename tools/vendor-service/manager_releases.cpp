/*
 * Makes the manager's installers in memory and answers the two release endpoints. An installer is
 * built the first time its version and platform are asked for and then kept under its file name,
 * so the URL handed out by latest_for leads to bytes that find can return. The mutex guards that
 * map, and the release mode decides which version is offered and whether a digest goes with it.
 */
#include "manager_releases.hpp"

#include <algorithm>

#include "byte_noise.hpp"
#include "sha256.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::string_view kReleaseNotes =
    "Faster library loading, clearer install errors and a calmer progress bar.";

std::string installer_name(std::string_view version, std::string_view platform) {
  const std::string_view suffix = platform.starts_with("windows") ? "-setup.exe"
                                  : platform.starts_with("macos") ? ".pkg"
                                                                  : ".run";
  return concat("BrinmoorAudioManager-", version, "-", platform, suffix);
}

}  // namespace

bool is_plain_platform_key(std::string_view platform) {
  return !platform.empty() && platform.size() <= 32 && std::ranges::all_of(platform, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The returned reference outlives the lock: map nodes stay put when others are inserted, and no
// method here erases or changes an entry. Erasing one would leave callers with a dangling
// reference.
const InstallerFile& ManagerReleases::installer(std::string_view version, std::string_view platform) {
  const std::string name = installer_name(version, platform);
  std::lock_guard lock(mutex_);
  if (const auto found = installers_.find(name); found != installers_.end()) return found->second;
  std::string bytes =
      concat("MZ Brinmoor Audio Download Manager ", version, " demo installer for ", platform, "\r\n");
  // The seed comes from the file name alone, so version and platform pick the noise. It has to be
  // added before the digest is taken.
  ByteNoise(seed_from(name)).append(bytes, std::size_t{48} * 1024);
  InstallerFile file{name, bytes, sha256_hex(bytes)};
  return installers_.emplace(name, std::move(file)).first->second;
}

std::optional<InstallerFile> ManagerReleases::find(const std::string& file_name) const {
  std::lock_guard lock(mutex_);
  const auto found = installers_.find(file_name);
  if (found == installers_.end()) return std::nullopt;
  return found->second;
}

std::string_view ManagerReleases::offered_version(ReleaseMode mode) {
  return mode == ReleaseMode::none ? kRunningManagerVersion : kNewerManagerVersion;
}

ReleaseAnswer ManagerReleases::latest_for(ReleaseMode mode, std::string_view platform,
                                          const std::string& base_url) {
  // Answers before an installer is built, so this mode adds nothing to the map here.
  if (mode == ReleaseMode::fallback) {
    return {404, {{"error", concat("No manager release is published for ", platform)}}};
  }
  const std::string_view version = offered_version(mode);
  const InstallerFile& file = installer(version, platform);
  nlohmann::ordered_json release{{"version", version},
                                 {"platform", platform},
                                 {"downloadUrl", base_url + "/installers/" + file.file_name}};
  // Without this key the route that serves the answer also leaves out the signature.
  if (mode != ReleaseMode::nodigest) release["sha256"] = file.sha256;
  release["releaseNotes"] = kReleaseNotes;
  release["size"] = file.bytes.size();
  return {200, {{"release", release}}};
}

nlohmann::ordered_json ManagerReleases::version_info(ReleaseMode mode, const std::string& base_url) {
  return {{"latestVersion", offered_version(mode)},
          {"downloadUrl", base_url + "/download"},
          {"releaseNotes", kReleaseNotes}};
}

}  // namespace vendor
