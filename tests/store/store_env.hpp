#pragma once
// A store of its own for each test: APPDATA and ProgramFiles point into a
// fresh temporary folder for the test's lifetime.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {

class StoreEnv {
 public:
  StoreEnv();

  const TempDir& dir() const { return dir_; }
  std::filesystem::path app_data() const { return dir_ / "appdata"; }
  std::filesystem::path program_files() const { return dir_ / "Program Files"; }
  std::filesystem::path data_dir() const { return app_data() / "BrinmoorAudio" / "Manager"; }
  std::filesystem::path manifest_file() const { return data_dir() / "installed.json"; }
  std::filesystem::path config_file() const { return data_dir() / "config.json"; }

  // The variables this store needs, for a child process.
  std::map<std::string, std::optional<std::string>> variables() const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// An `InstalledPluginRecord` as the interface sends it.
Json plugin_record(const std::string& slug, const std::string& version,
                   const std::vector<std::string>& install_paths, const std::string& package_path,
                   std::optional<bool> beta_only = false);

// The contents of a file below tests/store/fixtures.
std::string fixture(const std::string& name);

// Runs brinmoor-invoke as a user that may not write into folders made
// read-only with `lock_folder`: when the tests run as the superuser, the
// runner is started as "nobody", and everything it must change has to be
// opened up with `open_to_everyone` first.
//
// `lock_folder` keeps what is in a folder from being deleted until
// `unlock_folder`: here the folder is made read-only; on Windows, where that
// protects nothing, every file in it is held open without delete sharing.
ProcessResult run_invoke_restricted(const std::string& name, const Json& args,
                                    const std::map<std::string, std::optional<std::string>>& env);
void open_to_everyone(const std::filesystem::path& root);
void lock_folder(const std::filesystem::path& folder);
void unlock_folder(const std::filesystem::path& folder);

}  // namespace brinmoor::testing
