/*
 * Serves two commands: one builds a redacted zip of this machine's logs, data files and facts, the
 * other copies it to the downloads folder. create_diagnostics gathers the entries, zips them,
 * keeps the zip in the application-data folder and returns both the zip and the entries' text.
 * save_diagnostics takes the returned file name and copies that kept file. The kept folder is what
 * the two share, so a save has to follow a create, and a later create removes the file an earlier
 * one returned.
 */
#include "commands/diagnostics/diagnostics_commands.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/diagnostics/diagnostics_file.hpp"
#include "commands/release/signature.hpp"
#include "commands/store/install_locations.hpp"
#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/utc_time.hpp"
#include "lib/web_view_version.hpp"
#include "platform/files.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

constexpr std::string_view file_name_start = "brinmoor-diagnostics-";
constexpr std::string_view file_name_end = ".zip";

// Drops the error text, since gather_diagnostics reports a source that cannot be located as
// unknown rather than failing the command.
template <class T>
std::optional<T> value_or_none(std::expected<T, std::string> value) {
  if (!value) return std::nullopt;
  return std::move(*value);
}

diagnostics::DiagnosticsSources this_machine() {
  return {.log_folder = value_or_none(log::folder()),
          .crash_file = crash_log_file(),
          .data_folder = value_or_none(store::manager_data_dir()),
          .vst3_folder = value_or_none(store::vst3_target_folder())};
}

// LocalAppData/<app identifier>/diagnostics, where the latest file is kept
// until it is saved elsewhere.
std::expected<std::string, std::string> kept_files_folder() {
  auto local = platform::local_app_data_dir();
  if (!local) return std::unexpected("cannot find the local application-data folder: " + local.error());
  return platform::join_path(*local, {config::app_identifier, "diagnostics"});
}

// The span points into `text` and must not outlive it.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Decides both which files keep_file deletes and which names save_diagnostics accepts. The strict
// size comparison demands something between the two ends: the bare 25 characters of
// "brinmoor-diagnostics-.zip" are refused. Separators, ":" and ".." are refused because
// save_diagnostics joins the name to a folder, and such a name could lead out of it.
bool is_diagnostics_file_name(std::string_view name) {
  return name.starts_with(file_name_start) && name.ends_with(file_name_end) &&
         name.size() > file_name_start.size() + file_name_end.size() &&
         name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// Keeps `bytes` as the one diagnostics file in `folder`; older ones go.
std::expected<void, std::string> keep_file(const std::string& folder, const std::string& name,
                                           std::string_view bytes) {
  const auto root = platform::utf8_path(folder);
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected("cannot create the folder " + folder + ": " + error.message());
  // Files without a diagnostics name, and folders, are left where they are.
  for (const auto& entry : platform::list_folder(root, error)) {
    if (entry.kind == platform::EntryKind::file &&
        is_diagnostics_file_name(platform::path_text(entry.path.filename()))) {
      // A file that cannot be removed does not stop the new one from being kept.
      std::error_code ignored;
      platform::remove_entry(entry.path, entry.kind, ignored);
    }
  }
  return platform::write_whole_file(root / platform::utf8_path(name), bytes_of(bytes));
}

// One item that is not a text fails the whole list: skipping it would leave that secret in the
// output without the caller knowing. An empty list is accepted.
std::expected<std::vector<std::string>, std::string> read_secrets(const CommandArgs& args) {
  auto raw = args.value("secrets");
  if (!raw) return std::unexpected(raw.error());
  if (!raw->is_array()) return std::unexpected(args.error("secrets", "expected a list of texts"));
  std::vector<std::string> secrets;
  for (const auto& item : *raw) {
    if (!item.is_string()) return std::unexpected(args.error("secrets", "expected a list of texts"));
    secrets.push_back(item.get<std::string>());
  }
  return secrets;
}

CommandResult create_diagnostics(const CommandArgs& args) {
  // Checked before anything is gathered, so bad arguments leave the previously kept file in place.
  auto secrets = read_secrets(args);
  if (!secrets) return std::unexpected(secrets.error());
  // Taken once, so the time in "about.txt" and the one in the file name agree.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto entries = diagnostics::gather_diagnostics(this_machine(),
                                                       {.manager_version = config::version,
                                                        .platform = config::platform_key,
                                                        .os_version = platform::os_version(),
                                                        .web_view_version = web_view_version(),
                                                        .created_at = utc_text(now)},
                                                       *secrets);
  auto archive = diagnostics::zip_archive(entries);
  if (!archive) return std::unexpected(archive.error());
  const std::string name = std::string(file_name_start) + utc_compact_text(now) + std::string(file_name_end);
  auto folder = kept_files_folder();
  if (!folder) return std::unexpected(folder.error());
  // Comes after zipping has succeeded, because keep_file deletes older files before it writes the
  // new one.
  if (auto kept = keep_file(*folder, name, *archive); !kept) {
    return std::unexpected("failed to keep the diagnostics file: " + kept.error());
  }
  log::info(log::commands, "diagnostics file " + name + " made: " + std::to_string(entries.size()) +
                               " entries, " + std::to_string(archive->size()) + " bytes");
  Json listed = Json::array();
  // The entries were redacted while they were gathered, so "text" shows the same content the zip
  // holds.
  for (const auto& entry : entries) {
    listed.push_back({{"name", entry.name}, {"size", entry.bytes.size()}, {"text", entry.bytes}});
  }
  // The zip is binary, which a JSON string cannot carry as it is, hence the Base64 form.
  return Json{{"fileName", name},
              {"size", archive->size()},
              {"contentBase64", release::encode_base64(bytes_of(*archive))},
              {"entries", std::move(listed)}};
}

