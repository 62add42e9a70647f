#pragma once
#include <string>
#include <string_view>

namespace brinmoor {

// Names the calling thread (for the crash line and for system tools).
void set_thread_name(const std::string& name);
// The name given with set_thread_name, or "unnamed".
std::string thread_name();
// The same without allocating: safe inside a signal handler.
std::string_view thread_name_view() noexcept;

}  // namespace brinmoor
