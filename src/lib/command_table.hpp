#pragma once
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_args.hpp"
#include "lib/json.hpp"

namespace brinmoor {

using CommandResult = std::expected<Json, std::string>;

enum class CommandKind {
  immediate,   // runs on the window's event thread, one at a time
  background,  // runs as a task on the worker pool
};

struct Command {
  CommandKind kind;
  // The argument keys, in the order the command reads them; reading any other
  // key is a bug.
  std::vector<std::string> arguments;
  std::function<CommandResult(const CommandArgs&)> run;
};

// Every host command by name.
class CommandTable {
 public:
  void add(std::string name, CommandKind kind, std::vector<std::string> arguments,
           std::function<CommandResult(const CommandArgs&)> run);
  const Command* find(std::string_view name) const;
  // Every row, in name order.
  const std::map<std::string, Command, std::less<>>& rows() const { return commands_; }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The table of every command the host offers.
CommandTable make_command_table();

}  // namespace brinmoor
