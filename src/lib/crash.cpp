#include "lib/crash.hpp"

#include <cstdlib>
#include <string>

#include "lib/log.hpp"

namespace brinmoor {

void install_crash_hook() {}

void panic(std::string_view message, std::source_location where) {
  log::error(log::app, std::string(message) + " at " + where.file_name() + ":" +
                           std::to_string(where.line()));
  std::exit(101);
}

}  // namespace brinmoor
