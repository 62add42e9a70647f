#include "support_inbox.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

#include "console.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::array<std::string_view, 5> kCategories{"bug", "beta_feedback", "feedback", "question",
                                                      "other"};
constexpr std::size_t kSubjectLimit = 150;
constexpr std::size_t kMessageLimit = 5000;

bool is_blank(const std::string& text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

// Counts characters, not bytes, as the form's length limits do.
std::size_t utf8_length(const std::string& text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](unsigned char c) { return (c & 0xc0) != 0x80; }));
}

}  // namespace

std::expected<void, std::string> check_support_message(const nlohmann::ordered_json& body) {
  for (const char* required : {"category", "subject", "message", "email", "platform"}) {
    if (!body.contains(required) || !body[required].is_string()) {
      return std::unexpected(concat("'", required, "' is required and must be text"));
    }
  }
  for (const char* optional : {"appVersion", "company"}) {
    if (body.contains(optional) && !body[optional].is_string()) {
      return std::unexpected(concat("'", optional, "' must be text"));
    }
  }
  const auto category = body["category"].get<std::string>();
  if (std::ranges::find(kCategories, category) == kCategories.end()) {
    return std::unexpected(concat("Unknown category '", category, "'"));
  }
  const auto subject = body["subject"].get<std::string>();
  const auto message = body["message"].get<std::string>();
  if (is_blank(subject) || is_blank(message)) return std::unexpected("Please add a subject and a message.");
  if (utf8_length(subject) > kSubjectLimit) {
    return std::unexpected(concat("The subject is longer than ", kSubjectLimit, " characters"));
  }
  if (utf8_length(message) > kMessageLimit) {
    return std::unexpected(concat("The message is longer than ", kMessageLimit, " characters"));
  }
  if (body["email"].get<std::string>().find('@') == std::string::npos) {
    return std::unexpected("'email' must be an e-mail address");
  }
  return {};
}

SupportInbox::SupportInbox(const std::filesystem::path& data_dir)
    : file_(data_dir / "support-messages.jsonl") {}

std::expected<SupportVerdict, std::string> SupportInbox::receive(const nlohmann::ordered_json& body,
                                                                 const std::optional<std::string>& account) {
  // Only robots fill the hidden field; they get the same answer as people.
  if (body.contains("company") && body["company"].is_string() &&
      !body["company"].get<std::string>().empty()) {
    return SupportVerdict{.stored = false};
  }
  if (auto checked = check_support_message(body); !checked) return std::unexpected(checked.error());

  nlohmann::ordered_json record{{"receivedAt", utc_timestamp()}, {"account", nullptr}};
  if (account) record["account"] = *account;
  for (const auto& [key, value] : body.items()) record[key] = value;

  std::lock_guard lock(mutex_);
  std::ofstream out(file_, std::ios::app);
  out << record.dump() << '\n';
  if (!out) return std::unexpected("The message could not be stored");
  print_line("support message: " + record.dump());
  received_.push_back(std::move(record));
  return SupportVerdict{.stored = true};
}

std::vector<nlohmann::ordered_json> SupportInbox::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SupportInbox::clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

}  // namespace vendor
