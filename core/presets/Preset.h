#pragma once

#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/language/AppLanguage.h"
#include "core/model/WatermarkSettings.h"
#include "core/pdf/PDFCompressionMode.h"
#include "core/pdf/PDFProtection.h"
#include "core/pdf/PDFWatermarkMode.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The version of the preset file form that this build writes. A reader accepts every
/// version from 1 up to this one, so a later Quillary reads an older preset; a file of a
/// later version is damaged for it. Any member added that changes a copy raises it, so that
/// an older build never applies such a preset without that member.
inline constexpr int presetFormatVersion = 2;

/// The longest preset name, in Unicode characters.
inline constexpr std::size_t presetNameLimit = 100;

/// The picture of a logo watermark as a preset keeps it: the file's own bytes (an SVG, PNG,
/// JPEG or WebP, at most logoByteLimit), so the preset travels without the file.
struct PresetLogo {
    std::string
        fileName; ///< the picture's file name when it was chosen ("studio.svg"); may be empty
    std::string bytes;

    bool operator==(const PresetLogo&) const = default;
};

/// How a preset protects PDF copies: whether it does, where each copy's open password comes
/// from, and what a copy allows. Never a password: a preset whose copies share one open
/// password (OpenPasswordSource::shared) asks for it each time it is used, and one that takes
/// the recipients' passwords takes them from the recipients of that export.
struct PresetProtection {
    bool enabled = false;
    OpenPasswordSource openPassword = OpenPasswordSource::none;
    PDFPermissions permissions;

    bool operator==(const PresetProtection&) const = default;
};

/// How PDF copies are written. Its own record, so that further PDF choices are added here
/// and in its two JSON functions (Preset.cpp) without touching the rest of the form.
struct PresetPDFOptions {
    PDFCompressionMode compression = PDFCompressionMode::standard;
    PDFWatermarkMode watermark = PDFWatermarkMode::annotation;
    /// Absent from files of version 1, which read as unprotected.
    PresetProtection protection;

    bool operator==(const PresetPDFOptions&) const = default;
};

/// A named set-up: everything that shapes a copy (the watermark, its logo's picture, the
/// image and PDF options) and, when the preset carries them, the recipients. Not the open
/// files, not the interface language. A plain value.
struct Preset {
    std::string name;
    /// The watermark. With a logo, `settings.logo` is the decoded `logo` and the text is kept
    /// (unused) as it was typed.
    WatermarkSettings settings;
    std::optional<PresetLogo> logo;
    ImageFormat format = ImageFormat::original;
    ImageExportOptions imageOptions;
    PresetPDFOptions pdf;
    /// Absent: applying the preset leaves the recipients as they are. Present (possibly
    /// empty): the recipients become exactly this list.
    std::optional<std::vector<std::string>> recipients;

    /// True when the two give the same copies: every member but the name is equal, the
    /// watermark as WatermarkSettings compares it except that logos compare by their bytes.
    bool sameSetUp(const Preset& other) const;
};

/// Why a preset file cannot be used: a translation key (a Chinese source text) and the
/// values of its "%@" placeholders.
class PresetDamage : public std::runtime_error {
public:
    PresetDamage(std::string key, std::vector<std::string> arguments = {});

    const std::string& key() const { return key_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    /// The reason in `language`.
    std::string description(const AppLanguage& language) const;

private:
    std::string key_;
    std::vector<std::string> arguments_;
};

/// True when `name` can name a preset: valid UTF-8, 1 to presetNameLimit characters, not
/// blank, without control characters.
bool isValidPresetName(std::string_view name);

/// The preset's file form (documented in the README): a JSON object with "format":
/// "quillary-preset", "version", "name", "watermark" (its kind, text and placement, and for a
/// logo its file name and Base64 bytes), "images", "pdf" (with its "protection" from version 2
/// on) and, when present, "recipients".
/// Throws PresetDamage, writing nothing, when the preset would not read back: an invalid
/// name, settings or image options that are not valid, a logo without its bytes or bytes
/// without the logo, or text that is not UTF-8.
std::string presetToJson(const Preset& preset);

/// Reads the file form, checking every member: the whole preset or a PresetDamage saying
/// what is wrong (not JSON, not a preset, an unknown version, a member missing or of the
/// wrong type, a value out of range, an invalid name, a logo too large or not a picture).
/// Members it does not know are ignored. The logo is decoded here, so a preset that reads
/// can be applied; that may throw std::runtime_error when the picture library cannot be
/// loaded, and std::bad_alloc.
Preset presetFromJson(std::string_view json);

/// The image and PDF choices of a preset written as the command-line options that make
/// them, in a fixed order: "--format jpeg --resize 2000x2000 --target 500KB --pdf standard
/// --pdf-watermark annotation --protect --open-password generated --allow print". Options left
/// at their defaults are left out, but the two PDF ones are always there. A shared open
/// password shows as "--open-password-file FILE", the option that gives it.
std::string outputSummary(const Preset& preset);

} // namespace quillary
