#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "injections.hpp"
#include "service_context.hpp"

namespace vendor {

void send_injected(httplib::Response& res, const Injection& injection);

// Answers the request with the next queued injection of this endpoint, if any.
bool answer_injected(ServiceContext& context, Endpoint endpoint, httplib::Response& res);

// The account of the request's bearer token; otherwise answers 401 and gives nothing.
std::optional<std::string> require_account(ServiceContext& context, const httplib::Request& req,
                                           httplib::Response& res);

// Copies `length` bytes from `offset` into `out`.
using ByteReader = std::function<bool(std::uint64_t offset, std::size_t length, char* out)>;

// A file offered for download.
struct DownloadBody {
  std::uint64_t size = 0;
  std::string content_type;
  std::string sha256;         // names the content: its strong ETag
  std::string last_modified;  // an HTTP date, or empty for none
  ByteReader read;
  // Damages one byte so the published digest no longer matches.
  std::optional<std::uint64_t> flipped_byte;
};

// Sends a download with its length and validators announced, at the
// service's throttle rate. A single byte range is answered with 206 unless an
// If-Range names other content; the test's transfer cut, if any, drops the
// connection after that many body bytes.
void send_download(ServiceContext& context, const httplib::Request& req, httplib::Response& res,
                   DownloadBody body);

}  // namespace vendor
