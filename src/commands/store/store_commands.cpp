#include "commands/store/store_commands.hpp"

namespace brinmoor {

void add_store_commands(CommandTable& /*table*/) {}

}  // namespace brinmoor
