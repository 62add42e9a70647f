#include "lib/thread_name.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace brinmoor {
namespace {
// A plain array rather than a std::string: the fatal-signal path reads it, and
// there a thread-local object with a destructor could allocate on first use.
constexpr std::size_t name_capacity = 64;
thread_local char current_name[name_capacity] = {};
}  // namespace

void set_thread_name(const std::string& name) {
  const std::size_t length = std::min(name.size(), name_capacity - 1);
  std::copy_n(name.data(), length, current_name);
  current_name[length] = '\0';
  platform::set_os_thread_name(name);
}

std::string thread_name() { return std::string(thread_name_view()); }

std::string_view thread_name_view() noexcept {
  return current_name[0] == '\0' ? std::string_view("unnamed") : std::string_view(current_name);
}

}  // namespace brinmoor
