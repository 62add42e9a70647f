/*
 * Removes secrets from a text in five passes, each taking the previous one's output: known
 * secrets, credentials after a scheme word, values of tell-tale names, web tokens and e-mail
 * addresses. Each pass scans from left to right, copies what it keeps and writes a mark in place
 * of what it removes. The first pass matches exact strings, while the others go by shape and so
 * also catch secrets the caller did not list. The passes hold no state between calls, but their
 * order matters.
 */
#include "commands/diagnostics/redaction.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace brinmoor::diagnostics {
namespace {

// Also keeps the empty string away from replace_all, whose loop would not end on it.
constexpr std::size_t shortest_known_secret = 4;

// Written out by hand so the result does not depend on the locale, and a negative char from a
// UTF-8 byte is simply not alphanumeric.
bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `prefix` must be in lower case, as only the text is lowered. `at` must not exceed the text's
// size, or the subtraction wraps around.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// Leaves the unreserved URL characters alone and writes other bytes as "%" and two upper-case hex
// digits: "a/b" becomes "a%2Fb".
std::string percent_encoded(std::string_view text) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (is_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xF]);
    }
  }
  return out;
}

// `secret` must not be empty. The search resumes behind each match in the original text, so an
// inserted mark is not searched again.
std::string replace_all(std::string_view text, std::string_view secret) {
  std::string out;
  std::size_t from = 0;
  for (auto found = text.find(secret); found != std::string_view::npos; found = text.find(secret, from)) {
    out.append(text.substr(from, found - from)).append(redacted_mark);
    from = found + secret.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string without_known_secrets(std::string_view text, std::span<const std::string> known_secrets) {
  std::vector<std::string> forms;
  for (const auto& secret : known_secrets) {
    if (secret.size() < shortest_known_secret) continue;
    forms.push_back(secret);
    // The encoded form is added only when it differs, which spares a second search for the same
    // string.
    if (auto encoded = percent_encoded(secret); encoded != secret) forms.push_back(std::move(encoded));
  }
  // Longer first: one secret may hold another.
  std::ranges::sort(forms, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  // With "abcd" and "abcdef" both known, replacing "abcd" first would leave "ef" behind; the sort
  // puts "abcdef" first.
  for (const auto& form : forms) out = replace_all(out, form);
  return out;
}

// Characters of a credential, a token or a parameter value written without quotes.
bool is_credential_char(char c) {
  return is_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
         c == '=' || c == '%';
}

std::string without_bearer_credentials(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Requires a word boundary, so a longer word that merely ends in "basic" is not taken for the
    // scheme.
    const bool word_start = i == 0 || !is_alphanumeric(text[i - 1]);
    std::size_t scheme = 0;
    if (word_start && starts_with_ignoring_case(text, i, "bearer ")) scheme = 7;
    if (word_start && starts_with_ignoring_case(text, i, "basic ")) scheme = 6;
    std::size_t end = i + scheme;
    while (scheme != 0 && end < text.size() && is_credential_char(text[end])) ++end;
    // A scheme word with nothing credential-like after it is ordinary text and is copied character
    // by character.
    if (scheme != 0 && end > i + scheme) {
      // The scheme word stays readable with its original case: "bearer abc.def" becomes "bearer
      // [redacted]".
      out.append(text.substr(i, scheme)).append(redacted_mark);
      i = end;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// "-" and "_" belong to a name, so "x-api-key" is examined as one word.
bool is_name_char(char c) { return is_alphanumeric(c) || c == '_' || c == '-'; }

// Looks for the words anywhere in the name, ignoring case, so "accessToken" and "sessionId" count
// as well.
bool names_a_secret(std::string_view name) {
  static constexpr std::array<std::string_view, 11> words{"token",         "password", "passwd",     "secret",
                                                          "authorization", "cookie",   "credential", "apikey",
                                                          "api_key",       "api-key",  "signature"};
  std::string lowered;
  for (const char c : name) lowered.push_back(lower(c));
  return lowered.find("session") != std::string::npos ||
         std::ranges::any_of(words,
                             [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// The character after the literal must not continue a name: "null," is a literal, "nullable" is
// not. `at` must not lie beyond the end of the text.
bool is_literal_at(std::string_view text, std::size_t at) {
  constexpr std::array<std::string_view, 3> literals{"null", "true", "false"};
  return std::ranges::any_of(literals, [&](std::string_view literal) {
    return text.substr(at, literal.size()) == literal &&
           (at + literal.size() == text.size() || !is_name_char(text[at + literal.size()]));
  });
}

// Where the value after a secret's name ends, or npos when what follows the
// name is no value of it.
struct ValueSpan {
  std::size_t begin = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

std::size_t after_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// A quoted value starting at `open`, the quote; an empty one is none.
ValueSpan quoted_value(std::string_view text, std::size_t open) {
  // A backslash skips the character after it, so the escaped quote in "a\"b" does not end the
  // value. Without a closing quote the value runs to the end of the text.
  std::size_t end = open + 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  // The step of two can pass the end when the text stops right after a backslash.
  end = std::min(end, text.size());
  return end == open + 1 ? ValueSpan{} : ValueSpan{open + 1, end};
}

// A value without quotes starting at `start`: none for a JSON literal, or
// for the scheme of "Authorization: Bearer …", whose credentials are taken
// out on their own.
ValueSpan bare_value(std::string_view text, std::size_t start) {
  // Keeping null, true and false shows support whether a value was set at all.
  if (is_literal_at(text, start)) return {};
  std::size_t end = start;
  while (end < text.size() && is_credential_char(text[end])) ++end;
  const std::string_view value = text.substr(start, end - start);
  // The size check demands the whole word, so a value that only starts with "bearer" is still
  // taken out.
  const bool is_scheme = (value.size() == 6 && starts_with_ignoring_case(value, 0, "bearer")) ||
                         (value.size() == 5 && starts_with_ignoring_case(value, 0, "basic"));
  return end == start || is_scheme ? ValueSpan{} : ValueSpan{start, end};
}

// `at` is just past the name: its closing quote, if any, then "=" or ":".
ValueSpan value_after_name(std::string_view text, std::size_t at) {
  // Accepts `"token": "x"`, `token=x` and `token : x`. Anything other than "=" or ":" after the
  // name means it was only mentioned, and no value is returned.
  std::size_t i = at;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
  i = after_blanks(text, i);
  if (i >= text.size() || (text[i] != '=' && text[i] != ':')) return {};
  i = after_blanks(text, i + 1);
  if (i >= text.size()) return {};
  return text[i] == '"' ? quoted_value(text, i) : bare_value(text, i);
}

std::string without_named_values(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_name_char(text[i])) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    // Takes the whole run of name characters at once, so a name is judged in full and not again
    // from its middle.
    std::size_t name_end = i;
    while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
    out.append(text.substr(i, name_end - i));
    const ValueSpan value =
        names_a_secret(text.substr(i, name_end - i)) ? value_after_name(text, name_end) : ValueSpan{};
    if (value.begin == std::string_view::npos) {
      // Goes on right behind the name, so the text after it is still scanned for names of its own.
      i = name_end;
      continue;
    }
    // Copies the separator and any opening quote before the mark. "?token=abc&page=2" becomes
    // "?token=[redacted]&page=2", since "&" ends a bare value; after a quoted value the scan
    // resumes at the closing quote, which is then copied.
    out.append(text.substr(name_end, value.begin - name_end)).append(redacted_mark);
    i = value.end;
  }
  return out;
}

// The alphabet of URL-safe Base64, in which the parts of a web token are written.
bool is_token_char(char c) { return is_alphanumeric(c) || c == '-' || c == '_'; }

// "eyJ" starts the encoding of every JSON object, which a JWT's header is.
std::string without_web_tokens(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool word_start = i == 0 || !is_token_char(text[i - 1]);
    std::size_t end = i;
    int dots = 0;
    if (word_start && text.substr(i, 3) == "eyJ") {
      // Takes at most two dots, the number that separates a token's three parts, so a full stop
      // after the token stays in the text.
      while (end < text.size() && (is_token_char(text[end]) || (text[end] == '.' && dots < 2))) {
        if (text[end] == '.') ++dots;
        ++end;
      }
    }
    // With fewer than two dots the run is no token, and only its first character is copied before
    // the scan goes on.
    if (dots == 2) {
      out.append(redacted_mark);
      i = end;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

bool is_local_part_char(char c) {
  return is_alphanumeric(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool is_domain_char(char c) { return is_alphanumeric(c) || c == '.' || c == '-'; }

// The end of a domain after an "@" that makes an address, or npos: labels
// separated by dots, the last one of two letters or more.
std::size_t domain_end(std::string_view text, std::size_t from) {
  // "a.bc." is trimmed to "a.bc", whose last label has two letters, so it is accepted. "a.b" fails
  // with one letter, and ".bc" fails because nothing stands before its dot.
  std::size_t end = from;
  while (end < text.size() && is_domain_char(text[end])) ++end;
  while (end > from && (text[end - 1] == '.' || text[end - 1] == '-')) --end;  // a sentence's full stop
  const std::string_view domain = text.substr(from, end - from);
  const auto last_dot = domain.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0 || domain.size() - last_dot - 1 < 2) {
    return std::string_view::npos;
  }
  return end;
}

std::string without_addresses(std::string_view text) {
  std::string out;
  // Text before this position has already been written out or replaced.
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at_length = 0;
    if (text[i] == '@') at_length = 1;
    // Covers addresses inside URLs, where "@" is percent-encoded.
    if (text.substr(i, 3) == "%40") at_length = 3;
    if (at_length == 0) {
      ++i;
      continue;
    }
    // Walks back over the part before the sign, but not past `copied`, so a second address cannot
    // reach into one already replaced. With nothing before the sign there is no address.
    std::size_t start = i;
    while (start > copied && is_local_part_char(text[start - 1])) --start;
    const std::size_t end = start < i ? domain_end(text, i + at_length) : std::string_view::npos;
    if (end == std::string_view::npos) {
      i += at_length;
      continue;
    }
    out.append(text.substr(copied, start - copied)).append(redacted_address_mark);
    copied = end;
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

// Known secrets go first, while they are still whole: one that contains an e-mail address would no
// longer match once that part had been replaced. Credentials after a scheme word go before named
// values, because bare_value leaves the scheme word in place.
std::string redact(std::string_view text, std::span<const std::string> known_secrets) {
  std::string out = without_known_secrets(text, known_secrets);
  out = without_bearer_credentials(out);
  out = without_named_values(out);
  out = without_web_tokens(out);
  return without_addresses(out);
}

}  // namespace brinmoor::diagnostics
