#pragma once
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace brinmoor {

struct UiFile {
  std::string mime_type;
  std::string body;
};

// The interface files, decompressed once at start and kept for the whole run.
class UiFiles {
 public:
  static std::expected<UiFiles, std::string> load();
  // The file at `path` ("/app.js"), or the entry page for any other path.
  const UiFile& lookup(std::string_view path) const;

 private:
  std::map<std::string, UiFile, std::less<>> files_;
};

// The Content-Security-Policy sent with every interface file.
std::string content_security_policy();

}  // namespace brinmoor
