/*
 * Turns the save modes into their raw strings and back; the way back searches the way out, so the
 * two cannot disagree.
 */
#include "core/pdf/PDFCompressionMode.h"

namespace quillary {

std::string_view rawValue(PDFCompressionMode mode) {
    return mode == PDFCompressionMode::standard ? "常规保存" : "无损优化";
}

std::optional<PDFCompressionMode> pdfCompressionModeFromRawValue(std::string_view raw) {
    for (PDFCompressionMode mode : allPDFCompressionModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace quillary
