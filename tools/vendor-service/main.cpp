/*
 * Starts the service from the command line and runs it until it is stopped. The options are parsed
 * first, then the service is prepared, bound to its port and run. A bad command line exits with 2,
 * a failed start with 1.
 */
#include <pthread.h>

#include <csignal>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "console.hpp"
#include "text.hpp"
#include "vendor_service.hpp"

namespace {

// Blocks the stop signals in every thread and stops the service from one
// waiting thread, since a signal handler may not call into the server.
void stop_on_signal(vendor::VendorService& service) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so the call has to come before run. A thread that left the
  // signals unblocked could be ended by them before sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&service, signals] {
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a connection that the client has closed could end the whole process.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto command_line = vendor::parse_command_line(args);
  if (!command_line) {
    std::cerr << "brinmoor-vendor: " << command_line.error() << "\n\n" << vendor::help_text();
    return 2;
  }
  if (command_line->show_help) {
    std::cout << vendor::help_text();
    return 0;
  }
  const vendor::Options& options = command_line->options;

  auto service = vendor::VendorService::prepare(options);
  if (!service) {
    std::cerr << "brinmoor-vendor: " << service.error() << '\n';
    return 1;
  }
  // Binding comes before the output because the address line needs the port that bind returns.
  const auto port = (*service)->bind();
  if (!port) {
    std::cerr << "brinmoor-vendor: " << port.error() << '\n';
    return 1;
  }
  stop_on_signal(**service);

  vendor::print_line(vendor::concat("listening on http://127.0.0.1:", *port));
  vendor::print_line(vendor::concat("demo account: ", options.email, " / ", options.password));
  vendor::print_line(vendor::concat("data folder: ", options.data_dir.string()));
  vendor::print_line(vendor::concat("release mode: ", vendor::release_mode_name(options.release),
                                    ", access tokens live ", options.token_ttl_seconds, " s"));
  (*service)->run();
  return 0;
}
