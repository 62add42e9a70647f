#include "commands/update/app_install_info.hpp"

#include <optional>

#include "lib/utf8.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

// The path as text: every byte that does not start a valid UTF-8 sequence
// becomes U+FFFD.
std::string as_text(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view sequence = bytes.substr(0, length);
    if (sequence.size() == length && is_valid_utf8(sequence)) {
      text += sequence;
      bytes.remove_prefix(length);
    } else {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace

std::expected<Json, std::string> app_install_info(
    const std::expected<std::string, std::string>& program_path) {
  if (!program_path) return std::unexpected("failed to resolve current exe: " + program_path.error());
  const std::string exe = as_text(*program_path);

  const std::string program_files = platform::env("ProgramFiles").value_or("C:\\Program Files");
  std::optional<std::string> local_app_data = platform::env("LOCALAPPDATA");
  if (local_app_data && local_app_data->empty()) local_app_data.reset();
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
