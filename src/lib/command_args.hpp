#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/progress_channel.hpp"

namespace brinmoor {

// The arguments of one command call. Each getter reads one key; a missing or
// mistyped value gives the bridge's argument error naming key and command.
// Reading a key missing from `declared` (the command's table row) throws
// std::logic_error: the row and the command disagree.
class CommandArgs {
 public:
  CommandArgs(std::string command, std::vector<std::string> declared, Json args, ChannelSink* sink);

  std::expected<std::string, std::string> string(std::string_view key) const;
  // Null and a missing key both read as nothing.
  std::expected<std::optional<std::string>, std::string> nullable_string(std::string_view key) const;
  // The raw value, which must be present; for records that parse themselves
  // and report through error().
  std::expected<Json, std::string> value(std::string_view key) const;
  std::expected<std::unique_ptr<ProgressChannel>, std::string> channel(std::string_view key) const;

  // The argument error for `key`, ending with the reader's message.
  std::string error(std::string_view key, std::string_view reader_message) const;
  const std::string& command() const { return command_; }

 private:
  void require_declared(std::string_view key) const;

  std::string command_;
  std::vector<std::string> declared_;
  Json args_;
  ChannelSink* sink_;
};

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

}  // namespace brinmoor
