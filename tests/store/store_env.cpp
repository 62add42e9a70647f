#include "store_env.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace brinmoor::testing {

namespace fs = std::filesystem;

StoreEnv::StoreEnv()
    : env_({{"APPDATA", (dir_ / "appdata").string()}, {"ProgramFiles", (dir_ / "Program Files").string()}}) {}

std::map<std::string, std::optional<std::string>> StoreEnv::variables() const {
  return {{"APPDATA", app_data().string()}, {"ProgramFiles", program_files().string()}};
}

Json plugin_record(const std::string& slug, const std::string& version,
                   const std::vector<std::string>& install_paths, const std::string& package_path,
                   std::optional<bool> beta_only) {
  Json record{{"plugin_slug", slug},
              {"version", version},
              {"installed_at", "2024-05-01T10:00:00.000Z"},
              {"install_paths", install_paths},
              {"package_path", package_path}};
  if (beta_only) record["beta_only"] = *beta_only;
  return record;
}

std::string fixture(const std::string& name) {
  const fs::path path = fs::path(STORE_FIXTURES_DIR) / name;
  if (!fs::exists(path)) throw std::runtime_error("missing fixture " + path.string());
  return read_file(path);
}

ProcessResult run_invoke_restricted(const std::string& name, const Json& args,
                                    const std::map<std::string, std::optional<std::string>>& env) {
#ifdef _WIN32
  return run_invoke(name, args, env);
#else
  if (::geteuid() != 0) return run_invoke(name, args, env);
  return run_process({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      BRINMOOR_INVOKE_PATH, name, args.dump()},
                     env);
#endif
}

void open_to_everyone(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), entry.is_directory()
                                      ? fs::perms::all
                                      : fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::group_write |
                                            fs::perms::others_read | fs::perms::others_write);
  }
}

void lock_folder(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void unlock_folder(const fs::path& folder) { fs::permissions(folder, fs::perms::all); }

}  // namespace brinmoor::testing
