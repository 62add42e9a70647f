#include "commands/update/update_commands.hpp"

namespace brinmoor {

void add_update_commands(CommandTable& /*table*/) {}

}  // namespace brinmoor
