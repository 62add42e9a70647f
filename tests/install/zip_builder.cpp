/*
 * Assembles a ZIP archive in memory and returns it as one string. build_zip makes a single pass
 * over the entries, adding local headers and data to one buffer and directory records to another,
 * then joins the two and closes with the end records. Numbers go out little-endian through put,
 * and an entry's overrides are written as given, so an archive can contradict itself. The result
 * of unicode_path_field is meant for an entry's extra.
 */
#include "zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

namespace brinmoor::testing {
namespace {

// Low byte first; bits above `width` bytes are dropped. The value 0x04034b50 in 4 bytes comes out
// as 50 4B 03 04.
void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& input) {
  z_stream stream{};
  // Negative window bits give bare Deflate data, without the zlib header and trailer, which is the
  // form a ZIP entry holds.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound leaves room for the worst case, so one call with Z_FINISH has to reach the end of
  // the stream.
  std::string output(deflateBound(&stream, input.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

}  // namespace

ZipEntry folder_entry(const std::string& name) {
  ZipEntry entry;
  entry.name = name;
  // Stored, because Deflate turns even empty content into a few bytes.
  entry.method = 0;
  return entry;
}

ZipEntry file_entry(const std::string& name, const std::string& content) {
  ZipEntry entry;
  entry.name = name;
  entry.content = content;
  return entry;
}

ZipEntry utf8(ZipEntry entry) {
  entry.utf8_name = true;
  return entry;
}

std::string unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
  std::string field;
  put(field, 0x7075, 2);
  // One version byte, four CRC bytes and the name; the four bytes of id and size are not counted.
  put(field, 5 + utf8_name.size(), 2);
  put(field, 1, 1);
  // The CRC ties the field to the stored name: readers ignore the Unicode name when the two
  // disagree, so `stored_name` must hold the same bytes as the entry's name.
  put(field,
      crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()), static_cast<uInt>(stored_name.size())), 4);
  return field + utf8_name;
}

std::string build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
  constexpr std::uint32_t saturated = 0xFFFFFFFF;
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::string data = entry.method == 8 ? raw_deflate(entry.content) : entry.content;
    const std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size()))));
    const std::uint16_t flags = entry.utf8_name ? 0x0800 : 0;
    // Taken before the local header is appended, while the buffer's size is still the place where
    // that header will start.
    const std::uint64_t offset = entry.header_offset.value_or(out.size());
    const std::uint16_t version = options.zip64 ? 45 : 20;

    std::string local_extra;
    std::string central_extra;
    if (options.zip64) {
      put(local_extra, 0x0001, 2);
      put(local_extra, 16, 2);
      put(local_extra, entry.content.size(), 8);
      put(local_extra, data.size(), 8);
      put(central_extra, 0x0001, 2);
      put(central_extra, 24, 2);
      put(central_extra, entry.content.size(), 8);
      put(central_extra, data.size(), 8);
      put(central_extra, offset, 8);
    }
    local_extra += entry.extra;
    central_extra += entry.extra;
    // All ones tells a ZIP64 reader to take the value from the extra field.
    const auto size_field = [&](std::uint64_t size) { return options.zip64 ? saturated : size; };

    // With an offset given, the directory record below still takes its CRC and sizes from this
    // entry's own content.
    if (!entry.header_offset) {
      put(out, 0x04034b50, 4);
      put(out, version, 2);
      put(out, flags, 2);
      put(out, entry.method, 2);
      put(out, 0, 4);  // time and date
      put(out, crc, 4);
      put(out, size_field(data.size()), 4);
      put(out, size_field(entry.content.size()), 4);
      put(out, entry.name.size(), 2);
      put(out, local_extra.size(), 2);
      out += entry.name + local_extra + data;
    }

    put(directory, 0x02014b50, 4);
    put(directory, version, 2);
    put(directory, version, 2);
    put(directory, flags, 2);
    put(directory, entry.method, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, size_field(data.size()), 4);
    put(directory, entry.claimed_size.value_or(size_field(entry.content.size())), 4);
    put(directory, entry.name.size(), 2);
    put(directory, central_extra.size(), 2);
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, options.zip64 ? saturated : offset, 4);
    directory += entry.name + central_extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  if (options.zip64) {
    const std::uint64_t record_offset = out.size();
    put(out, 0x06064b50, 4);
    // The bytes that follow this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, entries.size(), 8);
    put(out, entries.size(), 8);
    put(out, directory.size(), 8);
    put(out, directory_offset, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record_offset, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, options.zip64 ? 0xFFFF : entries.size(), 2);
  put(out, options.zip64 ? 0xFFFF : entries.size(), 2);
  put(out, options.zip64 ? saturated : directory.size(), 4);
  put(out, options.zip64 ? saturated : directory_offset, 4);
  put(out, options.comment.size(), 2);
  return out + options.comment;
}

}  // namespace brinmoor::testing
