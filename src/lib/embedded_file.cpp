/*
 * Unpacks a Brotli-compressed file into one string, 64 KiB at a time, until the decoder stops
 * asking for output room.
 */
#include "lib/embedded_file.hpp"

#include <brotli/decode.h>

namespace brinmoor {

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::unexpected("cannot start the Brotli decoder");
  std::string output;
  const uint8_t* next_in = file.compressed.data();
  std::size_t available_in = file.compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    char buffer[65536];
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    std::size_t available_out = sizeof buffer;
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is now the unused room: with 536 bytes left, 65000 are kept.
    output.append(buffer, sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // The whole input was given at once, so a request for more means it was cut short and counts as
  // damage too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("embedded file " + std::string(file.name) + " is damaged");
  }
  return output;
}

}  // namespace brinmoor