// "NAME.zip", or "NAME (2).zip" and on when that is taken.
std::filesystem::path free_name_in(const std::filesystem::path& folder, const std::string& name) {
  // `name` must end in ".zip", which save_diagnostics has checked by then. "X.zip" gives the stem
  // "X", and the loop tries "X (2).zip", "X (3).zip" and so on until nothing of that name exists,
  // be it a file, a folder or a link.
  const std::string stem = name.substr(0, name.size() - file_name_end.size());
  auto candidate = folder / platform::utf8_path(name);
  for (int n = 2; platform::entry_kind(candidate) != platform::EntryKind::none; ++n) {
    candidate =
        folder / platform::utf8_path(stem + " (" + std::to_string(n) + ")" + std::string(file_name_end));
  }
  return candidate;
}

CommandResult save_diagnostics(const CommandArgs& args) {
  auto name = args.string("fileName");
  if (!name) return std::unexpected(name.error());
  // The name comes from the caller, so it is checked before it becomes part of a path.
  if (!is_diagnostics_file_name(*name)) return std::unexpected("not a diagnostics file: " + *name);
  auto folder = kept_files_folder();
  if (!folder) return std::unexpected(folder.error());
  // Fails when a later create_diagnostics has replaced the file since its name was returned.
  auto bytes = platform::read_file(platform::join_path(*folder, {*name}));
  if (!bytes) return std::unexpected("the diagnostics file " + *name + " is gone: " + bytes.error());
  auto downloads = platform::downloads_dir();
  if (!downloads) return std::unexpected(downloads.error());
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(platform::utf8_path(*downloads), error);
  if (error) return std::unexpected("cannot create the folder " + *downloads + ": " + error.message());
  const auto target = free_name_in(platform::utf8_path(*downloads), *name);
  if (auto written = platform::write_file_synced(target, bytes_of(*bytes)); !written) {
    return std::unexpected("failed to save " + platform::path_text(target) + ": " + written.error());
  }
  log::info(log::commands, "diagnostics file saved to " + platform::path_text(target));
  // The caller gets the path actually written, whose name may carry a number that "fileName"
  // lacks.
  return Json(platform::path_text(target));
}

}  // namespace

void add_diagnostics_commands(CommandTable& table) {
  // The names in braces are the keys the handlers read from their arguments, so both places have
  // to change together.
  table.add("create_diagnostics", CommandKind::background, {"secrets"}, create_diagnostics);
  table.add("save_diagnostics", CommandKind::immediate, {"fileName"}, save_diagnostics);
}

}  // namespace brinmoor
