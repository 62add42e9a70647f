#pragma once

namespace brinmoor {

// Sends the messages of GLib, GTK and WebKit of warning level and above into
// the host's log under the target "glib::<domain>"; lesser ones are dropped.
// Call once, right after the log has been started.
void route_glib_messages_to_log();

}  // namespace brinmoor
