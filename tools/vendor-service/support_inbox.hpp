#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vendor {

struct SupportVerdict {
  bool stored = false;  // false: a filled hidden field marked the message as spam
};

// Checks support messages and appends each accepted one as a JSON line to
// "support-messages.jsonl" in the data folder. An attached diagnostics file
// is written to "support-attachments/<n>-<fileName>" there, and the line
// holds its name, size, SHA-256 and that path in place of its content.
class SupportInbox {
 public:
  explicit SupportInbox(const std::filesystem::path& data_dir);

  // account: the signed-in e-mail address when the request carried a valid token.
  std::expected<SupportVerdict, std::string> receive(const nlohmann::ordered_json& body,
                                                     const std::optional<std::string>& account);

  std::vector<nlohmann::ordered_json> received() const;  // accepted since start or last clear
  void clear();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> received_;
  std::size_t received_count_ = 0;  // since start, so attachments never share a name
};

// Checks the members of a support message; the error text is meant for the sender.
std::expected<void, std::string> check_support_message(const nlohmann::ordered_json& body);

}  // namespace vendor
