/*
 * Turns the JSON text of a page's call into a dispatched command and the command's result back
 * into JSON text. `answer_bridge_call` joins the two halves: a text that does not parse is
 * answered at once, and a valid one is answered from the dispatcher's callback.
 */
#include "window/core/bridge_call.hpp"

#include <utility>

namespace brinmoor {

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text) {
  // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
  // so fails the next test.
  Json request = Json::parse(text, nullptr, false);
  if (!request.is_object()) return std::unexpected("malformed bridge call");
  BridgeCall call;
  if (request.contains("id")) {
    // An id of 7 passes; -7, 7.5 and "7" make the whole call malformed.
    if (!request["id"].is_number_unsigned()) return std::unexpected("malformed bridge call");
    call.id = request["id"];
  }
  if (!request.contains("command") || !request["command"].is_string())
    return std::unexpected("malformed bridge call");
  call.command = request["command"].get<std::string>();
  // Missing arguments become an empty object. Arguments of another JSON type are passed on as they
  // are, so checking them is left to the command's side.
  call.args = request.contains("args") ? std::move(request["args"]) : Json::object();
  return call;
}

std::string bridge_reply_text(const std::optional<Json>& id, const CommandResult& result) {
  Json envelope = Json::object();
  if (id) envelope["id"] = *id;
  envelope["ok"] = result.has_value();
  if (result)
    envelope["value"] = *result;
  else
    envelope["error"] = result.error();
  return json_text(envelope);
}

namespace {

// The id of a text that is no valid call, when one can be read, so that the
// error still reaches the promise waiting for it.
std::optional<Json> id_of_malformed(std::string_view text) {
  // The text is parsed a second time because the failed parse returned only its error text. For
  // {"id": 4}, which lacks a command, the reply still carries id 4.
  const Json request = Json::parse(text, nullptr, false);
  if (request.is_object() && request.contains("id") && request["id"].is_number_unsigned())
    return request["id"];
  return std::nullopt;
}

}  // namespace

void answer_bridge_call(Dispatcher& dispatcher, std::string_view text,
                        std::function<void(std::string)> reply) {
  auto call = parse_bridge_call(text);
  if (!call) {
    reply(bridge_reply_text(id_of_malformed(text), std::unexpected(call.error())));
    return;
  }
  // The callback owns the id and `reply`, so it can run after this function has returned and
  // `call` is gone.
  dispatcher.dispatch(call->command, std::move(call->args),
                      [id = std::move(call->id), reply = std::move(reply)](CommandResult result) {
                        reply(bridge_reply_text(id, result));
                      });
}

}  // namespace brinmoor
