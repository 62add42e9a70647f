#pragma once
// A real HTTP server on 127.0.0.1: routes are added first, then start()
// serves them on a free port until the object goes.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brinmoor::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  // Adds the routes and starts at once.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& add_routes);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& routes() { return server_; }
  void start();
  // "http://127.0.0.1:PORT" followed by `path`
  std::string url(std::string_view path = "") const;
  // "METHOD target" of every request received, in order.
  std::vector<std::string> requests() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// An address on which nothing listens: a port that was free a moment ago.
std::string unreachable_url();

}  // namespace brinmoor::testing
