#pragma once
// The operating-system services the manager needs, behind one interface.
// Core code calls these and never a system header directly; CMake picks the
// implementation for the target system (posix/ or win32/).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::platform {

// The value of an environment variable, or nothing when it is unset, empty or
// not valid UTF-8: an empty value names no folder, and taken as one it would
// put files at the root of the file system. Variables keep their Windows
// names (APPDATA, ProgramFiles, ...).
std::optional<std::string> env(std::string_view name);

// The per-user local application-data folder (the LocalAppData known folder).
std::expected<std::string, std::string> local_app_data_dir();

// The per-user temporary folder: one that only this account can write to.
std::expected<std::string, std::string> temp_dir();

// The per-user folder for downloaded files (the Downloads known folder; here
// "Downloads" in HOME), not created.
std::expected<std::string, std::string> downloads_dir();

// The operating system's name, version and processor architecture, for
// support ("Windows 10.0.19045 x64", "Linux 6.1.0-18-amd64 x86_64 (Debian
// GNU/Linux 12 (bookworm))"); parts that cannot be read are left out.
std::string os_version();

// The full path of the running program file.
std::expected<std::string, std::string> current_exe_path();

// The separator used when joining path components as text.
char path_separator();

// Starts a program with an argument vector, never through a shell, and
// returns once it has started; the program is not waited for.
std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args);

// Opens a folder in the system's file manager.
std::expected<void, std::string> open_folder(const std::string& path);

// Opens a file or address with the system's default handler.
std::expected<void, std::string> open_with_default_handler(const std::string& target);

// The program's arguments, the program name first, as UTF-8 text (what the
// system passed, where `argv` may be in a legacy code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// Names the calling thread for debuggers and system tools.
void set_os_thread_name(const std::string& name);

}  // namespace brinmoor::platform
