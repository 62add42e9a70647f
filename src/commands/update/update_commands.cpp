/*
 * Connects the update functions to the command table: a handler reads its JSON arguments, calls
 * the function behind it and turns the result into JSON or an error text. Both download commands
 * share read_update_call and the process-wide services, so they accept the same arguments and
 * differ only in the function they run and the value they return.
 */
#include "commands/update/update_commands.hpp"

#include "commands/release/signed_release_args.hpp"
#include "commands/update/app_install_info.hpp"
#include "commands/update/manager_update.hpp"
#include "commands/update/update_check.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

CommandResult check(const CommandArgs& args) {
  const auto api_base = args.string("apiBase");
  if (!api_base) return std::unexpected(api_base.error());
  const auto platform = args.string("platform");
  if (!platform) return std::unexpected(platform.error());
  const auto update = check_manager_update(*api_base, *platform);
  if (!update) return std::unexpected(update.error());
  const auto& newer = *update;
  // JSON null tells the caller that nothing newer was found; a failed check is an error instead.
  return newer ? to_json(*newer) : Json(nullptr);
}

// The arguments of both update downloads, in reading order.
struct UpdateCall {
  UpdateRequest request;
  // Owned here so that the channel lives until the download that reports to it has returned.
  std::unique_ptr<ProgressChannel> progress;
};

// Stops at the first argument that cannot be read. Nothing has been downloaded by then, so a bad
// call leaves no files behind.
std::expected<UpdateCall, std::string> read_update_call(const CommandArgs& args) {
  auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  auto sha256 = args.string("expectedSha256");
  if (!sha256) return std::unexpected(sha256.error());
  auto filename = args.string("filename");
  if (!filename) return std::unexpected(filename.error());
  auto progress = args.channel("onProgress");
  if (!progress) return std::unexpected(progress.error());
  auto release = read_signed_release(args);
  if (!release) return std::unexpected(release.error());
  return UpdateCall{{std::move(*url), std::move(*sha256), std::move(*filename), std::move(*release)},
                    std::move(*progress)};
}

CommandResult install(const CommandArgs& args) {
  auto call = read_update_call(args);
  if (!call) return std::unexpected(call.error());
  if (auto done = install_manager_update(call->request, *call->progress, process_update_services()); !done) {
    return std::unexpected(done.error());
  }
  // Reached only after the application has been asked to end, so the caller may not get to see
  // this answer.
  return Json(nullptr);
}

CommandResult download_and_open(const CommandArgs& args) {
  auto call = read_update_call(args);
  if (!call) return std::unexpected(call.error());
  auto path = download_and_open_manager_update(call->request, *call->progress, process_update_services());
  if (!path) return std::unexpected(path.error());
  return Json(*path);
}

}  // namespace

void add_update_commands(CommandTable& table) {
  // The table row has to name each argument a handler reads: CommandArgs throws a logic_error for
  // one that is not listed, even if the call supplied it.
  const std::vector<std::string> update_arguments{"url",        "expectedSha256", "filename",
                                                  "onProgress", "statement",      "signature"};
  table.add("get_app_install_info", CommandKind::immediate, {}, [](const CommandArgs&) -> CommandResult {
    return app_install_info(platform::current_exe_path());
  });
  table.add("check_manager_update", CommandKind::background, {"apiBase", "platform"}, check);
  table.add("install_manager_update", CommandKind::background, update_arguments, install);
  table.add("download_and_open_manager_update", CommandKind::background, update_arguments, download_and_open);
}

}  // namespace brinmoor
