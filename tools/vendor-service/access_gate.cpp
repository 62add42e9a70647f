/*
 * Decides from path, Origin header and peer address whether a request is answered. admit() returns
 * true to let a request go on; when it returns false, the response already holds the 403.
 * answer_options() instead completes the response itself on every path. Both ask the same origin
 * list in the context and keep no state of their own.
 */
#include "access_gate.hpp"

#include "http_util.hpp"

namespace vendor {

namespace {

bool is_loopback(const std::string& address) {
  return address.starts_with("127.") || address == "::1" || address == "::ffff:127.0.0.1";
}

bool is_control(const httplib::Request& req) { return req.path.starts_with(kControlPrefix); }

}  // namespace

bool admit(const ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  const bool has_origin = req.has_header("Origin");
  if (is_control(req)) {
    if (has_origin) {
      send_error(res, 403, "The control endpoint does not answer requests from web pages");
      return false;
    }
    if (!is_loopback(req.remote_addr)) {
      send_error(res, 403, "The control endpoint answers this machine only");
      return false;
    }
    return true;
  }
  if (!has_origin) return true;
  const std::string origin = req.get_header_value("Origin");
  if (context.origins.allows(origin)) {
    res.set_header("Access-Control-Allow-Origin", origin);
    // The header above echoes one origin, so a cache must not reuse this answer for another.
    res.set_header("Vary", "Origin");
    return true;
  }
  // Pages and downloads may be opened from anywhere; the API only from known origins.
  if (!req.path.starts_with("/api/")) return true;
  send_error(res, 403, "Origin not allowed");
  return false;
}

void answer_options(const ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  if (!req.has_header("Origin")) {
    res.status = 204;
    res.set_header("Allow", "GET, POST, OPTIONS");
    return;
  }
  const std::string origin = req.get_header_value("Origin");
  // Control paths are refused here even for an allowed origin, matching admit(), which turns away
  // control requests that carry an Origin.
  if (is_control(req) || !context.origins.allows(origin)) return send_error(res, 403, "Origin not allowed");
  if (!OriginPolicy::allows_preflight(req.get_header_value("Access-Control-Request-Method"),
                                      req.get_header_value("Access-Control-Request-Headers"))) {
    return send_error(res, 403, "Only GET and POST with Content-Type and Authorization are allowed");
  }
  res.status = 204;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Methods", "GET, POST");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
  // Lets the browser reuse this preflight answer for up to 600 seconds, ten minutes.
  res.set_header("Access-Control-Max-Age", "600");
  res.set_header("Vary", "Origin");
}

}  // namespace vendor
