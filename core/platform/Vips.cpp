#include "core/platform/Vips.h"

#include "core/platform/LibraryMessages.h"

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <gmodule.h>
#include <mutex>
#include <string>

namespace quillary {
namespace {

// The libvips modules that hold picture formats we read or write: HEIF/AVIF and JPEG XL.
constexpr const char* pictureModules[] = {"vips-heif.so", "vips-jxl.so"};

// vips_init() loads every module of libvips' module folder: besides the two above, ImageMagick,
// poppler and OpenSlide, some sixty libraries more to map at the first picture, whose loaders
// would also sniff every file we inspect. libvips looks for its modules under $VIPSHOME/lib, so
// VIPSHOME is pointed at our own library folder, which holds none; the two are loaded after.
void keepVipsFromLoadingItsModules() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ensureVipsStarted), &info) != 0 &&
        info.dli_fname != nullptr)
        g_setenv("VIPSHOME", std::filesystem::path(info.dli_fname).parent_path().c_str(), TRUE);
}

void loadPictureModules() {
    const std::string folder = std::string(QUILLARY_VIPS_LIBDIR) + "/vips-modules-" +
                               std::to_string(VIPS_MAJOR_VERSION) + "." +
                               std::to_string(VIPS_MINOR_VERSION);
    for (const char* name : pictureModules) {
        // A missing module only means fewer formats, which the codec probes report.
        const std::string path = folder + "/" + name;
        if (GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL))
            g_module_make_resident(module);
    }
}

} // namespace

void ensureVipsStarted() {
    static std::once_flag started;
    static bool failed = false;
    std::call_once(started, [] {
        routeLibraryMessages();
        keepVipsFromLoadingItsModules();
        if (VIPS_INIT("quillary") != 0) {
            vips_error_clear();
            failed = true;
            return;
        }
        loadPictureModules();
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
