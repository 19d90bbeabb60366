#pragma once

#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/model/RecipientTable.h"
#include "core/model/WatermarkSettings.h"
#include "core/painting/WatermarkLogo.h"
#include "core/pdf/PDFCompressionMode.h"
#include "core/pdf/PDFWatermarkMode.h"
#include "core/presets/Preset.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillary::cli {

/// A value on the command line that cannot be used. The message names the option.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Everything an export, a preview or a size query needs besides the files.
struct ExportRequest {
    WatermarkSettings settings;
    ImageFormat format = ImageFormat::original;
    ImageExportOptions imageOptions;
    PDFCompressionMode pdfCompression = PDFCompressionMode::standard;
    PDFWatermarkMode pdfWatermark = PDFWatermarkMode::annotation;
    /// The bytes of the logo picture when the watermark is one, so that the request can be
    /// kept as a preset.
    std::optional<PresetLogo> logo;
    /// The recipients of the preset given with --preset, when it holds them.
    std::optional<std::vector<std::string>> recipients;
    /// The protection of the preset given with --preset (unprotected without one), which
    /// resolveProtection starts from.
    PresetProtection pdfProtection;
};

/// The watermark, image and PDF options as typed, before they are checked.
struct ExportOptionValues {
    std::optional<std::string> settingsFile, text, logo, layout, color, format, resize, compression,
        target, pdf;
    std::optional<double> angle, scale, opacity, spacing, x, y, quality, relative;
    std::optional<int> turns;
    bool stretch = false;
    std::optional<std::string> pdfWatermark;
    std::optional<std::string> preset;
};

/// Declares --preset, --settings, --text, --logo, --layout, --angle, --scale, --opacity, --color,
/// --spacing, --x, --y (watermark); --format, --turns, --resize, --stretch, --compression,
/// --quality, --target, --relative (images); --pdf, --pdf-watermark (PDFs).
void addExportOptions(CLI::App& command, ExportOptionValues& values);

/// Turns the typed values into a request: the preset (--preset) or the settings file
/// (--settings, not with --preset) first, then each option over it. Throws UsageError naming
/// the first option whose value cannot be used, "--settings" for an unreadable or invalid
/// settings file, "--preset" for a preset that is unknown or damaged. The watermark is the
/// picture of --logo, else the text of --text, else the settings file's "logo" member (a
/// picture) or the preset's watermark (its logo or its text), else the settings file's
/// text; --text with --logo is a usage error, and a logo that cannot be read is reported as
/// the option's (or "--settings"). Over a preset, --quality chooses the quality mode when
/// the preset's mode has no quality (highest, lossless), as --target and --relative choose
/// theirs. The PDF watermark mode is --pdf-watermark, else the settings file's
/// "pdfWatermark" member or the preset's mode, else the choice saved in the user's
/// preferences. Does no other work but reading the logo and the preset.
ExportRequest resolveExportOptions(const ExportOptionValues& values);

/// The recipients of an export: the names of each --recipient in order, then the lines of
/// the --recipients file (standard input for "-"), trimmed, blank ones dropped and repeats
/// kept once (recipientsFromLines). Empty when neither option was given. Throws UsageError
/// naming the option when the file cannot be read or a name is not UTF-8 text.
std::vector<std::string> resolveRecipients(const std::vector<std::string>& names,
                                           const std::optional<std::string>& file);

/// resolveRecipients with what a CSV or TSV file says of each recipient: a file named
/// ".csv" or ".tsv" is read as a table with a header row (`name`, optional `email` and
/// `password`: readRecipients, core/model/RecipientTable.h), any other as one name per
/// line. The --recipient names come first; a name that comes again is kept the first time.
/// Throws UsageError naming the option, the file and the line for a table that cannot be
/// used (never quoting a password).
std::vector<Recipient> resolveRecipientList(const std::vector<std::string>& names,
                                            const std::optional<std::string>& file);

/// The "logo" member of the settings file `file` (the path of a picture, a relative one taken
/// from the file's folder), as `quillary-cli settings` prints it: nothing when it has none.
/// Throws UsageError naming "--settings" when the file cannot be read or the member is not a
/// non-empty string.
std::optional<std::string> logoInSettingsFile(const std::string& file);

/// The logo at `path` read for `option`; UsageError naming the option and the path with the
/// reason when it cannot be used.
std::shared_ptr<const WatermarkLogo> readLogoFor(const std::string& option,
                                                 const std::string& path);

/// The preset that `--preset VALUE` names: the preset of that name in the user's preset
/// folder, else the preset file at the path VALUE. Throws UsageError naming "--preset" when
/// there is neither, or when the one found is damaged (with the reason).
Preset presetFor(const std::string& value);

/// A request as a preset named `name` (not checked): its watermark with the logo's bytes,
/// its image and PDF options, and `recipients` when given.
Preset presetOf(const ExportRequest& request, std::string name,
                std::optional<std::vector<std::string>> recipients);

/// The "pdfWatermark" member of the settings file `file` ("annotation" or "page"), as
/// `quillary-cli settings` prints it: nothing when the file has none. Throws UsageError
/// naming "--settings" when the file cannot be read or the member names no mode.
std::optional<PDFWatermarkMode> pdfWatermarkInSettingsFile(const std::string& file);

/// Parses a byte count such as "500KB", "1.5 MB" or "2048 B" (units B, KB = 1024 B,
/// MB = 1048576 B, any letter case) into an amount and its unit. Nothing when malformed.
std::optional<std::pair<double, FileSizeUnit>> parseByteSize(std::string_view text);

} // namespace quillary::cli
