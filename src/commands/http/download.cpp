#include "commands/http/download.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "commands/http/background_hasher.hpp"
#include "commands/http/http_client.hpp"
#include "commands/http/http_status.hpp"
#include "commands/http/resume_headers.hpp"

namespace brinmoor::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long transport_buffer_size = 256L * 1024;

std::string duration_text(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  if (count == 1000) return "1 second";
  return count % 1000 == 0 ? std::to_string(count / 1000) + " seconds"
                           : std::to_string(count) + " milliseconds";
}

bool is_followed_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::ranges::equal(text.substr(0, prefix.size()), prefix,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Where a request for the rest of a body starts, and the validator that asks
// for the same content.
struct ResumePoint {
  std::uint64_t from = 0;
  std::string if_range;
};

// Everything a download gathers while libcurl runs its requests: the body
// and digest, which a resumed request extends, and what the request now
// running has told so far.
struct Transfer {
  Transfer(ProgressChannel& progress, const DownloadLimits& limits) : progress(progress), limits(limits) {}

  CURL* curl = nullptr;
  ProgressChannel& progress;
  const DownloadLimits& limits;

  platform::ByteBuffer buffer;
  BackgroundHasher hasher;  // after the buffer: it stops reading before the buffer goes
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::uint64_t reported = 0;
  Clock::time_point last_report = Clock::now();
  std::optional<std::string> if_range;  // how to ask for the rest of the body held

  // Of the request now running.
  std::optional<ResumePoint> resuming;
  ResumeHeaders head;          // of the head being read
  bool location_seen = false;  // in the head being read
  bool body_started = false;   // the final 2xx head has arrived
  std::optional<long> refused_status;
  std::optional<std::string> refusal;    // why the transfer was stopped from here
  std::optional<std::string> misplaced;  // a part that does not continue the body held
  bool stalled = false;
  bool too_slow = false;
  Clock::time_point last_activity = Clock::now();
  std::uint64_t seen = 0;  // every byte of every response, heads included
  Clock::time_point window_start = Clock::now();
  std::uint64_t seen_at_window_start = 0;

  void begin_request(CURL* handle, std::optional<ResumePoint> from) {
    curl = handle;
    resuming = std::move(from);
    head = {};
    location_seen = false;
    body_started = false;
    refused_status.reset();
    refusal.reset();
    misplaced.reset();
    stalled = false;
    too_slow = false;
    last_activity = Clock::now();
    window_start = last_activity;
    seen_at_window_start = seen;
  }

  void report() {
    reported = received;
    last_report = Clock::now();
    progress.send(download_progress(received, total));
  }

  // Bytes not yet reported are due once they make a chunk, or once a while
  // has passed since the last message, so a slow link moves as well.
  void report_if_due(Clock::time_point now) {
    if (received == reported) return;
    if (received - reported >= progress_chunk_size || now - last_report >= progress_interval) report();
  }

  std::string cap_exceeded(std::string_view what) const {
    return std::string(what) + " exceeds the in-memory download limit of " +
           std::to_string(limits.memory_cap) + " bytes";
  }

  // A whole body: the first, or one that replaces what a resumed request
  // could not continue.
  bool start_body() {
    const bool starting_over = received > 0;
    if (starting_over) {
      hasher.restart();
      buffer.clear();
      received = 0;
    }
    if_range = head.if_range();
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total.reset();
    if (length >= 0) {
      total = static_cast<std::uint64_t>(length);
      if (*total > limits.memory_cap) {
        refusal = cap_exceeded("announced length of " + std::to_string(*total) + " bytes");
        return false;
      }
      if (auto reserved = buffer.reserve(static_cast<std::size_t>(*total)); !reserved) {
        refusal = "cannot reserve " + std::to_string(*total) + " bytes: " + reserved.error();
        return false;
      }
      buffer.prefault_in_background();
    }
    if (starting_over) report();
    last_report = Clock::now();
    body_started = true;
    return true;
  }

  // The rest of the body held, from the point asked for, of the same content.
  bool continue_body(const ResumePoint& point) {
    const auto range = parse_content_range(head.content_range);
    const bool continues =
        range && range->first == point.from &&
        (!total || (range->last + 1 == *total && range->complete == total)) &&
        (head.etag.empty() || !point.if_range.starts_with('"') || head.etag == point.if_range);
    if (!continues) {
      misplaced = "the resumed response does not continue at byte " + std::to_string(point.from) +
                  " (Content-Range: " + head.content_range + ")";
      return false;
    }
    body_started = true;
    return true;
  }

  // At the end of a response head: decides whether this is the final
  // response and prepares the buffer for its body.
  bool end_of_head() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || (is_followed_redirect(code) && location_seen)) return true;
    if (code > 299) {
      refused_status = code;
      return false;
    }
    if (resuming && code == 206) return continue_body(*resuming);
    return start_body();
  }

  bool header_line(std::string_view line) {
    last_activity = Clock::now();
    seen += line.size();
    if (line.starts_with("HTTP/")) {
      location_seen = false;
      head = {};
    } else if (starts_with_ignoring_case(line, "location:")) {
      location_seen = !is_blank(line.substr(9));
    } else if (line == "\r\n" || line == "\n") {
      return end_of_head();
    } else {
      head.read_line(line);
    }
    return true;
  }

  bool body_bytes(std::span<const unsigned char> bytes) {
    last_activity = Clock::now();
    seen += bytes.size();
    if (!body_started) return true;  // the body of a redirect that is being followed
    if (bytes.size() > limits.memory_cap - buffer.size()) {
      refusal = cap_exceeded("body");
      return false;
    }
    if (bytes.size() > buffer.capacity() - buffer.size()) hasher.catch_up();  // growing may move the memory
    if (auto appended = buffer.append(bytes); !appended) {
      refusal = "cannot grow the download buffer: " + appended.error();
      return false;
    }
    hasher.content_grew(buffer.bytes());
    received += bytes.size();
    report_if_due(last_activity);
    return true;
  }

  // Called by libcurl while the transfer runs, also when no byte comes.
  bool still_moving() {
    const Clock::time_point now = Clock::now();
    if (body_started) report_if_due(now);
    if (now - last_activity >= limits.stall_timeout) {
      stalled = true;
      return false;
    }
    if (now - window_start < limits.slow_window) return true;
    if (seen - seen_at_window_start < limits.slow_bytes) {
      too_slow = true;
      return false;
    }
    window_start = now;
    seen_at_window_start = seen;
    return true;
  }

  // Where to ask for the rest, when the request that just failed broke off in
  // a body that the server lets us ask for the rest of.
  std::optional<ResumePoint> resume_point() const {
    if (refused_status || refusal || misplaced || received == 0 || !if_range ||
        (total && received >= *total)) {
      return std::nullopt;
    }
    return ResumePoint{received, *if_range};
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  return transfer.header_line({data, size * count}) ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::span bytes(reinterpret_cast<const unsigned char*>(data), size * count);
  return transfer.body_bytes(bytes) ? bytes.size() : CURL_WRITEFUNC_ERROR;
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->still_moving() ? 0 : 1;
}

