#pragma once

#include <httplib.h>

#include "service_context.hpp"

namespace vendor {

inline constexpr std::string_view kControlPrefix = "/__control/";

// Decides whether a request may reach its handler, and adds the CORS headers
// of an allowed origin. Answers the request itself (and gives false) when not:
// the control endpoint refuses every request that carries an Origin header or
// comes from another host, and the API refuses origins it does not know.
bool admit(const ServiceContext& context, const httplib::Request& req, httplib::Response& res);

// Answers an OPTIONS request: a CORS preflight of an allowed origin for GET or
// POST with Content-Type and Authorization is granted, any other is refused.
void answer_options(const ServiceContext& context, const httplib::Request& req, httplib::Response& res);

}  // namespace vendor
