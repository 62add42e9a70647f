#pragma once
#include <source_location>
#include <string_view>

namespace brinmoor {

// Takes the crash handler in force and puts the host's crash hook in its place.
void install_crash_hook();

// Ends the program through the crash path: the crash line, then the earlier
// handler. On a worker thread it fails the running command instead.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace brinmoor
