#include "route_helpers.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "http_util.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::size_t kLargestChunk = 256 * 1024;

}  // namespace

void send_injected(httplib::Response& res, const Injection& injection) {
  if (injection.raw_body) {
    res.status = injection.status;
    res.set_content(*injection.raw_body, "application/json");
  } else if (!injection.body) {
    if (injection.status >= 400) {
      send_error(res, injection.status,
                 concat("Simulated failure (", injection.status, " ", reason_phrase(injection.status), ")"));
    } else {
      send_json(res, injection.status, nlohmann::ordered_json::object());
    }
  } else if (injection.body->is_string()) {
    res.status = injection.status;
    res.set_content(injection.body->get<std::string>(), "text/plain");
  } else {
    send_json(res, injection.status, *injection.body);
  }
}

bool answer_injected(ServiceContext& context, Endpoint endpoint, httplib::Response& res) {
  const auto injection = context.injections.take(endpoint);
  if (injection) send_injected(res, *injection);
  return injection.has_value();
}

std::optional<std::string> require_account(ServiceContext& context, const httplib::Request& req,
                                           httplib::Response& res) {
  const auto token = bearer_token(req);
  if (!token) {
    send_error(res, 401, "Sign in required: missing bearer token");
    return std::nullopt;
  }
  auto account = context.tokens.account_of(*token);
  if (!account) {
    send_error(res, 401, account.error());
    return std::nullopt;
  }
  return *account;
}

void send_download(ServiceContext& context, httplib::Response& res, std::uint64_t size,
                   const std::string& content_type, ByteReader read,
                   std::optional<std::uint64_t> flipped_byte) {
  res.status = 200;
  res.set_content_provider(
      static_cast<std::size_t>(size), content_type,
      [&context, read = std::move(read), flipped_byte](std::size_t offset, std::size_t length,
                                                       httplib::DataSink& sink) {
        if (context.stopping) return false;
        const std::uint64_t rate = context.throttle_bytes_per_second;
        // Small chunks under a throttle keep each pause short (about 50 ms).
        const std::size_t chunk_limit =
            rate == 0 ? kLargestChunk
                      : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 20, 1, kLargestChunk));
        const std::size_t chunk = std::min(length, chunk_limit);
        std::string buffer(chunk, '\0');
        if (!read(offset, chunk, buffer.data())) return false;
        if (flipped_byte && *flipped_byte >= offset && *flipped_byte < offset + chunk) {
          buffer[*flipped_byte - offset] = static_cast<char>(buffer[*flipped_byte - offset] ^ 0x5a);
        }
        if (rate > 0) {
          std::this_thread::sleep_for(
              std::chrono::duration<double>(static_cast<double>(chunk) / static_cast<double>(rate)));
        }
        return sink.write(buffer.data(), chunk);
      });
}

}  // namespace vendor
