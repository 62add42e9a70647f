#pragma once
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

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
  std::function<CommandResult(const CommandArgs&)> run;
};

// Every host command by name.
class CommandTable {
 public:
  void add(std::string name, CommandKind kind, std::function<CommandResult(const CommandArgs&)> run);
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The table of every command the host offers.
CommandTable make_command_table();

}  // namespace brinmoor
