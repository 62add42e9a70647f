#include "commands/install/install_commands.hpp"

#include "commands/install/free_space.hpp"
#include "commands/install/install_pipeline.hpp"
#include "commands/release/build_keys.hpp"
#include "commands/release/signed_release_args.hpp"
#include "commands/store/install_locations.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor {
namespace {

CommandResult download_and_install_plugin(const CommandArgs& args) {
  install::InstallRequest request;
  for (auto [key, value] : {std::pair{"url", &request.url},
                            {"expectedSha256", &request.expected_sha256},
                            {"filename", &request.filename},
                            {"pluginSlug", &request.plugin_slug}}) {
    auto text = args.string(key);
    if (!text) return std::unexpected(text.error());
    *value = std::move(*text);
  }
  auto progress = args.channel("onProgress");
  if (!progress) return std::unexpected(progress.error());
  auto release = read_signed_release(args);
  if (!release) return std::unexpected(release.error());
  request.release = std::move(*release);
  install::InstallOptions options;
  options.release_keys = release::build_keys();
  return install::install_plugin(request, **progress, options);
}

// Whether this account can make something in the VST3 folder in use: a
// uniquely named empty folder is made there and removed again, or, while the
// folder is not there yet, in the nearest folder above it that an install
// would make it in. Nothing else is made.
CommandResult check_vst3_folder(const CommandArgs&) {
  auto folder = store::vst3_target_folder();
  if (!folder) return Json{{"writable", false}, {"reason", folder.error()}};
  std::filesystem::path existing = platform::utf8_path(*folder);
  while (platform::entry_kind(existing) != platform::EntryKind::folder && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  auto made = install::ensure_folder_can_be_made_in(existing);
  return Json{{"writable", made.has_value()}, {"reason", made ? Json(nullptr) : Json(made.error())}};
}

}  // namespace

void add_install_commands(CommandTable& table) {
  table.add("download_and_install_plugin", CommandKind::background,
            {"url", "expectedSha256", "filename", "pluginSlug", "onProgress", "statement", "signature"},
            download_and_install_plugin);
  table.add("check_vst3_folder", CommandKind::background, {}, check_vst3_folder);
}

}  // namespace brinmoor
