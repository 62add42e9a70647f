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

// Sends a download body with its length announced, at the service's throttle
// rate; `flipped_byte` damages one byte so the published digest no longer matches.
void send_download(ServiceContext& context, httplib::Response& res, std::uint64_t size,
                   const std::string& content_type, ByteReader read,
                   std::optional<std::uint64_t> flipped_byte);

}  // namespace vendor
