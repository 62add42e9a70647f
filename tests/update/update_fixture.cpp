/*
 * Serves one fixed installer over a local HTTP server and supplies update services that log a
 * hand-over instead of performing it. The service callbacks capture the fixture, so it must
 * outlive them. They write to one record under a mutex, which hand_over() also takes to return a
 * copy.
 */
#include "update_fixture.hpp"

#include "platform/files.hpp"

namespace brinmoor::testing {

std::string patterned_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // i * 131 alone would repeat after 256 bytes; adding i / 7 makes byte 256 equal 36 instead of 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

UpdateFixture::UpdateFixture(std::string installer_bytes)
    : installer(std::move(installer_bytes)),
      digest(sha256_hex(installer)),
      write_installer(platform::write_file_synced),
      env_({{testing::temp_folder_variable, (temp_.path() / "tmp").string()}}) {
  std::filesystem::create_directories(temp_.path() / "tmp");
  server.routes().Get("/files/.*", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(installer, "application/octet-stream");
  });
}

UpdateServices UpdateFixture::services() {
  return UpdateServices{
      .in_progress = flag,
      .write_installer = write_installer,
      .open_installer =
          [this](const std::string& path) {
            std::lock_guard lock(mutex_);
            record_.opened.push_back(path);
            record_.opened_at = std::chrono::steady_clock::now();
            // Runs with mutex_ held, so open_result must not call hand_over(). The record is
            // filled first, so a refused open is still listed.
            return open_result(path);
          },
      .end_application =
          [this] {
            std::lock_guard lock(mutex_);
            ++record_.end_requests;
            record_.end_requested_at = std::chrono::steady_clock::now();
          },
  };
}

HandOverRecord UpdateFixture::hand_over() const {
  std::lock_guard lock(mutex_);
  return record_;
}

}  // namespace brinmoor::testing
