/*
 * Gathers the small steps the routes share for reading requests and writing JSON answers. Failures
 * come back as values, an error text or nullopt, so that each route chooses the status itself.
 */
#include "http_util.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace vendor {

// dump throws on text that is not valid UTF-8, so strings placed in body must be valid.
void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  send_json(res, status, {{"error", message}});
}

std::expected<nlohmann::ordered_json, std::string> read_json_object(const httplib::Request& req) {
  // The arguments mean no callback and no exceptions: bad input gives a discarded value, which has
  // to be tested before the type.
  auto body = nlohmann::ordered_json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return std::unexpected("The request body is not valid JSON");
  if (!body.is_object()) return std::unexpected("The request body must be a JSON object");
  return body;
}

const nlohmann::ordered_json& member(const nlohmann::ordered_json& object, const char* name) {
  // Static, so the returned reference stays valid after the call. A found member lives only as
  // long as the object passed in.
  static const nlohmann::ordered_json kMissing;
  const auto found = object.find(name);
  return found == object.end() ? kMissing : *found;
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  // The scheme and its space take 7 characters, so a usable header has at least 8.
  if (header.size() <= kScheme.size()) return std::nullopt;
  // Only the scheme ignores case; the token is kept as sent, apart from trailing spaces. "BEARER
  // abc " gives "abc", and a header with nothing but spaces after the scheme gives nullopt.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return std::nullopt;
  }
  std::string token = header.substr(kScheme.size());
  while (!token.empty() && token.back() == ' ') token.pop_back();
  if (token.empty()) return std::nullopt;
  return token;
}

std::string_view reason_phrase(int status) {
  static constexpr std::array kPhrases{
      std::pair{400, std::string_view{"Bad Request"}},
      std::pair{401, std::string_view{"Unauthorized"}},
      std::pair{403, std::string_view{"Forbidden"}},
      std::pair{404, std::string_view{"Not Found"}},
      std::pair{405, std::string_view{"Method Not Allowed"}},
      std::pair{413, std::string_view{"Payload Too Large"}},
      std::pair{415, std::string_view{"Unsupported Media Type"}},
      std::pair{429, std::string_view{"Too Many Requests"}},
      std::pair{500, std::string_view{"Internal Server Error"}},
      std::pair{502, std::string_view{"Bad Gateway"}},
      std::pair{503, std::string_view{"Service Unavailable"}},
      std::pair{504, std::string_view{"Gateway Timeout"}},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  // Keeps the result non-empty for statuses outside the table, such as 418.
  return "Request failed";
}

}  // namespace vendor
