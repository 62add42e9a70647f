#pragma once
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/embedded_file.hpp"

namespace brinmoor {

struct UiFile {
  std::string mime_type;
  std::string body;
};

// The interface files built into each window program (generated at build
// time, linked into the program).
extern const std::vector<EmbeddedFile> embedded_ui_files;

// The interface files, decompressed once at start and kept for the whole run.
class UiFiles {
 public:
  static std::expected<UiFiles, std::string> load(std::span<const EmbeddedFile> embedded);
  // The file at `path` ("/app.js"), or the entry page for any other path.
  const UiFile& lookup(std::string_view path) const;

 private:
  std::map<std::string, UiFile, std::less<>> files_;
};

}  // namespace brinmoor
