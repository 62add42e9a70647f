/*
 * Checks a call against the allowed names, looks it up, then runs it at once or queues it on the
 * pool. Both ways pass through one guard that turns exceptions into error results, so a thrown
 * Panic reaches the caller as its crash message.
 */
#include "lib/dispatcher.hpp"

#include <memory>
#include <string>

namespace brinmoor {
namespace {

CommandResult run_guarded(const Command& command, const CommandArgs& args) {
  try {
    return command.run(args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("command failed with an unknown exception"));
  }
}

}  // namespace

bool is_allowed_call(std::string_view name) {
  return !name.starts_with("plugin:") || name == "plugin:shell|open";
}

void Dispatcher::dispatch(std::string_view name, Json args, Reply reply) {
  const std::string command_name(name);
  if (!is_allowed_call(name)) {
    reply(std::unexpected("Command " + command_name + " not allowed by ACL"));
    return;
  }
  const Command* command = table_.find(name);
  if (command == nullptr) {
    reply(std::unexpected("Command " + command_name + " not found"));
    return;
  }
  if (command->kind == CommandKind::immediate) {
    reply(run_guarded(*command, CommandArgs(command_name, command->arguments, std::move(args), &sink_)));
    return;
  }
  // The task shares ownership of the arguments, which outlive this function; the command is a
  // plain pointer into the table, so the table must outlive queued tasks.
  auto call = std::make_shared<CommandArgs>(command_name, command->arguments, std::move(args), &sink_);
  pool_.run([command, call, reply = std::move(reply)] { reply(run_guarded(*command, *call)); });
}

}  // namespace brinmoor
