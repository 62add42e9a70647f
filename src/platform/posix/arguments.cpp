/*
 * Copies the arguments into strings, byte for byte, in their order.
 */
#include "platform/platform.hpp"

namespace brinmoor::platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace brinmoor::platform
