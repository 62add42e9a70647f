// The built program, started as the demo and the interface tests start it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "service_fixture.hpp"

// POSIX leaves it to the program to declare this variable. It is passed on so that the child gets
// the same environment as the test.
extern char** environ;

namespace vendor_test {
namespace {

// The code is the exit status, or 128 plus the signal number when a signal ended the process; -1
// means that nothing was collected.
struct Exit {
  int code = -1;
  std::string out;
  std::string err;
};

// Owns one child process from start to collection. Output goes to files instead of pipes, so the
// child cannot block on a full pipe and the text can be read while it runs or after it has ended.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& folder)
      : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file of an earlier child in the same folder. Children that share a
    // folder must therefore run one after the other, with the output read in between.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    std::vector<std::string> all{BRINMOOR_VENDOR_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into these strings, so the vector must not grow from here on. Moving it
    // to storage_ hands over its buffer and leaves the pointers valid for posix_spawn.
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    storage_ = std::move(all);
    // posix_spawn returns an error number and may leave pid_ unspecified on failure, so pid_ is
    // set back to -1, the value the other methods read as no process.
    if (posix_spawn(&pid_, BRINMOOR_VENDOR_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~ChildProcess() {
    // Reached with a live child when a failed ASSERT leaves the test early. Waiting after the kill
    // keeps a zombie from staying behind.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // The first line of standard output, once it is complete.
  std::string first_line(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads the whole file again every 20 ms and returns once a newline is there, so a
    // half-written line is never given out. An empty string means the limit passed.
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(out_);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  Exit stop_and_wait(int signal_number) {
    // 0 sends nothing and just waits, for programs that end by themselves.
    if (signal_number != 0) kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process id is free for reuse once collected, so the destructor must not signal it.
    pid_ = -1;
    Exit result;
    // A child killed by an unhandled SIGTERM (15) gives 143, so a code of 0 shows that it ended by
    // its own exit.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read(out_);
    result.err = read(err_);
    return result;
  }

 private:
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path out_;
  std::filesystem::path err_;
  std::vector<std::string> storage_;
  pid_t pid_ = -1;
};

TEST(VendorBinary, FreePortIsAnnouncedOnTheFirstLineAndTheContractIsServedThere) {
  TempFolder folder;
  ChildProcess child({"--port", "0", "--data", (folder.path() / "data").string(), "--big-package-mb", "1"},
                     folder.path());
  ASSERT_TRUE(child.started());
  const std::string line = child.first_line(std::chrono::seconds(60));
  std::smatch match;
  // regex_match demands that the whole line fits. The match points into line, which must stay
  // alive while match is used.
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) << line;
  const int port = std::stoi(match[1]);
  ASSERT_GT(port, 0);

  httplib::Client client("127.0.0.1", port);
  const Tokens tokens = sign_in(client);
  EXPECT_EQ(client.Get("/api/plugins/versions", bearer(tokens.access))->status, 200);
  const Json ticket = request_download(client, "prd_harrow_compressor");
  const std::string url = ticket["url"];
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:" + std::to_string(port) + "/")) << url;
  const auto package = client.Get(url.substr(url.find('/', 7)).c_str());
  EXPECT_EQ(sha256_of(package->body), ticket["sha256"].get<std::string>());

  const Exit exit = child.stop_and_wait(SIGTERM);
  EXPECT_EQ(exit.code, 0) << "SIGTERM ends the service cleanly";
  EXPECT_NE(exit.out.find("demo@brinmoor.example / brinmoor-demo"), std::string::npos)
      << "the demo account is printed";
}

TEST(VendorBinary, HelpListsEveryFlagAndBadFlagsAreRefused) {
  TempFolder folder;
  {
    ChildProcess help({"--help"}, folder.path());
    const Exit exit = help.stop_and_wait(0);
    EXPECT_EQ(exit.code, 0);
    for (const char* flag : {"--port", "--data", "--email", "--password", "--token-ttl", "--release",
                             "--throttle", "--allow-origin", "--big-package-mb"}) {
      EXPECT_NE(exit.out.find(flag), std::string::npos) << flag << " is missing from --help";
    }
  }
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--port", "70000"}, "a port out of range"},
      {{"--release", "maybe"}, "an unknown release mode"},
      {{"--token-ttl"}, "a flag without its value"},
      {{"--colour", "blue"}, "an unknown flag"},
  };
  // A refused flag shows as exit code 2 and a message on standard error, and the signal 0 means
  // the program has to stop without help.
  for (const auto& c : cases) {
    ChildProcess bad(c.args, folder.path());
    const Exit exit = bad.stop_and_wait(0);
    EXPECT_EQ(exit.code, 2) << c.reason;
    EXPECT_NE(exit.err.find("brinmoor-vendor: "), std::string::npos) << c.reason;
  }
}

}  // namespace
}  // namespace vendor_test
