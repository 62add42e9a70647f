// A writer killed at any moment leaves the manifest holding the old or the
// new content, never a torn file.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/paths.hpp"
#include "store_env.hpp"
#include "writer_loop_manifest.hpp"

// POSIX leaves this declaration to the program. Passing the variable on lets the child see what
// StoreEnv has set, and so find the same manifest.
extern char** environ;

namespace brinmoor {
namespace {

namespace fs = std::filesystem;

// manifest-writer-loop, started with this process's environment.
class WriterLoop {
 public:
  WriterLoop() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string program = platform::path_text(testing::built_program("tests/manifest-writer-loop"));
    // The pointer leads into program, which therefore has to outlive the spawn call.
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
    if (spawned != 0) throw std::runtime_error("cannot start manifest-writer-loop");
  }
  ~WriterLoop() {
    kill();
    ::close(output_);
  }

  // Whether the loop finished its first write and is still running.
  bool wait_until_ready() {
    // End of file, as when the child dies early, also ends the loop and leaves a text other than
    // "ready". That works because the constructor closed the parent's copy of the write end; with
    // it open, read would go on waiting.
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line == "ready";
  }
  // SIGKILL cannot be caught, so the writer gets no chance to tidy up. Waiting for its end means
  // that none of its writes can follow the return.
  void kill() {
    // The destructor calls this again after an explicit kill. Zero marks the child as gone; a
    // signal sent to process 0 would reach the test's own process group.
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
};

TEST(CrashSafety, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewManifest) {
  testing::StoreEnv store;
  ASSERT_TRUE(store::write_manifest(testing::writer_loop_manifest(1)));
  const std::string first = testing::read_file(store.manifest_file());
  ASSERT_TRUE(store::write_manifest(testing::writer_loop_manifest(2)));
  const std::string second = testing::read_file(store.manifest_file());
  ASSERT_NE(first, second);

  // The fixed seed repeats the same delays on each run, and 0 to 12,000 microseconds spread the
  // kills over different points of the loop.
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> delay_us(0, 12000);
  for (int round = 0; round < 40; ++round) {
    WriterLoop writer;
    ASSERT_TRUE(writer.wait_until_ready()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    writer.kill();

    const std::string content = testing::read_file(store.manifest_file());
    ASSERT_TRUE(content == first || content == second)
        << "round " << round << ": torn file of " << content.size() << " bytes";
    ASSERT_TRUE(store::read_manifest().has_value()) << "round " << round;
  }

  // A killed writer may leave its temporary file behind; the next write has to succeed all the
  // same and clear it away.
  ASSERT_TRUE(store::write_manifest(testing::writer_loop_manifest(1)));
  EXPECT_EQ(testing::read_file(store.manifest_file()), first);
  EXPECT_FALSE(fs::exists(store.data_dir() / "installed.json.tmp"));
}

}  // namespace
}  // namespace brinmoor
