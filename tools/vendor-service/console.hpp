#pragma once

#include <string_view>

namespace vendor {

// Writes one whole line to standard output and flushes it; safe from any thread.
void print_line(std::string_view line);

}  // namespace vendor
