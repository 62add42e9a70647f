#pragma once

#include <httplib.h>

#include "service_context.hpp"

namespace vendor {

void add_auth_routes(httplib::Server& server, ServiceContext& context);
void add_plugin_routes(httplib::Server& server, ServiceContext& context);
void add_support_routes(httplib::Server& server, ServiceContext& context);
void add_manager_routes(httplib::Server& server, ServiceContext& context);
void add_page_routes(httplib::Server& server, ServiceContext& context);
void add_control_routes(httplib::Server& server, ServiceContext& context);

}  // namespace vendor
