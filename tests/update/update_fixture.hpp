#pragma once
// What the update download tests share: a loopback server that hands out an
// installer, a temporary folder standing in for the per-user temporary
// folder, and update services that record instead of starting a program or
// ending the process.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "commands/update/manager_update.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {

// What the services were asked to do, with the time of each request.
struct HandOverRecord {
  std::vector<std::string> opened;
  std::chrono::steady_clock::time_point opened_at;
  int end_requests = 0;
  std::chrono::steady_clock::time_point end_requested_at;
};

class UpdateFixture {
 public:
  // Serves `installer` at every path below /files/.
  explicit UpdateFixture(std::string installer);

  UpdateServices services();
  HandOverRecord hand_over() const;
  std::filesystem::path update_folder() const { return cache_root() / "update"; }
  std::filesystem::path cache_root() const { return temp_ / "tmp" / "brinmoor-manager"; }
  std::string url(const std::string& path) const { return server.url() + path; }

  const std::string installer;
  const std::string digest;
  UpdateFlag flag;
  LoopbackServer server;
  // Replaces the system's file writing for install_manager_update.
  std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                 std::span<const unsigned char>)>
      write_installer;
  // Replaces opening the installer.
  std::function<std::expected<void, std::string>(const std::string&)> open_result = [](const std::string&) {
    return std::expected<void, std::string>{};
  };

 private:
  TempDir temp_;
  ScopedEnv env_;
  mutable std::mutex mutex_;
  HandOverRecord record_;
};

// A file of `count` bytes that is not all one value.
std::string patterned_bytes(std::size_t count);

}  // namespace brinmoor::testing
