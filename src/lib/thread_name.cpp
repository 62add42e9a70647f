#include "lib/thread_name.hpp"

#include "platform/platform.hpp"

namespace brinmoor {
namespace {
thread_local std::string current_name;
}

void set_thread_name(const std::string& name) {
  current_name = name;
  platform::set_os_thread_name(name);
}

std::string thread_name() { return current_name.empty() ? "unnamed" : current_name; }

}  // namespace brinmoor
