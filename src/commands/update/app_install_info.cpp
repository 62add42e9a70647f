/*
 * Builds the JSON that describes the running program's location from a path the caller has already
 * looked up; a failed lookup is passed on as an error.
 */
#include "commands/update/app_install_info.hpp"

#include <optional>

#include "lib/utf8.hpp"
#include "platform/platform.hpp"

namespace brinmoor {

std::expected<Json, std::string> app_install_info(
    const std::expected<std::string, std::string>& program_path) {
  if (!program_path) return std::unexpected("failed to resolve current exe: " + program_path.error());
  const std::string exe = to_valid_utf8(*program_path);

  // Without ProgramFiles in the environment the usual folder stands in; without LOCALAPPDATA the
  // per-user test is skipped, as an empty prefix would match any path.
  const std::string program_files = platform::env("ProgramFiles").value_or("C:\\Program Files");
  const std::optional<std::string> local_app_data = platform::env("LOCALAPPDATA");
  // A plain, case-sensitive prefix test, as the install folders are written.
  const bool in_install_folder =
      exe.starts_with(program_files) || (local_app_data && exe.starts_with(*local_app_data));

  return Json{{"currentExe", exe},
              {"bundlePath", exe},
              {"inApplications", in_install_folder},
              {"runningFromDmg", false},
              {"otherInstallPath", nullptr}};
}

}  // namespace brinmoor
