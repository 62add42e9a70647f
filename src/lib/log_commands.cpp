/*
 * Registers one immediate command that passes a line from the interface to the log and answers
 * null. The level is read first, so when both arguments are bad the error names the level.
 */
#include "lib/log_commands.hpp"

#include <string_view>

#include "lib/log.hpp"

namespace brinmoor {
namespace {

// Exact and case-sensitive: "WARN" or "Error" are Info like any other text.
log::Level frontend_log_level(std::string_view level) {
  if (level == "error") return log::Level::error;
  if (level == "warn") return log::Level::warn;
  // Kept apart from Info, so log::write drops these lines instead of showing them.
  if (level == "debug") return log::Level::debug;
  return log::Level::info;
}

}  // namespace

void add_log_commands(CommandTable& table) {
  table.add("frontend_log", CommandKind::immediate, {"level", "message"},
            [](const CommandArgs& args) -> CommandResult {
              auto level = args.string("level");
              if (!level) return std::unexpected(level.error());
              auto message = args.string("message");
              if (!message) return std::unexpected(message.error());
              log::write(frontend_log_level(*level), log::commands, "[ui] " + *message);
              return Json(nullptr);
            });
}

}  // namespace brinmoor
