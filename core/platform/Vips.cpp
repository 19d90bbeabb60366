#include "core/platform/Vips.h"

#include "core/platform/LibraryMessages.h"

#include <cerrno>
#include <mutex>

namespace quillary {

void ensureVipsStarted() {
    static std::once_flag started;
    static bool failed = false;
    std::call_once(started, [] {
        routeLibraryMessages();
        if (VIPS_INIT("quillary") != 0) {
            vips_error_clear();
            failed = true;
            return;
        }
        vips_cache_set_max(0);
    });
    if (failed)
        throwSystemError(ENOSYS, "libvips could not be started");
}

void throwVipsFailure(WatermarkError error) {
    vips_error_clear();
    throw WatermarkException(error);
}

} // namespace quillary
