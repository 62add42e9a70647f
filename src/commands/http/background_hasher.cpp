/*
 * Hashes a growing buffer on a worker thread. The writer publishes pointer and size under the
 * mutex, and the worker hashes the gap between hashed_ and available_. One condition variable
 * carries both signals: new bytes to the worker, progress to a waiting writer.
 */
#include "commands/http/background_hasher.hpp"

namespace brinmoor::http {

BackgroundHasher::BackgroundHasher() : thread_([this] { run(); }) {}

BackgroundHasher::~BackgroundHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundHasher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || hashed_ < available_; });
    if (stopping_) return;
    const std::span<const unsigned char> next(content_ + hashed_, available_ - hashed_);
    // Hashing runs unlocked so that the writer can publish more bytes meanwhile. hashed_ moves
    // only afterwards, so catch_up() cannot return while these bytes are still being read.
    lock.unlock();
    sha_.update(next);
    lock.lock();
    hashed_ += next.size();
    changed_.notify_all();
  }
}

void BackgroundHasher::content_grew(std::span<const unsigned char> content) {
  {
    std::lock_guard lock(mutex_);
    content_ = content.data();
    available_ = content.size();
  }
  changed_.notify_all();
}

void BackgroundHasher::catch_up() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return hashed_ == available_; });
}

std::string BackgroundHasher::finish_hex() {
  catch_up();
  std::lock_guard lock(mutex_);
  return sha_.finish_hex();
}

void BackgroundHasher::restart() {
  catch_up();
  std::lock_guard lock(mutex_);
  sha_ = Sha256{};
  content_ = nullptr;
  available_ = 0;
  hashed_ = 0;
}

}  // namespace brinmoor::http
