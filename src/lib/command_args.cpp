/*
 * Gives command handlers typed access to the JSON arguments of one call. Bad input comes back as
 * an error text naming the argument and the command, while reading an argument the command did not
 * declare throws, since that is a mistake in the program. string and channel build on value and so
 * follow both rules; nullable_string looks the key up itself because a missing key is no error
 * there.
 */
#include "lib/command_args.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace brinmoor {

CommandArgs::CommandArgs(std::string command, std::vector<std::string> declared, Json args, ChannelSink* sink)
    : command_(std::move(command)), declared_(std::move(declared)), args_(std::move(args)), sink_(sink) {}

void CommandArgs::require_declared(std::string_view key) const {
  if (std::ranges::find(declared_, key) == declared_.end()) {
    throw std::logic_error("command '" + command_ + "' reads the argument '" + std::string(key) +
                           "', which its table row does not list");
  }
}

std::string CommandArgs::error(std::string_view key, std::string_view reader_message) const {
  return "invalid argument '" + std::string(key) + "' for command '" + command_ +
         "': " + std::string(reader_message);
}

std::expected<Json, std::string> CommandArgs::value(std::string_view key) const {
  require_declared(key);
  // at() throws for a missing key, which becomes the error text; a null that is present is
  // returned as a value.
  try {
    if (!args_.is_object()) return std::unexpected(error(key, "arguments must be a JSON object"));
    return args_.at(std::string(key));
  } catch (const Json::exception& e) {
    return std::unexpected(error(key, e.what()));
  }
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const {
  auto raw = value(key);
  if (!raw) return std::unexpected(raw.error());
  try {
    return raw->get<std::string>();
  } catch (const Json::exception& e) {
    return std::unexpected(error(key, e.what()));
  }
}

std::expected<std::optional<std::string>, std::string> CommandArgs::nullable_string(
    std::string_view key) const {
  require_declared(key);
  if (!args_.is_object()) return std::unexpected(error(key, "arguments must be a JSON object"));
  const auto found = args_.find(std::string(key));
  if (found == args_.end() || found->is_null()) return std::optional<std::string>{};
  try {
    return std::optional<std::string>(found->get<std::string>());
  } catch (const Json::exception& e) {
    return std::unexpected(error(key, e.what()));
  }
}

std::expected<std::unique_ptr<ProgressChannel>, std::string> CommandArgs::channel(
    std::string_view key) const {
  auto text = string(key);
  if (!text) return std::unexpected(text.error());
  std::uint64_t id = 0;
  // Without the prefix the cut starts at the end of the text, leaving nothing to parse and a
  // refusal below.
  const std::string_view rest = std::string_view(*text).substr(
      text->starts_with(channel_prefix) ? channel_prefix.size() : text->size());
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
  // from_chars must use up all of the rest: 7 is accepted, 7x stops early, and -7 or a number too
  // large for 64 bits is an error. A call without a sink is refused with the same message.
  if (!text->starts_with(channel_prefix) || rest.empty() || ec != std::errc{} ||
      end != rest.data() + rest.size() || sink_ == nullptr) {
    return std::unexpected(
        error(key, R"(expected a channel value "__CHANNEL__:<number>", got ")" + *text + "\""));
  }
  return std::make_unique<ProgressChannel>(*sink_, id);
}

}  // namespace brinmoor
