#include "http_util.hpp"
#include "route_helpers.hpp"
#include "routes.hpp"

namespace vendor {

void add_support_routes(RouteTable& routes, ServiceContext& context) {
  routes.post("/api/support", [&context](const httplib::Request& req, httplib::Response& res) {
    if (answer_injected(context, Endpoint::support, res)) return;
    const auto body = read_json_object(req);
    if (!body) return send_error(res, 400, body.error());
    // A token is optional here; an expired one only means the message is not
    // tied to the account.
    std::optional<std::string> account;
    if (const auto token = bearer_token(req)) {
      if (auto owner = context.tokens.account_of(*token)) account = *owner;
    }
    const auto verdict = context.inbox.receive(*body, account);
    if (!verdict) return send_error(res, 400, verdict.error());
    send_json(res, 200, {{"ok", true}});
  });
}

}  // namespace vendor
