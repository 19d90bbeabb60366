#include "core/platform/EngineModules.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quillary {
namespace {

std::filesystem::path engineFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&openEngineModule), &info) == 0 ||
        info.dli_fname == nullptr)
        throw std::runtime_error("Cannot locate the Quillary engine library");
    return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

void* openEngineModule(const char* fileName, const char* entryName) {
    // dlerror() keeps one message per thread, but two threads opening at once would still
    // interleave the loader's work with our reading of it.
    static std::mutex opening;
    const std::lock_guard lock(opening);
    const std::filesystem::path path = engineFolder() / fileName;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("Cannot load " + path.string() + ": " +
                                 (reason != nullptr ? reason : "unknown reason"));
    }
    dlerror();
    void* entry = dlsym(library, entryName);
    if (entry == nullptr)
        throw std::runtime_error("Cannot load " + path.string() + ": it has no " + entryName);
    return entry;
}

} // namespace quillary
