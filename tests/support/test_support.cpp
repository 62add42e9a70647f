/*
 * Gives the host tests their temporary folders, scoped settings, file helpers and two ways to run
 * a command: in this process, through a dispatcher whose pool runs tasks inline, or in the
 * separate runner program, whose printed lines are read back. The scoped types change outside
 * state in the constructor and undo it in the destructor. The environment they change belongs to
 * the whole process, so scopes that touch the same variable must nest, the last one made ending
 * first.
 */
#include "support/test_support.hpp"

#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

#include "commands/http/sha256.hpp"
#include "lib/dispatcher.hpp"
#include "platform/paths.hpp"
#include "support/system.hpp"

namespace brinmoor::testing {

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("brinmoor-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

// Owner permissions are added first because a folder left without them could not be emptied. Both
// calls report into an error code, so a failed clean-up does not throw out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Names the folder of a DeathTestTempDir to the copies of this program that
// death tests start.
constexpr const char* death_test_folder_variable = "BRINMOOR_DEATH_TEST_FOLDER";

}  // namespace

// In a death test's copy own_ stays empty, so the end of the copy does not remove a folder that
// the first process still uses.
DeathTestTempDir::DeathTestTempDir() {
  if (const auto inherited = get_env(death_test_folder_variable)) {
    path_ = platform::utf8_path(*inherited);
    return;
  }
  path_ = own_.emplace().path();
  named_.emplace(std::map<std::string, std::optional<std::string>>{
      {death_test_folder_variable, platform::path_text(path_)}});
}

namespace {

class NullSink : public ChannelSink {
 public:
  void message(std::uint64_t, std::uint64_t, const Json&) override {}
  void end(std::uint64_t, std::uint64_t) override {}
};

class InlinePool : public WorkerPool {
 public:
  // The task has finished when run returns, which lets run_command read its result straight after
  // dispatch.
  void run(std::function<void()> task) override { task(); }
};

}  // namespace

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    // A variable that is not set is saved as nullopt, so the destructor unsets it again instead of
    // leaving it empty.
    saved_.emplace(name, get_env(name));
    set_env(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) set_env(name, value);
}

ScopedLocalAppData::ScopedLocalAppData(const std::filesystem::path& folder)
    : saved_(local_app_data_setting()) {
  const std::u8string text = folder.u8string();
  set_local_app_data_setting(std::string(text.begin(), text.end()));
}

ScopedLocalAppData::~ScopedLocalAppData() { set_local_app_data_setting(saved_); }

CommandResult run_command(const std::string& name, const Json& args) {
  static const CommandTable table = make_command_table();
  NullSink sink;
  InlinePool pool;
  Dispatcher dispatcher(table, pool, sink);
  std::optional<CommandResult> result;
  dispatcher.dispatch(name, args, [&result](CommandResult r) { result = std::move(r); });
  if (!result) throw std::logic_error("command " + name + " did not reply");
  return *result;
}

std::vector<std::string> ProcessResult::lines() const {
  std::vector<std::string> result;
  // getline drops the newline: "a\n\nb\n" gives "a", "" and "b", and empty output gives no lines.
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
#ifdef _WIN32
    // Standard output is in text mode there: "\n" goes out as "\r\n".
    if (line.ends_with('\r')) line.pop_back();
#endif
    result.push_back(line);
  }
  return result;
}

std::filesystem::path built_program(const std::string& relative) {
#ifdef _WIN32
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  return this_program().parent_path().parent_path() / platform::utf8_path(relative + suffix);
}

std::filesystem::path invoke_program() { return built_program("brinmoor-invoke"); }

ProcessResult run_invoke(const std::string& name, const Json& args,
                         const std::map<std::string, std::optional<std::string>>& env) {
  return run_process({platform::path_text(invoke_program()), name, args.dump()}, env);
}

std::optional<std::string> name_vst3_folder_for_runners(
    const std::filesystem::path& vst3, const std::map<std::string, std::optional<std::string>>& env) {
  const auto saved = run_invoke("set_custom_install_paths",
                                {{"vst3Path", platform::path_text(vst3)}, {"auPath", nullptr}}, env);
  const auto lines = saved.lines();
  if (!lines.empty() && lines.back() == "ok null") return std::nullopt;
  return saved.output;
}

std::string sha256_hex(const std::string& bytes) {
  http::Sha256 hash;
  hash.update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  return hash.finish_hex();
}

std::string random_bytes(std::size_t size, unsigned seed) {
  // mt19937 gives the same sequence for the same seed on every platform, so size and seed fix the
  // bytes. Each byte keeps the low 8 bits of one 32-bit draw.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the content can be read back once
  // the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace brinmoor::testing
