#pragma once
// Helpers shared by the host tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/command_table.hpp"

// Skips, on Windows, a test of something only Linux has; `reason` says what.
#ifdef _WIN32
#define BRINMOOR_LINUX_ONLY(reason) GTEST_SKIP() << "Linux-only: " << (reason)
#else
#define BRINMOOR_LINUX_ONLY(reason) static_cast<void>(0)
#endif

namespace brinmoor::testing {

// A fresh folder under the system temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// A latch that holds threads (a stalled server handler, a slow answer) until
// the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait(std::chrono::seconds at_most = std::chrono::hours(1)) {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, at_most, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The environment variable that names the temporary folder.
#ifdef _WIN32
inline constexpr const char* temp_folder_variable = "TMP";
#else
inline constexpr const char* temp_folder_variable = "TMPDIR";
#endif

// Sets (or, with nullopt, unsets) environment variables for one scope and
// puts the old values back afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A TempDir that a death test's statement uses too where it runs in a new
// copy of this program (Windows, which cannot fork): that copy builds the
// test's fixture again, and there this finds the first copy's folder, named
// in the environment, instead of making one of its own. One at a time.
class DeathTestTempDir {
 public:
  DeathTestTempDir();
  DeathTestTempDir(const DeathTestTempDir&) = delete;
  DeathTestTempDir& operator=(const DeathTestTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::optional<TempDir> own_;  // none in the death test's copy
  std::filesystem::path path_;
  std::optional<ScopedEnv> named_;
};

// The local application-data folder moved to `folder` for one scope, for
// this process and the programs it starts: XDG_DATA_HOME here; on Windows a
// variable that the test prefix's shell-folder setting names.
class ScopedLocalAppData {
 public:
  explicit ScopedLocalAppData(const std::filesystem::path& folder);
  ~ScopedLocalAppData();
  ScopedLocalAppData(const ScopedLocalAppData&) = delete;
  ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Runs one command through the real command table on this thread (immediate
// and background alike) and returns its result.
CommandResult run_command(const std::string& name, const Json& args = Json::object());

// What the headless runner printed and how it exited.
struct ProcessResult {
  int exit_code = -1;
  std::string output;  // standard output
  std::vector<std::string> lines() const;
};

// Runs build/brinmoor-invoke NAME JSON with extra environment variables.
ProcessResult run_invoke(const std::string& name, const Json& args = Json::object(),
                         const std::map<std::string, std::optional<std::string>>& env = {});

// Names `vst3` as the VST3 folder in the settings that runners started with
// `env` read, as a user can: under Wine a started program takes ProgramFiles
// from the prefix, not from its parent, and would install into the prefix's
// real folder. The runner's output when it did not answer "ok null".
std::optional<std::string> name_vst3_folder_for_runners(
    const std::filesystem::path& vst3, const std::map<std::string, std::optional<std::string>>& env);

// What the standard output of a started program is.
enum class StandardOutput {
  collected,  // a pipe this process reads to the end
  unread,     // a pipe whose reading end is closed before the program starts
};

// Runs a program with arguments (no shell) and collects its standard output.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          StandardOutput output = StandardOutput::collected);

// Whether this Windows program runs under Wine (never, elsewhere).
bool under_wine();

// The program file of this process, as the system names it.
std::filesystem::path this_program();

// A program of the build this test program belongs to, named relative to the
// build folder ("brinmoor-invoke", "tests/logging_helper"); ".exe" is added on
// Windows. Found from this program's place (the build's tests/ folder), so the
// build folder's path is not compiled into the tests.
std::filesystem::path built_program(const std::string& relative);

// The headless runner of this build.
std::filesystem::path invoke_program();

// An environment value that is not valid text in the system's own form:
// bytes that are not UTF-8; on Windows, whose environment is UTF-16, an
// unpaired surrogate (given in its three-byte form, which ScopedEnv there
// sets as that one UTF-16 unit).
#ifdef _WIN32
inline const std::string not_text_in_the_environment = "\xED\xA0\x80";
#else
inline const std::string not_text_in_the_environment = "\xff\xfe";
#endif

// The most memory this process has held at once so far (peak resident set,
// or peak working set on Windows), in bytes.
std::uint64_t peak_memory_bytes();

// The memory this process holds now (resident set, or working set on
// Windows), in bytes.
std::uint64_t resident_memory_bytes();

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256_hex(const std::string& bytes);

// Bytes that do not compress, so sizes on the wire are what they say.
std::string random_bytes(std::size_t size, unsigned seed = 1);

// A small tmpfs mounted on `folder` (made if missing) for one scope. Only
// root can mount, and only here: `mounted()` is false where it failed.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

// Holds an existing folder for one scope the way a program using it does,
// so that renaming it fails as it would then: on Windows its files open
// without delete sharing, as a program that loaded them holds them; here a
// tmpfs mounted on it with the folder's files copied in (root only).
// `held()` is false where that cannot be done.
class HeldFolder {
 public:
  explicit HeldFolder(const std::filesystem::path& folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  bool held() const;

 private:
  std::filesystem::path folder_;
  std::vector<std::intptr_t> handles_;  // Windows: the open files
  std::unique_ptr<SmallDisk> disk_;     // elsewhere: the mount
};

// A file at `path` for one scope that cannot be read, so copying it fails:
// a symbolic link to nowhere here; on Windows, where making a link takes a
// privilege, a file this process holds open without read sharing.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::filesystem::path& path);
  ~UnreadableFile();  // and removes it
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  // The system's text for the failure to read it.
  static std::string error_text();

 private:
  std::filesystem::path path_;
  [[maybe_unused]] std::intptr_t handle_ = 0;  // Windows: the open file (a link elsewhere)
};

// Runs `work` and returns what it returns; ends this test program with a
// failure when it has not ended within a minute, as work that goes round for
// ever would never return to say so.
template <typename Work>
auto within_a_minute(const char* what, Work work) {
  std::packaged_task<decltype(work())()> task(work);
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not end within a minute\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return result.get();
}

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace brinmoor::testing
