#pragma once

#include "localization/PreferencesStore.h"

#include <array>
#include <optional>
#include <string_view>

namespace quillary {

/// How the watermark goes into a PDF copy.
///  * `annotation`: a printable, read-only stamp annotation over each page, its appearance
///    the stamp page (the page content is not touched; editors can remove it).
///  * `page`: the same stamp page drawn into each page's own content, last, as an artifact;
///    it stays when annotations are deleted or flattened.
/// Both look the same on the page.
enum class PDFWatermarkMode { annotation, page };

/// Every mode, in the order the settings panel lists them.
inline constexpr std::array<PDFWatermarkMode, 2> allPDFWatermarkModes{PDFWatermarkMode::annotation,
                                                                      PDFWatermarkMode::page};

/// The raw value: "图章批注" or "页面的一部分". It is also the label's translation key.
std::string_view rawValue(PDFWatermarkMode mode);

/// The translation key of the sentence that tells what the mode means for the reader of the
/// copy, shown under the picker.
std::string_view captionKey(PDFWatermarkMode mode);

/// The mode's name in the preferences and on the command line: "annotation" or "page".
std::string_view identifier(PDFWatermarkMode mode);

/// The mode named `name` ("annotation" or "page"); nothing for any other string.
std::optional<PDFWatermarkMode> pdfWatermarkModeNamed(std::string_view name);

/// The preferences key under which the choice is kept, beside the other preferences.
inline constexpr std::string_view pdfWatermarkPreferenceKey = "pdfWatermark";

/// The choice saved in `preferences`; `annotation` when none is saved or the saved value
/// names no mode (a preferences file from before the choice existed, say).
PDFWatermarkMode savedPDFWatermarkMode(const PreferencesStore& preferences);

/// Saves `mode` in `preferences`. Returns false, leaving the file as it was, when it cannot
/// be written.
bool savePDFWatermarkMode(const PreferencesStore& preferences, PDFWatermarkMode mode);

} // namespace quillary
