/*
 * Resolves the picture library's C entry at run time and caches the pipeline pointer it returns.
 */
#include "core/image/PicturePipeline.h"

#include "core/platform/EngineModules.h"

namespace quillary {

const PicturePipeline& picturePipeline() {
    // If opening throws, the static stays uninitialised and the next call tries again.
    static const PicturePipeline* const pipeline = [] {
        auto* entry = reinterpret_cast<decltype(&quillary_picture_pipeline)>(
            openEngineModule("libquillary-pictures.so", "quillary_picture_pipeline"));
        return entry();
    }();
    return *pipeline;
}

} // namespace quillary
