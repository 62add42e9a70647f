#include "platform/single_window.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/file_lock.hpp"

namespace brinmoor::platform {
namespace {

constexpr char lock_name[] = "window.lock";
constexpr char socket_name[] = "window.sock";
constexpr char present_request[] = "present\n";

std::string last_error() { return std::strerror(errno); }

// A socket address for a name in an open folder. A folder path may be longer
// than a socket address holds, so the folder is reached through its
// descriptor's entry in /proc instead.
sockaddr_un address_in(int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder_fd, socket_name);
  return address;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<Fd, std::string> open_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  return fd;
}

// Asks the process that holds the claim to present its window. It may have
// taken the lock a moment ago and not be listening yet, so refused
// connections are retried for a while.
std::expected<void, std::string> ask_to_present(const std::filesystem::path& folder) {
  auto folder_fd = open_folder(folder);
  if (!folder_fd) return std::unexpected(folder_fd.error());
  const sockaddr_un address = address_in(folder_fd->get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::unexpected(last_error());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (::send(fd.get(), present_request, sizeof present_request - 1, MSG_NOSIGNAL) < 0) {
        return std::unexpected(last_error());
      }
      // The answer, or the other side closing, says the request was taken.
      pollfd answer{fd.get(), POLLIN, 0};
      if (::poll(&answer, 1, 10000) <= 0) return std::unexpected("no answer from the running window");
      char reply[8];
      if (::recv(fd.get(), reply, sizeof reply, 0) <= 0) return std::unexpected("the running window hung up");
      return {};
    }
    const int cause = errno;
    if ((cause != ECONNREFUSED && cause != ENOENT) || std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(std::string(std::strerror(cause)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

struct WindowClaim::Listener {
  FileLock lock;
  Fd folder;
  Fd socket;
  Fd wake_read, wake_write;  // a byte here ends the listening thread
  std::function<void()> on_present;
  std::thread thread;

  void listen() {
    pollfd watched[2] = {{socket.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      Fd caller(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (caller.get() < 0) continue;
      // One short request; a caller that sends nothing useful is dropped.
      pollfd request{caller.get(), POLLIN, 0};
      char text[sizeof present_request - 1];
      if (::poll(&request, 1, 2000) == 1 &&
          ::recv(caller.get(), text, sizeof text, MSG_WAITALL) == sizeof text &&
          std::memcmp(text, present_request, sizeof text) == 0) {
        on_present();
        ::send(caller.get(), "ok\n", 3, MSG_NOSIGNAL);
      }
    }
  }
};

std::expected<std::unique_ptr<WindowClaim>, std::string> WindowClaim::claim(
    const std::filesystem::path& folder, std::function<void()> on_present) {
  auto lock = FileLock::try_acquire(folder / lock_name);
  if (!lock) return std::unexpected(lock.error());
  auto& held = *lock;
  if (!held) {
    if (auto asked = ask_to_present(folder); !asked) return std::unexpected(asked.error());
    return nullptr;
  }
  auto folder_fd = open_folder(folder);
  if (!folder_fd) return std::unexpected(folder_fd.error());
  const sockaddr_un address = address_in(folder_fd->get());
  // A socket file left by a window that ended without cleaning up; the lock
  // says no one listens on it.
  ::unlinkat(folder_fd->get(), socket_name, 0);
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(last_error());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 8) != 0) {
    return std::unexpected(last_error());
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(last_error());
  auto listener = std::make_unique<Listener>(Listener{std::move(*held),
                                                      std::move(*folder_fd),
                                                      std::move(socket),
                                                      Fd(wake[0]),
                                                      Fd(wake[1]),
                                                      std::move(on_present),
                                                      {}});
  listener->thread = std::thread([raw = listener.get()] { raw->listen(); });
  return std::unique_ptr<WindowClaim>(new WindowClaim(std::move(listener)));
}

WindowClaim::WindowClaim(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

WindowClaim::~WindowClaim() {
  (void)::write(listener_->wake_write.get(), "x", 1);
  listener_->thread.join();
  ::unlinkat(listener_->folder.get(), socket_name, 0);
}

}  // namespace brinmoor::platform
