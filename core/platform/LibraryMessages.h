#pragma once

namespace quillary {

// The libraries under the core (GLib, libvips and the codecs it drives: libpng, libjpeg,
// libtiff …) print their warnings through GLib's log on standard error: checksum errors and
// out-of-order reads of files the core then refuses in its own words, odd metadata it reads
// past. Such lines mean nothing to the user of a program, so the core drops them unless a
// program asks to show them for diagnosis.

/// Sends the libraries' GLib log messages from now on to GLib's own handler on standard
/// error (`shown`), or drops them (the default once the core has started libvips).
/// Fatal errors are always shown. Thread-safe; may be called at any time.
void showLibraryMessages(bool shown);

/// Puts the routing above in place, once per process; later calls return at once.
/// Thread-safe. ensureVipsStarted() calls it before starting libvips.
void routeLibraryMessages();

} // namespace quillary
