/*
 * Maps each watermark mode to fixed strings and carries the choice to and from the preferences by
 * its identifier, not its label.
 */
#include "core/pdf/PDFWatermarkMode.h"

namespace quillary {

// Any value but annotation takes the second string, here and in the next two functions, so a third
// mode would silently pass for page.
std::string_view rawValue(PDFWatermarkMode mode) {
    return mode == PDFWatermarkMode::annotation ? "图章批注" : "页面的一部分";
}

std::string_view captionKey(PDFWatermarkMode mode) {
    return mode == PDFWatermarkMode::annotation
               ? "水印作为只读、可打印的图章批注盖在每页上，页面内容保持原样；读者可在 PDF "
                 "编辑器中删除它。"
               : "水印绘制进每页的内容，删除或拼合批注后依然保留；屏幕阅读器和文字提取会跳过它。";
}

std::string_view identifier(PDFWatermarkMode mode) {
    return mode == PDFWatermarkMode::annotation ? "annotation" : "page";
}

// Compares with identifier() itself, so both directions agree; the match is exact, and "Page"
// finds nothing.
std::optional<PDFWatermarkMode> pdfWatermarkModeNamed(std::string_view name) {
    for (PDFWatermarkMode mode : allPDFWatermarkModes) {
        if (identifier(mode) == name)
            return mode;
    }
    return std::nullopt;
}

PDFWatermarkMode savedPDFWatermarkMode(const PreferencesStore& preferences) {
    std::optional<std::string> saved = preferences.string(pdfWatermarkPreferenceKey);
    if (!saved)
        return PDFWatermarkMode::annotation;
    return pdfWatermarkModeNamed(*saved).value_or(PDFWatermarkMode::annotation);
}

bool savePDFWatermarkMode(const PreferencesStore& preferences, PDFWatermarkMode mode) {
    return preferences.setString(pdfWatermarkPreferenceKey, identifier(mode));
}

} // namespace quillary
