#pragma once
// Shared pieces of the install tests.

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "commands/install/sha256.hpp"
#include "lib/progress_channel.hpp"

namespace brinmoor::testing {

inline std::string sha256_hex(const std::string& data) {
  install::Sha256 hash;
  hash.update(std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  return hash.finish_hex();
}

// Bytes that do not compress, so sizes on the wire are what they say.
inline std::string random_bytes(std::size_t size, unsigned seed = 1) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Keeps what a command sent into its progress channel.
class RecordingSink : public ChannelSink {
 public:
  void message(std::uint64_t, std::uint64_t, const Json& payload) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(payload);
  }
  void end(std::uint64_t, std::uint64_t) override {}
  std::vector<Json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<Json> messages_;
};

// Every file and folder under `root`, relative to it, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    entries.push_back(std::filesystem::relative(entry.path(), root).string() +
                      (entry.is_directory() ? "/" : ""));
  }
  std::ranges::sort(entries);
  return entries;
}

}  // namespace brinmoor::testing
