/*
 * Builds a one-line description of the system from uname and the distribution's release file, and
 * finds the downloads folder under HOME. Either half of the description may be missing without
 * making os_version fail.
 */
#include <sys/utsname.h>

#include <fstream>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace brinmoor::platform {
namespace {

// PRETTY_NAME of /etc/os-release, without its quotes; empty when unknown.
std::string distribution_name() {
  std::ifstream release("/etc/os-release");
  constexpr std::string_view key = "PRETTY_NAME=";
  for (std::string line; std::getline(release, line);) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // Quotes go only as a matching pair: "Name" becomes Name, while a lone quote is one character
    // long and stays. Escapes inside the value are left as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  // Reached when the key is absent or the file could not be opened, since getline then fails at
  // once.
  return {};
}

}  // namespace

std::expected<std::string, std::string> downloads_dir() {
  if (auto home = env("HOME")) return *home + "/Downloads";
  return std::unexpected("HOME is not set");
}

std::string os_version() {
  std::string text;
  utsname system{};
  if (::uname(&system) == 0) {
    text.append(system.sysname).append(" ").append(system.release).append(" ").append(system.machine);
  }
  if (const std::string distribution = distribution_name(); !distribution.empty()) {
    // With both halves the text reads "sysname release machine (distribution)"; the space is left
    // out when uname gave nothing.
    text.append(text.empty() ? "" : " ").append("(").append(distribution).append(")");
  }
  return text.empty() ? "unknown" : text;
}

}  // namespace brinmoor::platform
