/*
 * Declares the table through which handlers reach the HTTP server and one registration function
 * for each group of routes. Every group gets the same context, so its handlers work on shared
 * state.
 */
#pragma once

#include <string>

#include <httplib.h>

#include "service_context.hpp"

namespace vendor {

// Registers handlers behind the access gate: a request that the gate refuses
// never reaches its handler.
class RouteTable {
 public:
  RouteTable(httplib::Server& server, ServiceContext& context) : server_(server), context_(context) {}

  void get(const std::string& pattern, httplib::Server::Handler handler);
  void post(const std::string& pattern, httplib::Server::Handler handler);

 private:
  httplib::Server::Handler gated(httplib::Server::Handler handler);

  // The table holds only references, so the server and the context must outlive it. Handlers that
  // capture the context need it for as long as the server runs.
  httplib::Server& server_;
  ServiceContext& context_;
};

void add_auth_routes(RouteTable& routes, ServiceContext& context);
void add_plugin_routes(RouteTable& routes, ServiceContext& context);
void add_support_routes(RouteTable& routes, ServiceContext& context);
void add_manager_routes(RouteTable& routes, ServiceContext& context);
void add_page_routes(RouteTable& routes, ServiceContext& context);
void add_control_routes(RouteTable& routes, ServiceContext& context);

}  // namespace vendor
