#pragma once
// Fetching a package or installer into memory, with progress, and verifying
// its SHA-256 digest before anything reaches the disk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "lib/progress_channel.hpp"
#include "platform/memory.hpp"

namespace brinmoor::http {

// The fixed texts of a download's failures; each caller has its own.
struct DownloadMessages {
  std::string request_failed;    // + ": " + cause, when no status arrived
  std::string returned_status;   // + " " + code and reason phrase
  std::string chunk_failed;      // + ": " + cause, while reading the body
  std::string integrity_failed;  // the whole message for a digest that differs
};

inline constexpr std::size_t default_memory_cap = BRINMOOR_DOWNLOAD_MEMORY_CAP;

struct DownloadLimits {
  // A connection that cannot be made in this time fails the request.
  std::chrono::milliseconds connect_timeout{30'000};
  // No byte at all for this long fails the download.
  std::chrono::milliseconds stall_timeout{60'000};
  // Fewer bytes than `slow_bytes` in a stretch of `slow_window` fail it too,
  // so that a server sending a byte now and then cannot hold an install for
  // hours; a slow link that keeps moving never does. Either counts as a
  // stall, which is resumed where the server allows.
  std::uint64_t slow_bytes = 1000;
  std::chrono::milliseconds slow_window{60'000};
  // The most a download may hold in memory.
  std::size_t memory_cap = default_memory_cap;
  // A body that breaks off is asked for again from where it stopped, at most
  // this many times, when the server offers byte ranges and a validator;
  // before the n-th time the download waits n times `resume_pause`.
  int resume_attempts = 3;
  std::chrono::milliseconds resume_pause{500};
};

// A progress message is sent for what has arrived since the last one once it
// reaches `progress_chunk_size`, or once `progress_interval` has passed since
// the last one (or since the body began), whichever comes first; the rest is
// sent at the end of the body. A fast link sends few messages, a slow one
// still moves several times a second.
inline constexpr std::size_t progress_chunk_size = std::size_t{256} * 1024;
inline constexpr std::chrono::milliseconds progress_interval{100};

// GET `url` with a fresh client, following at most 10 redirects (http and
// https only), into memory; sends `DownloadProgress` messages into
// `progress` as described above; returns the body once its SHA-256 matches
// `expected_sha256` (compared ignoring case). A body that breaks off
// (connection lost, closed early, stalled) is resumed with a range request
// where the server allows (see `DownloadLimits`): a 206 that continues at the
// byte reached extends the same buffer and digest, a 200 starts over (progress
// back to 0), and when resuming is not possible or used up, the download fails
// as the last attempt did.
std::expected<platform::ByteBuffer, std::string> download_verified(const std::string& url,
                                                                   const std::string& expected_sha256,
                                                                   ProgressChannel& progress,
                                                                   const DownloadMessages& messages,
                                                                   const DownloadLimits& limits = {});

// The `DownloadProgress` message for `received` bytes of `total` (if known).
Json download_progress(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace brinmoor::http
