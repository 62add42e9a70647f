/*
 * Keeps the commands in a map keyed by name: adding a name again replaces its row, and looking up
 * an unknown name gives null.
 */
#include "lib/command_table.hpp"

namespace brinmoor {

void CommandTable::add(std::string name, CommandKind kind, std::vector<std::string> arguments,
                       std::function<CommandResult(const CommandArgs&)> run) {
  commands_.insert_or_assign(std::move(name), Command{kind, std::move(arguments), std::move(run)});
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace brinmoor
