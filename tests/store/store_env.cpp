/*
 * Gives store tests private application folders, builds the records and fixture texts they
 * compare, and makes deletions fail on demand. The constructor sets the variables for the test's
 * own process, while variables() hands the same values to a child. A test of a refused deletion
 * first creates its files, then calls open_to_everyone, lock_folder, run_invoke_restricted and
 * unlock_folder in that order; opening after locking would undo the lock where it consists of
 * permission bits. On Windows the lock is a set of open handles kept per folder.
 */
#include "store_env.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <map>
#include <stdexcept>
#include <vector>

#include "platform/paths.hpp"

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
  // The default argument is false, which writes the key as false; an explicit nullopt leaves the
  // key out.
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
  // Permission bits do not stop the superuser, who could delete from a locked folder regardless.
  // The runner therefore gets user and group 65534, with root's supplementary groups dropped.
  if (::geteuid() != 0) return run_invoke(name, args, env);
  return run_process({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      platform::path_text(invoke_program()), name, args.dump()},
                     env);
#endif
}

void open_to_everyone(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  if (!fs::is_directory(root)) return;
  // The iteration does not yield root itself, which is why it was opened above. Folders get the
  // execute bits as well, without which their entries cannot be reached.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), entry.is_directory()
                                      ? fs::perms::all
                                      : fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::group_write |
                                            fs::perms::others_read | fs::perms::others_write);
  }
}

#ifdef _WIN32
namespace {

// The files each locked folder holds open, without delete sharing: while a
// file is open that way, neither it nor its folder can be deleted or renamed.
std::map<fs::path, std::vector<HANDLE>>& held_files() {
  static std::map<fs::path, std::vector<HANDLE>> held;
  return held;
}

}  // namespace

void lock_folder(const fs::path& folder) {
  // Taken before the first open, so handles opened before a throw are already on record for
  // unlock_folder.
  auto& handles = held_files()[folder];
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const HANDLE file = ::CreateFileW(entry.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot hold " + entry.path().string() + " open");
    handles.push_back(file);
  }
}

void unlock_folder(const fs::path& folder) {
  for (const HANDLE file : held_files()[folder]) ::CloseHandle(file);
  held_files().erase(folder);
}
#else
void lock_folder(const fs::path& folder) {
  // Mode 0555: the folder can still be listed and entered, but its direct entries cannot be
  // removed or renamed. What lies deeper depends on the bits of its own parent folder.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void unlock_folder(const fs::path& folder) { fs::permissions(folder, fs::perms::all); }
#endif

}  // namespace brinmoor::testing
