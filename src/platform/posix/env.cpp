/*
 * Looks up environment variables and supplies the POSIX path separator.
 */
#include <cstdlib>
#include <string>

#include "lib/utf8.hpp"
#include "platform/platform.hpp"

namespace brinmoor::platform {

std::optional<std::string> env(std::string_view name) {
  // The copy supplies the terminating NUL, which a string_view need not have.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0' || !brinmoor::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

char path_separator() { return '/'; }

}  // namespace brinmoor::platform
