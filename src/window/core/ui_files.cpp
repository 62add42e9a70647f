/*
 * Unpacks the embedded interface files into a map keyed by name and finds them by request path.
 * Loading stops at the first file that fails to decompress.
 */
#include "window/core/ui_files.hpp"

namespace brinmoor {

namespace {

constexpr std::string_view entry_page = "index.html";

std::string mime_type_of(std::string_view name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".css")) return "text/css";
  if (name.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

std::expected<UiFiles, std::string> UiFiles::load(std::span<const EmbeddedFile> embedded) {
  UiFiles files;
  for (const EmbeddedFile& file : embedded) {
    auto body = decompress(file);
    if (!body) return std::unexpected(body.error());
    // For a name embedded twice, emplace keeps the first file.
    files.files_.emplace(std::string(file.name), UiFile{mime_type_of(file.name), std::move(*body)});
  }
  // `lookup` relies on this check: it dereferences the entry page's position without testing it.
  if (!files.files_.contains(entry_page)) return std::unexpected("the entry page is not embedded");
  return files;
}

// Names are stored without a leading slash, so "/app.js" and "//app.js" both find "app.js". The
// returned reference points into the map and is valid only as long as this object.
const UiFile& UiFiles::lookup(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  const auto found = files_.find(path);
  return found != files_.end() ? found->second : files_.find(entry_page)->second;
}

}  // namespace brinmoor
