#include "core/platform/LibraryMessages.h"

#include <atomic>
#include <glib.h>
#include <mutex>

namespace quillary {
namespace {

std::atomic<bool> messagesShown{false};

void handleMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    const bool fatal = (level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) != 0;
    if (fatal || messagesShown)
        g_log_default_handler(domain, level, message, data);
}

} // namespace

void routeLibraryMessages() {
    static std::once_flag routed;
    // Messages of every domain that has no handler of its own (libvips logs as "VIPS" and
    // passes on what libpng, libjpeg and libtiff report).
    std::call_once(routed, [] { g_log_set_default_handler(handleMessage, nullptr); });
}

void showLibraryMessages(bool shown) {
    messagesShown = shown;
    routeLibraryMessages();
}

} // namespace quillary
