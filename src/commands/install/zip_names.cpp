/*
 * Reads the central directory of a ZIP archive from its bytes and checks that the stretches its
 * entries take do not overlap. read_central_directory looks for the end record from the back,
 * follows it to the directory and walks the entries, whose extra fields may replace name, size and
 * offset. check_entries_apart takes those entries and finds their stretches through the local
 * headers, so it needs the same archive bytes.
 */
#include "commands/install/zip_names.hpp"

#include <algorithm>
#include <optional>

#include "lib/utf8.hpp"

namespace brinmoor::install {
namespace {

constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_entry_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t unicode_path_field = 0x7075;
constexpr std::uint64_t saturated32 = 0xFFFFFFFF;

// Little-endian fields at bounds-checked offsets.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    // Compares with what is left after the offset instead of adding the two, since a sum of 64-bit
    // values from the archive could wrap round.
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  // Checks no bounds itself: the caller must know that the bytes are there. Goes from the last
  // byte down, so 50 4B 01 02 gives 0x02014b50.
  std::uint64_t number(std::uint64_t offset, int width) const {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes_[offset + static_cast<std::uint64_t>(i)];
    return value;
  }
  std::string_view text(std::uint64_t offset, std::uint64_t length) const {
    return {reinterpret_cast<const char*>(bytes_.data() + offset), static_cast<std::size_t>(length)};
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const unsigned char> bytes_;
};

std::uint32_t crc32_of(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : text) {
    crc ^= static_cast<unsigned char>(c);
    // The bracket is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0U - (crc & 1)));
  }
  return ~crc;
}

struct Directory {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t entries;
};

// The directory an end record at `at` points to, when it lies before the
// record and starts with an entry (or holds none).
std::optional<Directory> directory_of_end_record(const Reader& reader, std::size_t at) {
  // The archive comment the record announces must fit in the bytes after it; more bytes than that
  // may follow.
  if (reader.number(at + 20, 2) > reader.size() - at - end_record_size) return std::nullopt;
  Directory directory{reader.number(at + 16, 4), reader.number(at + 12, 4), reader.number(at + 10, 2)};
  std::uint64_t directory_end = at;
  // A ZIP64 locator right before the end record takes precedence: offset, size and count then all
  // come from the ZIP64 record, and the directory must end before that record.
  if (at >= zip64_locator_size && reader.number(at - zip64_locator_size, 4) == zip64_locator_signature) {
    const std::uint64_t record = reader.number(at - zip64_locator_size + 8, 8);
    if (!reader.fits(record, zip64_end_record_size) || record > at - zip64_locator_size ||
        reader.number(record, 4) != zip64_end_record_signature) {
      return std::nullopt;
    }
    directory = {reader.number(record + 48, 8), reader.number(record + 40, 8), reader.number(record + 32, 8)};
    directory_end = record;
  }
  if (directory.offset > directory_end || directory.size > directory_end - directory.offset)
    return std::nullopt;
  if (directory.entries > 0 && (!reader.fits(directory.offset, 4) ||
                                reader.number(directory.offset, 4) != directory_entry_signature)) {
    return std::nullopt;
  }
  return directory;
}

std::expected<Directory, std::string> find_directory(const Reader& reader) {
  if (reader.size() < end_record_size) return std::unexpected("no end of central directory record");
  // The comment's length is a 16-bit field, so the record starts at most 0xFFFF bytes before the
  // last place it could stand.
  const std::size_t lowest =
      reader.size() > end_record_size + 0xFFFF ? reader.size() - end_record_size - 0xFFFF : 0;
  // The test lowers `at` after comparing it, so the body sees the last possible position first and
  // `lowest` last, and the loop ends correctly even when `lowest` is 0.
  for (std::size_t at = reader.size() - end_record_size + 1; at-- > lowest;) {
    if (reader.number(at, 4) != end_record_signature) continue;
    // A signature that leads to no directory may be chance bytes, in a comment for instance, so
    // the search goes on towards the front.
    if (auto directory = directory_of_end_record(reader, at)) return *directory;
  }
  return std::unexpected("no end of central directory record");
}

// Applies the extra fields of a directory entry whose fixed part is at `at`.
void read_extra_fields(const Reader& reader, std::uint64_t at, DirectoryEntry& entry) {
  const std::uint64_t name_length = reader.number(at + 28, 2);
  const std::uint64_t extra_end = at + directory_entry_size + name_length + reader.number(at + 30, 2);
  const std::string_view stored_name = reader.text(at + directory_entry_size, name_length);
  for (std::uint64_t field = at + directory_entry_size + name_length; field + 4 <= extra_end;) {
    const std::uint64_t id = reader.number(field, 2);
    const std::uint64_t length = reader.number(field + 2, 2);
    const std::uint64_t data = field + 4;
    // A field that runs past the extra field ends the walk; what earlier fields changed stays.
    if (length > extra_end - data) break;
    if (id == zip64_field) {
      // Only the saturated fields are present, in this order.
      std::uint64_t next = data;
      const auto take = [&](std::uint64_t& value, bool present) {
        if (!present || next + 8 > data + length) return;
        value = reader.number(next, 8);
        next += 8;
      };
      // The uncompressed size is not kept, but when present its 8 bytes must be stepped over, or
      // the compressed size would be read from them.
      std::uint64_t uncompressed = 0;
      take(uncompressed, reader.number(at + 24, 4) == saturated32);
      take(entry.compressed_size, reader.number(at + 20, 4) == saturated32);
      take(entry.local_header_offset, reader.number(at + 42, 4) == saturated32);
    } else if (id == unicode_path_field && length >= 5 && reader.number(data, 1) == 1 &&
               reader.number(data + 1, 4) == crc32_of(stored_name)) {
      const std::string_view unicode_name = reader.text(data + 5, length - 5);
      if (is_valid_utf8(unicode_name)) entry.name = unicode_name;
    }
    field = data + length;
  }
}

// The bytes an entry takes: its local header, name, extra field and data.
std::optional<std::pair<std::uint64_t, std::uint64_t>> stretch_of(const Reader& reader,
                                                                  const DirectoryEntry& entry) {
  const std::uint64_t at = entry.local_header_offset;
  if (!reader.fits(at, local_header_size) || reader.number(at, 4) != local_header_signature) {
    return std::nullopt;
  }
  const std::uint64_t header = local_header_size + reader.number(at + 26, 2) + reader.number(at + 28, 2);
  // The cap keeps the sum from wrapping on a huge size. It hides no overlap, since a capped
  // stretch still reaches past the end of the archive.
  return std::pair{at, at + header + std::min(entry.compressed_size, reader.size())};
}

}  // namespace

