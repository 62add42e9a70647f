#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vendor {

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body);
void send_error(httplib::Response& res, int status, std::string_view message);

// The request body as a JSON object; the error text is meant for the caller.
std::expected<nlohmann::ordered_json, std::string> read_json_object(const httplib::Request& req);

// A member of a JSON object, or null when it is missing.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& object, const char* name);

// The token of an "Authorization: Bearer ..." header.
std::optional<std::string> bearer_token(const httplib::Request& req);

std::string_view reason_phrase(int status);

}  // namespace vendor
