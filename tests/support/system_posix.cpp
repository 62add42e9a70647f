/*
 * Gives the tests environment access, memory figures, child processes and deliberately awkward
 * files and folders on Linux, partly by way of /proc. The disk fixtures build on each other:
 * HeldFolder covers its folder with a SmallDisk, which mounts and unmounts through run_process. A
 * mount that fails does not throw but is remembered, so a test has to ask held() before relying on
 * it.
 */
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/system.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace brinmoor::testing {

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // An empty string sets the variable to empty; only nullopt removes it.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> local_app_data_setting() { return get_env("XDG_DATA_HOME"); }

void set_local_app_data_setting(const std::optional<std::string>& folder) {
  set_env("XDG_DATA_HOME", folder);
}

bool under_wine() { return false; }

std::filesystem::path this_program() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::uint64_t peak_memory_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
}

std::uint64_t resident_memory_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   1234 kB", substr(6) drops the label and stoull skips the blanks and stops
    // before "kB", giving 1234 * 1024 = 1263616 bytes.
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  throw std::runtime_error("/proc/self/status has no VmRSS line");
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          StandardOutput output) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const bool collected = output == StandardOutput::collected;
  // Closed before the child starts, so a child whose output is unread writes into a pipe without a
  // reader.
  if (!collected) ::close(pipe_fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // Otherwise the child would hold a read end of its own output pipe.
  if (collected) posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);

  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Applied after the inherited variables, so a given value wins and nullopt removes the inherited
  // one.
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : merged) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must be complete before they are taken and must
  // outlive the spawn. The same holds for args and argp.
  for (auto& text : env_strings) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be the path of the program.
  const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    if (collected) ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  ProcessResult result;
  if (collected) {
    char buffer[4096];
    // Ends once no write end is open, which is why this process closed its own above. Reading
    // comes before waitpid because a child that fills the pipe would otherwise block and never
    // exit.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as the shell does it: SIGKILL, 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace brinmoor::testing

namespace brinmoor::testing {

SmallDisk::SmallDisk(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
  std::filesystem::create_directories(folder);
  mounted_ =
      run_process({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder.string()}).exit_code ==
      0;
}

SmallDisk::~SmallDisk() {
  if (!mounted_) return;
  // Detached at once if something still uses it, so no mount outlives the test.
  if (run_process({"/bin/umount", folder_.string()}).exit_code != 0) {
    run_process({"/bin/umount", "-l", folder_.string()});
  }
}

HeldFolder::HeldFolder(const std::filesystem::path& folder) : folder_(folder) {
  namespace fs = std::filesystem;
  // Mounting hides what the folder holds, so the content is first copied to a sibling ("app" to
  // "app.held-copy") and then back onto the mounted disk. As a mount point, the folder cannot be
  // renamed or removed.
  const fs::path saved = folder.parent_path() / (folder.filename().string() + ".held-copy");
  fs::copy(folder, saved, fs::copy_options::recursive);
  disk_ = std::make_unique<SmallDisk>(folder, "4m");
  if (disk_->mounted()) fs::copy(saved, folder, fs::copy_options::recursive);
  fs::remove_all(saved);
}

HeldFolder::~HeldFolder() = default;

bool HeldFolder::held() const { return disk_->mounted(); }

UnreadableFile::UnreadableFile(const std::filesystem::path& path) : path_(path) {
  std::filesystem::create_directories(path.parent_path());
  // A link to a name that does not exist: the entry is there, but opening it fails with the "no
  // such file" error that error_text() returns.
  std::filesystem::create_symlink(path.parent_path() / (path.filename().string() + ".nowhere"), path);
}

UnreadableFile::~UnreadableFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string UnreadableFile::error_text() {
  return std::make_error_code(std::errc::no_such_file_or_directory).message();
}

}  // namespace brinmoor::testing
