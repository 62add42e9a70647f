// brinmoor-sign: the vendor's release signing tool.
//
//   brinmoor-sign keygen NAME
//       writes NAME.public and NAME.secret (keep the secret one offline)
//   brinmoor-sign sign SECRET_KEY_FILE FILE KIND PRODUCT PLATFORM VERSION
//       prints {"statement": …, "signature": …} for FILE: its SHA-256 and size,
//       KIND "plugin" or "manager" (PRODUCT "manager"), issued now
//   brinmoor-sign verify PUBLIC_KEY_FILE SIGNED_FILE [FILE]
//       checks the signature of what `sign` printed and, given FILE, that it
//       is the file stated; prints the statement, exit code 1 when it fails

#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/release/release_statement.hpp"
#include "commands/release/signing.hpp"
#include "sha256.hpp"
#include "text.hpp"

namespace {

using brinmoor::release::Statement;
namespace release = brinmoor::release;

// Opens in binary mode, so the string holds the bytes as they are on disk; sign() and verify()
// take both digest and size from it. An empty file gives an empty string, not an error.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The explicit flush comes before the check because a short text
// may sit in the stream's buffer until then, and a full disk would otherwise show only in the
// destructor, where the error is lost.
std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) return std::unexpected("cannot write " + path.string());
  return {};
}

// Writes the public file first, so a failure on the secret one leaves NAME.public behind. Both
// files open with a "#" line above the base64 key.
std::expected<void, std::string> keygen(const std::string& name) {
  const auto pair = release::make_key_pair();
  const std::string public_text = release::encode_base64(pair.public_key);
  if (auto done = write_file(name + ".public", "# Brinmoor Audio release public key\n" + public_text + "\n");
      !done) {
    return done;
  }
  std::filesystem::permissions(name + ".public",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const std::string secret = "# Brinmoor Audio release SECRET key: keep it offline, never on a server\n" +
                             release::encode_base64(pair.secret_key) + "\n";
  {
    // Made readable by the owner only before the key is written into it.
    std::ofstream made(name + ".secret", std::ios::trunc);
  }
  // This has to stand between creating the file and writing the key. write_file() reopens and
  // truncates the existing file, which keeps its mode, so the key goes into a file already limited
  // to owner read and write (0600).
  std::filesystem::permissions(name + ".secret",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (auto done = write_file(name + ".secret", secret); !done) return done;
  std::cout << public_text << '\n';
  return {};
}

// Expects exactly six arguments in the usage order, which main() checks. The first failing step
// returns its error, and nothing is printed before every step has passed.
std::expected<void, std::string> sign(const std::vector<std::string>& args) {
  const auto key_file = read_file(args[0]);
  if (!key_file) return std::unexpected(key_file.error());
  const auto key_text = release::key_file_text(*key_file);
  if (!key_text) return std::unexpected(args[0] + ": " + key_text.error());
  const auto key = release::read_secret_key(*key_text);
  if (!key) return std::unexpected(args[0] + ": " + key.error());
  const auto file = read_file(args[1]);
  if (!file) return std::unexpected(file.error());
  // Digest and size come from the same string in memory, so they describe the same bytes even if
  // the file changes on disk meanwhile.
  const Statement statement{.kind = args[2],
                            .product = args[3],
                            .platform = args[4],
                            .version = args[5],
                            .sha256 = vendor::sha256_hex(*file),
                            .size = file->size(),
                            .issued = vendor::utc_timestamp()};
  if (statement.kind != release::plugin_kind && statement.kind != release::manager_kind) {
    return std::unexpected(R"(KIND is "plugin" or "manager")");
  }
  const std::string text = release::statement_text(statement);
  // The signature covers the text itself, not the JSON around it: parsing undoes the escaping, so
  // verify() gets back the string signed here. The ordered type keeps "statement" first; plain
  // nlohmann::json would sort "signature" ahead of it.
  std::cout << nlohmann::ordered_json{{"statement", text}, {"signature", release::sign(text, *key)}}.dump()
            << '\n';
  return {};
}

// Checks the signature over the raw text before read_statement() interprets it, so the fields
// compared below come from a text this key signed.
std::expected<void, std::string> verify(const std::vector<std::string>& args) {
  const auto key_file = read_file(args[0]);
  if (!key_file) return std::unexpected(key_file.error());
  const auto key_text = release::key_file_text(*key_file);
  if (!key_text) return std::unexpected(args[0] + ": " + key_text.error());
  const auto key = release::read_public_key(*key_text);
  if (!key) return std::unexpected(args[0] + ": " + key.error());
  const auto signed_file = read_file(args[1]);
  if (!signed_file) return std::unexpected(signed_file.error());
  // With false as the last argument, malformed JSON gives a discarded value instead of an
  // exception, and is_object() below rejects it.
  const auto signed_release = nlohmann::json::parse(*signed_file, nullptr, false);
  // The object test must come first, as value() throws on other types. A missing key yields the
  // null default, which fails is_string() just as a number would.
  if (!signed_release.is_object() || !signed_release.value("statement", nlohmann::json()).is_string() ||
      !signed_release.value("signature", nlohmann::json()).is_string()) {
    return std::unexpected(args[1] + R"( does not hold the texts "statement" and "signature")");
  }
  const auto text = signed_release["statement"].get<std::string>();
  const auto signature = release::decode_base64(signed_release["signature"].get<std::string>());
  // The check takes a list of keys, so the single key is passed as a span of length one. Text that
  // is not base64 gets the same message as a wrong signature.
  if (!signature || !release::signed_by_one_of(*signature, text, std::span(&*key, 1))) {
    return std::unexpected(std::string("the statement is not signed by this key"));
  }
  const auto statement = release::read_statement(text);
  if (!statement) return std::unexpected(statement.error());
  if (args.size() == 3) {
    const auto file = read_file(args[2]);
    if (!file) return std::unexpected(file.error());
    // The size is compared first, so a file of another length is refused without being hashed.
    if (file->size() != statement->size || vendor::sha256_hex(*file) != statement->sha256) {
      return std::unexpected(args[2] + " is not the file stated (its SHA-256 or size differs)");
    }
  }
  std::cout << "valid: " << text << '\n';
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // The min keeps the start of the range from passing its end: with argc 1 both are argv + 1 and
  // args is empty. For "verify k.public s.json" argc is 4 and args holds the two file names.
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  // A starting value only: each command branch overwrites it, and the last branch returns before
  // it is read.
  std::expected<void, std::string> done = std::unexpected(std::string("usage"));
  if (command == "keygen" && args.size() == 1) {
    done = keygen(args[0]);
  } else if (command == "sign" && args.size() == 6) {
    done = sign(args);
  } else if (command == "verify" && (args.size() == 2 || args.size() == 3)) {
    done = verify(args);
  } else {
    std::cerr << "usage: brinmoor-sign keygen NAME\n"
                 "       brinmoor-sign sign SECRET_KEY_FILE FILE KIND PRODUCT PLATFORM VERSION\n"
                 "       brinmoor-sign verify PUBLIC_KEY_FILE SIGNED_FILE [FILE]\n";
    return 2;
  }
  if (!done) {
    std::cerr << "brinmoor-sign: " << done.error() << '\n';
    return 1;
  }
  return 0;
}
