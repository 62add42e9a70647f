#include "commands/install/install_commands.hpp"

namespace brinmoor {

void add_install_commands(CommandTable& /*table*/) {}

}  // namespace brinmoor