std::expected<std::vector<DirectoryEntry>, std::string> read_central_directory(
    std::span<const unsigned char> archive) {
  const Reader reader(archive);
  const auto directory = find_directory(reader);
  if (!directory) return std::unexpected(directory.error());
  std::vector<DirectoryEntry> entries;
  std::uint64_t at = directory->offset;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (!reader.fits(at, directory_entry_size) || reader.number(at, 4) != directory_entry_signature) {
      return std::unexpected("damaged central directory entry #" + std::to_string(i));
    }
    const std::uint64_t name_length = reader.number(at + 28, 2);
    const std::uint64_t rest = name_length + reader.number(at + 30, 2) + reader.number(at + 32, 2);
    // Covers name, extra field and comment in one check, on which the reads below and
    // read_extra_fields rely.
    if (!reader.fits(at + directory_entry_size, rest)) {
      return std::unexpected("damaged central directory entry #" + std::to_string(i));
    }
    DirectoryEntry entry{std::string(reader.text(at + directory_entry_size, name_length)),
                         reader.number(at + 42, 4), reader.number(at + 20, 4)};
    read_extra_fields(reader, at, entry);
    entries.push_back(std::move(entry));
    at += directory_entry_size + rest;
  }
  return entries;
}

std::expected<void, std::string> check_entries_apart(std::span<const unsigned char> archive,
                                                     const std::vector<DirectoryEntry>& entries) {
  const Reader reader(archive);
  struct Stretch {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t index;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry without a local header at its offset has no stretch and is left out of the
    // comparison.
    if (auto stretch = stretch_of(reader, entries[i]))
      stretches.push_back({stretch->first, stretch->second, i});
  }
  std::ranges::sort(stretches, {}, [](const Stretch& s) { return std::pair{s.begin, s.index}; });
  for (std::size_t k = 1; k < stretches.size(); ++k) {
    const Stretch& before = stretches[k - 1];
    const Stretch& after = stretches[k];
    // Once sorted by start, neighbours are enough: if each stretch ends by the start of the next,
    // no two overlap. Touching is allowed: one that ends at 100 and one that begins at 100 pass.
    // Two entries that share a local header begin at the same place and fail.
    if (after.begin < before.end) {
      return std::unexpected("entries #" + std::to_string(std::min(before.index, after.index)) + " and #" +
                             std::to_string(std::max(before.index, after.index)) + " overlap in the archive");
    }
  }
  return {};
}

}  // namespace brinmoor::install
