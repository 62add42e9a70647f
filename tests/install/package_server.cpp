/*
 * Serves the caller's routes over HTTP on a free loopback port, from a thread that runs until the
 * object is destroyed.
 */
#include "package_server.hpp"

#include <chrono>
#include <stdexcept>

namespace brinmoor::testing {

PackageServer::PackageServer(const std::function<void(httplib::Server&)>& add_routes) {
  add_routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PackageServer::~PackageServer() {
  server_.stop();
  // stop() makes listen_after_bind() return, without which this join would wait forever.
  thread_.join();
}

std::string PackageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace brinmoor::testing
