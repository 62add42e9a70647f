#include "commands/install/install_commands.hpp"

#include "commands/install/install_pipeline.hpp"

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
  return install::install_plugin(request, **progress);
}

}  // namespace

void add_install_commands(CommandTable& table) {
  table.add("download_and_install_plugin", CommandKind::background,
            {"url", "expectedSha256", "filename", "pluginSlug", "onProgress"}, download_and_install_plugin);
}

}  // namespace brinmoor
