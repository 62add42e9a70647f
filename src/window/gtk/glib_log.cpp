/*
 * Installs a GLib log writer that passes structured messages on to the program's own log. For each
 * message the writer picks a level from the flags, reads the domain and text from the fields, and
 * writes one record.
 */
#include "window/gtk/glib_log.hpp"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/log.hpp"

namespace brinmoor {
namespace {

// The flags are a bit set that can carry more than the level, such as the fatal mark, so bits are
// tested rather than values compared.
std::optional<log::Level> record_level(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return log::Level::error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return log::Level::warn;
  return std::nullopt;
}

std::string_view field_text(const GLogField& field) {
  const auto* text = static_cast<const char*>(field.value);
  if (text == nullptr) return {};
  // A negative length marks a null-terminated string; otherwise the value is that many bytes and
  // need not have a terminator.
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_to_log(GLogLevelFlags flags, const GLogField* fields, gsize field_count, gpointer) {
  const auto level = record_level(flags);
  // Reported as handled although it is dropped, since GLib would otherwise fall back to its
  // default writer and print it.
  if (!level) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize index = 0; index < field_count; ++index) {
    // Fields are matched by key because their order is not fixed; other keys are passed over.
    const std::string_view key = fields[index].key;
    if (key == "GLIB_DOMAIN") domain = field_text(fields[index]);
    if (key == "MESSAGE") message = field_text(fields[index]);
  }
  // The domain "Gtk" gives the target "glib::Gtk"; a message without a domain goes under plain
  // "glib".
  const std::string target = domain.empty() ? std::string("glib") : "glib::" + std::string(domain);
  log::write(*level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_messages_to_log() { g_log_set_writer_func(write_to_log, nullptr, nullptr); }

}  // namespace brinmoor
