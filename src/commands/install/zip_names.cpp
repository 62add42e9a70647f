#include "commands/install/zip_names.hpp"

#include <cstdint>
#include <optional>

namespace brinmoor::install {
namespace {

constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_entry_size = 46;

// Little-endian fields at bounds-checked offsets.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::uint64_t number(std::uint64_t offset, int width) const {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes_[offset + static_cast<std::uint64_t>(i)];
    return value;
  }
  std::string text(std::uint64_t offset, std::uint64_t length) const {
    return {reinterpret_cast<const char*>(bytes_.data() + offset), static_cast<std::size_t>(length)};
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const unsigned char> bytes_;
};

struct Directory {
  std::uint64_t offset;
  std::uint64_t entries;
};

// The end record nearest the end of the archive whose comment fits.
std::optional<std::size_t> find_end_record(const Reader& reader) {
  if (reader.size() < end_record_size) return std::nullopt;
  const std::size_t lowest =
      reader.size() > end_record_size + 0xFFFF ? reader.size() - end_record_size - 0xFFFF : 0;
  for (std::size_t at = reader.size() - end_record_size + 1; at-- > lowest;) {
    if (reader.number(at, 4) == end_record_signature &&
        reader.number(at + 20, 2) <= reader.size() - at - end_record_size) {
      return at;
    }
  }
  return std::nullopt;
}

std::expected<Directory, std::string> find_directory(const Reader& reader) {
  const auto end = find_end_record(reader);
  if (!end) return std::unexpected("no end of central directory record");
  if (*end >= zip64_locator_size && reader.number(*end - zip64_locator_size, 4) == zip64_locator_signature) {
    const std::uint64_t record = reader.number(*end - zip64_locator_size + 8, 8);
    if (!reader.fits(record, zip64_end_record_size) ||
        reader.number(record, 4) != zip64_end_record_signature) {
      return std::unexpected("damaged ZIP64 end of central directory record");
    }
    return Directory{reader.number(record + 48, 8), reader.number(record + 32, 8)};
  }
  return Directory{reader.number(*end + 16, 4), reader.number(*end + 10, 2)};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> stored_entry_names(
    std::span<const unsigned char> archive) {
  const Reader reader(archive);
  const auto directory = find_directory(reader);
  if (!directory) return std::unexpected(directory.error());
  std::vector<std::string> names;
  std::uint64_t at = directory->offset;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (!reader.fits(at, directory_entry_size) || reader.number(at, 4) != directory_entry_signature) {
      return std::unexpected("damaged central directory entry #" + std::to_string(i));
    }
    const std::uint64_t name_length = reader.number(at + 28, 2);
    const std::uint64_t rest = name_length + reader.number(at + 30, 2) + reader.number(at + 32, 2);
    if (!reader.fits(at + directory_entry_size, rest)) {
      return std::unexpected("damaged central directory entry #" + std::to_string(i));
    }
    names.push_back(reader.text(at + directory_entry_size, name_length));
    at += directory_entry_size + rest;
  }
  return names;
}

}  // namespace brinmoor::install
