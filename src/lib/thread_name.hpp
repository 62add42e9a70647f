#pragma once
#include <string>

namespace brinmoor {

// Names the calling thread (for the crash line and for system tools).
void set_thread_name(const std::string& name);
// The name given with set_thread_name, or "unnamed".
std::string thread_name();

}  // namespace brinmoor
