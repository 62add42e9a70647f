/*
 * Builds the HTTP server, connects its routes to the shared context and logs what passes through.
 * The calls go in order: prepare creates the folder, packages and routes, bind claims the port,
 * and run blocks while serving. A request to a RouteTable route passes the gate, then its handler,
 * and record notes the answer. Handlers keep references to the service and its context, so the
 * service must outlive them and stay at one address.
 */
#include "vendor_service.hpp"

#include <system_error>

#include "access_gate.hpp"
#include "console.hpp"
#include "http_util.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace vendor {

namespace {

// 1 MiB; the server refuses larger bodies.
constexpr std::size_t kLargestRequestBody = 1 << 20;
constexpr std::size_t kWorkerThreads = 32;  // browsers keep several connections open each

// Gives the raw text after the first '?', still percent-encoded, or an empty string when there is
// none.
std::string query_of(const httplib::Request& req) {
  const auto question = req.target.find('?');
  return question == std::string::npos ? "" : req.target.substr(question + 1);
}

// Gives the body in the form the request log keeps: null when empty, parsed JSON with a top-level
// password masked, or the first 1000 bytes of text that is not JSON.
nlohmann::ordered_json logged_body(const httplib::Request& req) {
  if (req.body.empty()) return nullptr;
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  auto body = nlohmann::ordered_json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return req.body.substr(0, 1000);
  if (body.is_object() && body.contains("password")) body["password"] = "(hidden)";
  return body;
}

}  // namespace

void RouteTable::get(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Get(pattern, gated(std::move(handler)));
}

void RouteTable::post(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Post(pattern, gated(std::move(handler)));
}

httplib::Server::Handler RouteTable::gated(httplib::Server::Handler handler) {
  // Captures the context and not the RouteTable, which is a local of add_routes and gone when
  // requests arrive. When admit gives false, the handler is skipped and the response stays as
  // admit left it.
  return [&context = context_, handler = std::move(handler)](const httplib::Request& req,
                                                             httplib::Response& res) {
    if (admit(context, req, res)) handler(req, res);
  };
}

VendorService::VendorService(const Options& options) : context_(options) {}

std::expected<std::unique_ptr<VendorService>, std::string> VendorService::prepare(const Options& options) {
  std::error_code error;
  std::filesystem::create_directories(options.data_dir, error);
  if (error) {
    return std::unexpected(
        concat("cannot create the data folder ", options.data_dir.string(), ": ", error.message()));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<VendorService> service(new VendorService(options));
  for (const auto& product : service->context_.catalogue.products()) {
    for (const auto& [platform, release] : product.platforms) {
      // The first package that fails ends the start-up, so no service is returned with part of its
      // catalogue.
      if (auto package = service->context_.packages.provide(product, platform, release); !package) {
        return std::unexpected(package.error());
      }
    }
  }
  service->add_routes();
  return service;
}

void VendorService::add_routes() {
  // The server takes ownership of the pool and deletes it.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_.set_payload_max_length(kLargestRequestBody);
  // Registered on the server directly, so these requests do not pass through admit.
  server_.Options(".*", [this](const httplib::Request& req, httplib::Response& res) {
    answer_options(context_, req, res);
  });

  RouteTable routes(server_, context_);
  add_auth_routes(routes, context_);
  add_plugin_routes(routes, context_);
  add_support_routes(routes, context_);
  add_manager_routes(routes, context_);
  add_page_routes(routes, context_);
  add_control_routes(routes, context_);

  // Unknown paths and statuses set without a body still answer with an `error`.
  server_.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A body means a handler has already explained the error, so it is left alone.
        if (!res.body.empty()) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        send_error(res, res.status, reason_phrase(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server_.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, const std::exception_ptr& failure) {
        // Rethrowing is the way to get at the message behind an exception_ptr. Anything not
        // derived from std::exception keeps this default text. The detail goes to the console,
        // while the client gets only a general error.
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        print_line(concat("error: ", req.method, " ", req.path, " failed: ", what));
        send_error(res, 500, "Internal error");
      });
  // Recorded before the answer is sent, so a client that reads the log next finds its request.
  server_.set_post_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
}

void VendorService::record(const httplib::Request& req, const httplib::Response& res) {
  print_line(concat(req.method, " ", req.target, " -> ", res.status));
  // Control requests are printed but kept out of the request log.
  if (req.path.starts_with(kControlPrefix)) return;
  // Of the Authorization header only its presence is noted, so tokens sent there do not reach the
  // log. The origin stays null unless the header was sent.
  nlohmann::ordered_json entry{{"at", utc_timestamp()},
                               {"method", req.method},
                               {"path", req.path},
                               {"query", query_of(req)},
                               {"status", res.status},
                               {"origin", nullptr},
                               {"authorization", req.has_header("Authorization")},
                               {"body", logged_body(req)}};
  if (req.has_header("Origin")) entry["origin"] = req.get_header_value("Origin");
  context_.requests.record(std::move(entry));
}

std::expected<int, std::string> VendorService::bind() {
  constexpr const char* kHost = "127.0.0.1";
  const int requested = context_.options.port;
  // Both ways of binding end in -1 on failure, so one check covers them. Port 0 lets the system
  // choose, and the context then gets the real port, not the 0 from the options.
  const int port = requested == 0 ? server_.bind_to_any_port(kHost)
                                  : (server_.bind_to_port(kHost, requested) ? requested : -1);
  if (port <= 0) return std::unexpected(concat("cannot listen on ", kHost, ":", requested));
  context_.port = port;
  return port;
}

// Needs a successful bind() first.
void VendorService::run() { server_.listen_after_bind(); }

void VendorService::stop() {
  // Set first, so the flag is already up when the server begins to shut down.
  context_.stopping = true;
  server_.stop();
}

}  // namespace vendor
