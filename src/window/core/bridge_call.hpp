#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"

namespace brinmoor {

// One page call: the JSON text {"command": name, "args": {...}}, optionally
// with a numeric "id" that the reply repeats (a transport without replies of
// its own matches answers to calls by it).
struct BridgeCall {  // NOLINT(bugprone-exception-escape): a throw inside Json's noexcept move
  std::optional<Json> id;
  std::string command;
  Json args;
};

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text);

// {"ok": true, "value": ...} or {"ok": false, "error": ...}, led by "id" when
// the call carried one.
std::string bridge_reply_text(const std::optional<Json>& id, const CommandResult& result);

// Parses `text`, runs the command through `dispatcher` and hands `reply` the
// reply text exactly once, on the thread the command ended on. A text that
// is no call is answered with an error, never dropped: the page's promise
// always settles.
void answer_bridge_call(Dispatcher& dispatcher, std::string_view text,
                        std::function<void(std::string)> reply);

}  // namespace brinmoor
