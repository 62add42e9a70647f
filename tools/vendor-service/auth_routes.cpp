/*
 * Registers the login and refresh endpoints of the demo account. Both handlers run in the same
 * order: a queued injection answers first, then the JSON body is read and checked (400), then the
 * credentials or the refresh token are judged (401), and last a token pair goes out through
 * session_json. The token store and the configured account come from the shared ServiceContext,
 * which the handlers hold by reference, so it must outlive the routes.
 */
#include <algorithm>
#include <cctype>

#include "http_util.hpp"
#include "route_helpers.hpp"
#include "routes.hpp"

namespace vendor {

namespace {

// Compares without regard to ASCII case; texts of different length are unequal. The lambda takes
// unsigned char because tolower is undefined for negative char values.
bool same_address(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Gives both endpoints the same answer shape. expiresIn is the lifetime in force at this moment,
// so a change of the lifetime shows in the next answer.
nlohmann::ordered_json session_json(const ServiceContext& context, const TokenPair& tokens,
                                    const std::string& email) {
  return {{"accessToken", tokens.access_token},
          {"refreshToken", tokens.refresh_token},
          {"tokenType", "Bearer"},
          {"expiresIn", context.tokens.ttl_seconds()},
          {"user", {{"id", "usr_demo"}, {"email", email}, {"name", "Demo User"}}}};
}

}  // namespace

void add_auth_routes(RouteTable& routes, ServiceContext& context) {
  routes.post("/api/auth/login", [&context](const httplib::Request& req, httplib::Response& res) {
    // Comes before the body is parsed, so a queued answer is used up even by a malformed request.
    if (answer_injected(context, Endpoint::login, res)) return;
    const auto body = read_json_object(req);
    if (!body) return send_error(res, 400, body.error());
    const auto& email = member(*body, "email");
    const auto& password = member(*body, "password");
    // member gives JSON null for a missing key, so this one test covers both absent and wrongly
    // typed fields.
    if (!email.is_string() || !password.is_string()) {
      return send_error(res, 400, "'email' and 'password' are required");
    }
    if (!same_address(email.get<std::string>(), context.options.email) ||
        password.get<std::string>() != context.options.password) {
      return send_error(res, 401, "Invalid email or password");
    }
    // Issued for the address as configured, not as typed, so a login in capitals still reports the
    // configured spelling.
    const TokenPair tokens = context.tokens.issue(context.options.email);
    send_json(res, 200, session_json(context, tokens, context.options.email));
  });

  routes.post("/api/auth/refresh", [&context](const httplib::Request& req, httplib::Response& res) {
    if (answer_injected(context, Endpoint::refresh, res)) return;
    const auto body = read_json_object(req);
    if (!body) return send_error(res, 400, body.error());
    const auto& refresh_token = member(*body, "refreshToken");
    if (!refresh_token.is_string() || refresh_token.get<std::string>().empty()) {
      return send_error(res, 400, "'refreshToken' is required");
    }
    const auto refreshed = context.tokens.refresh(refresh_token.get<std::string>());
    if (!refreshed) return send_error(res, 401, refreshed.error());
    // refreshed holds the new token pair first and the account's address second.
    send_json(res, 200, session_json(context, refreshed->first, refreshed->second));
  });
}

}  // namespace vendor
