#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "commands/http/sha256.hpp"

namespace brinmoor::http {

// Computes the SHA-256 of a buffer that is being filled, on a thread of its
// own that trails the writer, so that the digest costs the download no time.
// The hasher reads the buffer's memory while it runs: before that memory can
// move (the buffer grows), the writer calls catch_up().
class BackgroundHasher {
 public:
  BackgroundHasher();
  ~BackgroundHasher();
  BackgroundHasher(const BackgroundHasher&) = delete;
  BackgroundHasher& operator=(const BackgroundHasher&) = delete;

  // The whole content so far; the part not hashed yet is hashed next.
  void content_grew(std::span<const unsigned char> content);
  // Waits until everything handed over has been hashed.
  void catch_up();
  // The digest of everything handed over, in lower-case hexadecimal.
  std::string finish_hex();
  // Forgets everything handed over, for content that starts over.
  void restart();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  const unsigned char* content_ = nullptr;
  std::size_t available_ = 0;
  std::size_t hashed_ = 0;
  bool stopping_ = false;
  Sha256 sha_;
  // Last: it starts after the state it uses. A flag under the mutex stops it,
  // not a stop token: the token's callback ends with an atomic wait that
  // mingw-w64's GCC 12 library can fail to wake, which left the destructor
  // joining for ever under Wine.
  std::thread thread_;
};

}  // namespace brinmoor::http
