/*
 * Registers two commands that answer with build constants and one that opens an address in the
 * system's default handler. The open command passes a target on only when is_openable_address
 * accepts it and no program was named.
 */
#include "lib/app_commands.hpp"

#include <regex>

#include "lib/build_config.hpp"
#include "platform/platform.hpp"

namespace brinmoor {

bool is_openable_address(const std::string& target) {
  // Needs at least two characters after the scheme, the first a word character, as \w+ and .+ each
  // take one: tel:5 is refused and tel:55 passes. Schemes match in lower case only.
  static const std::regex scope(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target, scope);
}

void add_app_commands(CommandTable& table) {
  table.add("get_manager_version", CommandKind::immediate, {},
            [](const CommandArgs&) -> CommandResult { return Json(config::version); });
  table.add("get_current_platform", CommandKind::immediate, {},
            [](const CommandArgs&) -> CommandResult { return Json(config::platform_key); });
  table.add("plugin:shell|open", CommandKind::immediate, {"path", "with"},
            [](const CommandArgs& args) -> CommandResult {
              auto path = args.string("path");
              if (!path) return std::unexpected(path.error());
              // Null and absent both mean that no program was named; a text, even an empty one, is
              // refused below.
              auto with = args.nullable_string("with");
              if (!with) return std::unexpected(with.error());
              if (!is_openable_address(*path)) {
                return std::unexpected("address not allowed by the open scope: " + *path);
              }
              // A page must not choose which program runs: addresses only ever go to
              // the system's default handler.
              if (with->has_value())
                return std::unexpected("opening with a named program is not allowed: " + **with);
              auto opened = platform::open_with_default_handler(*path);
              if (!opened) return std::unexpected("failed to open " + *path + ": " + opened.error());
              return Json(nullptr);
            });
}

}  // namespace brinmoor
