/*
 * Holds the answers that handlers share: simulated results, the 401 for a missing or refused
 * token, and file downloads. A download settles its range, status and headers first, then leaves
 * the body to a provider that the HTTP library calls repeatedly. Range and transfer cut are fixed
 * at the start, while the throttle and the stop flag are read again for each chunk, so changing
 * them affects transfers already running.
 */
#include "route_helpers.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "http_util.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::size_t kLargestChunk = std::size_t{256} * 1024;

// What a Range header asks of a file of `size` bytes: one range ("bytes=F-",
// "bytes=F-L" or the last N bytes, "bytes=-N"), one that lies outside the
// file, or nothing this service answers with a part (no header, several
// ranges, another unit), which gets the whole file.
struct RangeAsked {
  // Empty means no part is to be sent, and `last` then has no meaning. Otherwise both ends are
  // inclusive.
  std::optional<std::uint64_t> first;
  std::uint64_t last = 0;
  bool unsatisfiable = false;
};

std::optional<std::uint64_t> decimal(std::string_view text) {
  // Nineteen digits stay below the 64-bit limit of about 1.8e19, so stoull cannot overflow. The
  // digit test also refuses signs and spaces, which stoull would accept.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

RangeAsked requested_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit) || header.find(',') != std::string_view::npos) return {};
  const std::string_view spec = header.substr(unit.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const auto first = decimal(spec.substr(0, dash));
  const auto last = decimal(spec.substr(dash + 1));
  if (!first) {
    // "bytes=-0" asks for no bytes and is unsatisfiable, while "bytes=-" holds no number and gets
    // the whole file.
    if (!last || *last == 0) return {std::nullopt, 0, last.has_value()};
    // An empty file has no last byte, and size - 1 below would wrap around.
    if (size == 0) return {std::nullopt, 0, true};
    // With 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" is capped to the whole
    // file, 0 to 999.
    return {size - std::min(*last, size), size - 1, false};
  }
  // Text after the dash that is not a number voids the header. "bytes=5-" has nothing after the
  // dash and stays an open range.
  if (spec.size() > dash + 1 && !last) return {};
  if (last && *last < *first) return {};
  if (*first >= size) return {std::nullopt, 0, true};
  // An end past the file is cut back: "bytes=900-5000" of 1000 bytes gives 900 to 999.
  return {first, last ? std::min(*last, size - 1) : size - 1, false};
}

}  // namespace

// A raw body goes out unchanged and labelled as JSON, so it can simulate malformed JSON. With no
// body at all, a status from 400 up gets an error text and a lower one an empty object.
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

void send_download(ServiceContext& context, const httplib::Request& req, httplib::Response& res,
                   DownloadBody body) {
  // The library answers Range headers on its own, without If-Range; this
  // service answers them itself.
  const_cast<httplib::Request&>(req).ranges.clear();
  const std::string etag = concat("\"", body.sha256, "\"");
  const bool ranges = context.offers_ranges;
  if (ranges) {
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", etag);
    if (!body.last_modified.empty()) res.set_header("Last-Modified", body.last_modified);
  }
  const std::string if_range = req.get_header_value("If-Range");
  // If-Range may name the ETag or the date. When it matches neither, the Range header is ignored
  // and the whole file goes out with 200, so a client does not join parts of different contents.
  const bool same_content = if_range.empty() || if_range == etag || if_range == body.last_modified;
  const auto range =
      ranges && same_content ? requested_range(req.get_header_value("Range"), body.size) : RangeAsked{};
  if (range.unsatisfiable) {
    res.set_header("Content-Range", concat("bytes */", body.size));
    return send_error(res, 416, "The requested range is outside the file");
  }
  const std::uint64_t start = range.first.value_or(0);
  // Both ends count: "bytes=900-" of 1000 bytes starts at 900 and has length 999 - 900 + 1 = 100.
  const std::uint64_t length = range.first ? range.last - start + 1 : body.size;
  res.status = range.first ? 206 : 200;
  if (range.first) res.set_header("Content-Range", concat("bytes ", start, "-", range.last, "/", body.size));
  // Taken after the 416 return, so a refused range does not use up a queued cut.
  const std::optional<std::uint64_t> cut = context.cuts.take();
  // Read before the provider below takes the body: arguments are evaluated in no set order.
  const std::string content_type = body.content_type;
  // The provider outlives this call, so it owns the body, but it refers to the context, which must
  // live until the transfer ends. Its offset counts from the start of the response body, not of
  // the file; `start` makes up the difference.
  res.set_content_provider(
      static_cast<std::size_t>(length), content_type,
      [&context, body = std::move(body), start, cut](std::size_t offset, std::size_t wanted,
                                                     httplib::DataSink& sink) {
        if (context.stopping || (cut && offset >= *cut)) return false;
        // Zero means no throttle. At 1,000,000 bytes per second a chunk is 50,000 bytes; a rate
        // below 20 would divide to zero, so the clamp keeps at least one byte.
        const std::uint64_t rate = context.throttle_bytes_per_second;
        // Small chunks under a throttle keep each pause short (about 50 ms).
        const std::size_t chunk_limit =
            rate == 0 ? kLargestChunk
                      : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 20, 1, kLargestChunk));
        std::size_t chunk = std::min(wanted, chunk_limit);
        // Stops exactly at the cut: with a cut of 1000 and offset 900, at most 100 bytes go out,
        // and the call at offset 1000 returns false.
        if (cut) chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, *cut - offset));
        std::string buffer(chunk, '\0');
        const std::uint64_t at = start + offset;
        if (!body.read(at, chunk, buffer.data())) return false;
        // The damaged byte is given as a file offset, so it is hit only by the chunk that covers
        // it. For a chunk read at 400, byte 500 is index 100 of the buffer.
        if (body.flipped_byte && *body.flipped_byte >= at && *body.flipped_byte < at + chunk) {
          buffer[*body.flipped_byte - at] = static_cast<char>(buffer[*body.flipped_byte - at] ^ 0x5a);
        }
        if (rate > 0) {
          std::this_thread::sleep_for(
              std::chrono::duration<double>(static_cast<double>(chunk) / static_cast<double>(rate)));
        }
        return sink.write(buffer.data(), chunk);
      });
}

}  // namespace vendor
