/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, for bytes in memory or a file. Both
 * paths start a context, feed it and finish it as hexadecimal text; files are read in blocks of 1
 * MiB, so memory use does not grow with their size.
 */
#include "sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <vector>

#include "text.hpp"

namespace vendor {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext new_sha256_context() {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A failed start leaves the pointer empty, which the file digest reports as an error.
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
  return context;
}

std::string finish_hex(EVP_MD_CTX* context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  return hex_lower(digest.data(), length);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  const auto context = new_sha256_context();
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return finish_hex(context.get());
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(concat("cannot open ", file.string()));
  const auto context = new_sha256_context();
  if (!context) return std::unexpected("cannot start a SHA-256 digest");
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last block is usually short, so only the bytes really read count: 2.5 MiB gives two full
    // blocks and one of 512 KiB.
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also sets the fail bit, so only the bad bit tells a read error from a normal
  // end.
  if (in.bad()) return std::unexpected(concat("cannot read ", file.string()));
  return finish_hex(context.get());
}

}  // namespace vendor