// Sets every option of the request; the first one libcurl refuses is the cause.
CURLcode configure(HttpRequest& request, Transfer& transfer, const std::string& url) {
  if (const CURLcode code = request.apply_client_rules(url, transfer.limits.connect_timeout);
      code != CURLE_OK) {
    return code;
  }
  CURL* curl = request.curl();
  for (const CURLcode code : {
           curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, transport_buffer_size),
           curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header),
           curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer),
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
           curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer),
           curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_tick),
           curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer),
           curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L),
       }) {
    if (code != CURLE_OK) return code;
  }
  return CURLE_OK;
}

}  // namespace

Json download_progress(std::uint64_t received, std::optional<std::uint64_t> total) {
  Json percent = nullptr;
  if (total) {
    percent = *total == 0
                  ? 0.0
                  : std::min(100.0, static_cast<double>(received) / static_cast<double>(*total) * 100.0);
  }
  return Json{{"percent", percent},
              {"received_bytes", received},
              {"total_bytes", total ? Json(*total) : Json(nullptr)}};
}

std::expected<platform::ByteBuffer, std::string> download_verified(const std::string& url,
                                                                   const std::string& expected_sha256,
                                                                   ProgressChannel& progress,
                                                                   const DownloadMessages& messages,
                                                                   const DownloadLimits& limits) {
  const auto request_failed = [&](std::string_view cause) {
    return std::unexpected(messages.request_failed + ": " + std::string(cause));
  };
  Transfer transfer(progress, limits);
  std::optional<ResumePoint> resume;  // none for the first request
  for (int resumed = 0;; ++resumed) {
    HttpRequest request;
    if (resume) {
      request.add_header("Range: bytes=" + std::to_string(resume->from) + "-");
      request.add_header("If-Range: " + resume->if_range);
    }
    if (!request.valid()) return request_failed("the HTTP client could not be created");
    transfer.begin_request(request.curl(), resume);
    if (const CURLcode code = configure(request, transfer, url); code != CURLE_OK) {
      return request_failed(curl_easy_strerror(code));
    }

    const CURLcode code = curl_easy_perform(request.curl());
    const std::string& failed = transfer.body_started ? messages.chunk_failed : messages.request_failed;
    std::optional<std::string> failure;
    if (transfer.refused_status) {
      failure = messages.returned_status + " " + status_text(*transfer.refused_status);
    } else if (transfer.refusal) {
      failure = messages.request_failed + ": " + *transfer.refusal;
    } else if (transfer.misplaced) {
      failure = messages.chunk_failed + ": " + *transfer.misplaced;
    } else if (transfer.stalled) {
      failure = failed + ": no data received for " + duration_text(limits.stall_timeout);
    } else if (transfer.too_slow) {
      failure = failed + ": fewer than " + std::to_string(limits.slow_bytes) + " bytes received in " +
                duration_text(limits.slow_window);
    } else if (code != CURLE_OK) {
      failure = failed + ": " + request.failure_text(code);
    } else if (!transfer.body_started) {
      failure = messages.request_failed + ": no final response was received";
    }
    if (!failure) break;
    resume = transfer.resume_point();
    if (resumed == limits.resume_attempts || !resume) return std::unexpected(*failure);
    std::this_thread::sleep_for(limits.resume_pause * (resumed + 1));
  }
  if (transfer.received > transfer.reported) transfer.report();

  if (!digests_match(transfer.hasher.finish_hex(), expected_sha256)) {
    return std::unexpected(messages.integrity_failed);
  }
  return std::move(transfer.buffer);
}

}  // namespace brinmoor::http
