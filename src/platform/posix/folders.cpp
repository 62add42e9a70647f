/*
 * Works out per-user folders from environment variables and finds the running program through
 * /proc. Each folder lookup takes the first variable that is set and falls back to a path under
 * HOME, so it fails only when HOME is missing too. The folders are returned as text, without being
 * created or checked.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.hpp"

namespace brinmoor::platform {
namespace {

std::expected<std::string, std::string> in_home(const char* relative) {
  if (auto home = env("HOME")) return *home + relative;
  return std::unexpected("HOME is not set");
}

}  // namespace

std::expected<std::string, std::string> local_app_data_dir() {
  if (auto data_home = env("XDG_DATA_HOME")) return *data_home;
  return in_home("/.local/share");
}

// Never a shared /tmp path: another account could plant links into the
// download cache there.
std::expected<std::string, std::string> temp_dir() {
  if (auto tmp = env("TMPDIR")) return *tmp;
  if (auto runtime = env("XDG_RUNTIME_DIR")) return *runtime;
  return in_home("/.cache");
}

std::expected<std::string, std::string> current_exe_path() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return std::unexpected(std::strerror(errno));
  // readlink writes no terminating null, so its return value is what trims the 4096-byte buffer to
  // the path.
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

}  // namespace brinmoor::platform
