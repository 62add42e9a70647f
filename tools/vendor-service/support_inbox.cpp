/*
 * Checks support messages and stores the accepted ones. A message passes the hidden-field test and
 * the checks without the lock; then, under the mutex, its attachment goes to a file of its own,
 * its record is appended as one JSON line, and the record joins the list in memory. A file step
 * that reports an error returns before the list is touched, so the list does not hold a message
 * that was answered with an error.
 */
#include "support_inbox.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

#include "console.hpp"
#include "sha256.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::array<std::string_view, 5> kCategories{"bug", "beta_feedback", "feedback", "question",
                                                      "other"};
constexpr std::size_t kSubjectLimit = 150;
constexpr std::size_t kMessageLimit = 5000;
constexpr std::string_view kAttachmentFolder = "support-attachments";

// The attachment's bytes when the member is well formed: a file name of
// one ".zip" component and Base64 content that decodes to a ZIP archive.
std::expected<std::string, std::string> attachment_bytes(const nlohmann::ordered_json& attachment) {
  const auto refused = [](std::string_view why) { return std::unexpected(concat("'diagnostics' ", why)); };
  if (!attachment.is_object()) return refused("must be an object");
  if (!attachment.contains("fileName") || !attachment["fileName"].is_string() ||
      !attachment.contains("contentBase64") || !attachment["contentBase64"].is_string()) {
    return refused("needs 'fileName' and 'contentBase64' as text");
  }
  const auto name = attachment["fileName"].get<std::string>();
  // The name later becomes part of a path, where a separator or a drive colon could lead out of
  // the attachment folder. The leading-dot test also refuses a bare ".zip".
  if (!name.ends_with(".zip") || name.find_first_of("/\\:") != std::string::npos || name.starts_with(".")) {
    return refused("must name a .zip file");
  }
  auto bytes = base64_decode(attachment["contentBase64"].get<std::string>());
  if (!bytes) return refused("content is not base64");
  // Looks at the first two bytes only; the archive is not opened.
  if (!bytes->starts_with("PK")) return refused("content is not a ZIP archive");
  return std::move(*bytes);
}

bool is_blank(const std::string& text) {
  // Empty text counts as blank too. The unsigned parameter matters because isspace is undefined
  // for negative values, which UTF-8 bytes can be as plain char.
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

// Counts characters, not bytes, as the form's length limits do.
std::size_t utf8_length(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xc0 gives 0x80 and they are
  // skipped. "é" is the bytes C3 A9 and counts once.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](unsigned char c) { return (c & 0xc0) != 0x80; }));
}

}  // namespace

// Returns the first problem found. Presence and type come first because the later steps read the
// members as text, and reading a missing key of a const JSON object is undefined.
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
  // Asks only for an "@" and does not check the address further.
  if (body["email"].get<std::string>().find('@') == std::string::npos) {
    return std::unexpected("'email' must be an e-mail address");
  }
  if (body.contains("diagnostics")) {
    if (auto attachment = attachment_bytes(body["diagnostics"]); !attachment) {
      return std::unexpected(attachment.error());
    }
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
    // Returns before the checks and the lock, so nothing is written or printed; only the `stored`
    // flag tells the caller.
    return SupportVerdict{.stored = false};
  }
  if (auto checked = check_support_message(body); !checked) return std::unexpected(checked.error());

  // The account starts as null, so a message sent without one still has the member.
  nlohmann::ordered_json record{{"receivedAt", utc_timestamp()}, {"account", nullptr}};
  if (account) record["account"] = *account;
  for (const auto& [key, value] : body.items()) record[key] = value;

  // Held from numbering the attachment to raising the count, so two messages handled at once
  // cannot take the same number or mix their lines.
  std::lock_guard lock(mutex_);
  if (body.contains("diagnostics")) {
    // Checked above; the line keeps where the file went instead of its content.
    const auto bytes = *attachment_bytes(body["diagnostics"]);
    const auto name = body["diagnostics"]["fileName"].get<std::string>();
    // With received_count_ at 2, "logs.zip" is stored as "support-attachments/3-logs.zip", so
    // equal names from different messages stay apart. The count rises only at the end, so a failed
    // attempt leaves its number free.
    const auto stored_as = std::filesystem::path(kAttachmentFolder) / concat(received_count_ + 1, "-", name);
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path() / kAttachmentFolder, error);
    std::ofstream attachment(file_.parent_path() / stored_as, std::ios::binary);
    attachment.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (error || !attachment) return std::unexpected("The diagnostics file could not be stored");
    record["diagnostics"] = {{"fileName", name},
                             {"size", bytes.size()},
                             {"sha256", sha256_hex(bytes)},
                             {"storedAs", stored_as.generic_string()}};
  }
  std::ofstream out(file_, std::ios::app);
  out << record.dump() << '\n';
  if (!out) return std::unexpected("The message could not be stored");
  print_line("support message: " + record.dump());
  // Comes after the record is written and printed, because the move empties it.
  received_.push_back(std::move(record));
  ++received_count_;
  return SupportVerdict{.stored = true};
}

std::vector<nlohmann::ordered_json> SupportInbox::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Clears only the list in memory. The file and received_count_ stay, so later attachments get new
// numbers and do not overwrite those already stored in this run.
void SupportInbox::clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

}  // namespace vendor
