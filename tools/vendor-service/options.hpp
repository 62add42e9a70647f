#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "release_mode.hpp"

namespace vendor {

inline constexpr int kDefaultPort = 8787;
inline constexpr std::string_view kDefaultEmail = "demo@brinmoor.example";
inline constexpr std::string_view kDefaultPassword = "brinmoor-demo";

struct Options {
  int port = kDefaultPort;  // 0 picks a free port
  std::filesystem::path data_dir = std::filesystem::temp_directory_path() / "brinmoor-vendor";
  std::string email{kDefaultEmail};
  std::string password{kDefaultPassword};
  int token_ttl_seconds = 600;
  ReleaseMode release = ReleaseMode::none;
  std::uint64_t throttle_bytes_per_second = 0;  // 0 means unthrottled
  std::vector<std::string> extra_origins;       // allowed beside the manager's own origin
  int big_package_mb = 100;
};

struct CommandLine {
  bool show_help = false;
  Options options;
};

// Reads the arguments after the program name; "--flag value" and "--flag=value" both work.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

std::string help_text();

}  // namespace vendor
