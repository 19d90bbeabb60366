/*
 * Turns the typed watermark, image and PDF options into the one request that the commands work
 * from. addExportOptions binds the options to an ExportOptionValues, which the parser fills;
 * resolveExportOptions then settles each part, with the command line ahead of the preset or
 * settings file and these ahead of the defaults. A value that cannot be used goes to refuse, whose
 * UsageError ends the resolving at once, so callers get a complete request or none. Recipients are
 * settled separately, from typed names and an optional file joined into one list.
 */
#include "cli/ExportOptions.h"

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/errors/WatermarkError.h"
#include "core/model/Recipients.h"
#include "core/presets/PresetFolder.h"
#include "core/support/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quillary::cli {
namespace {

// Builds messages of the form "--turns: must be …". Being noreturn, it lets the functions below
// end in a refusal without returning a value after it.
[[noreturn]] void refuse(const std::string& option, const std::string& why) {
    throw UsageError(option + ": " + why);
}

// The names each enumerated option accepts. The first name of a value is the one shown in
// the help, the manual and the completions; later ones are accepted aliases.
const std::pair<const char*, WatermarkLayout> layoutNames[] = {{"single", WatermarkLayout::single},
                                                               {"tiled", WatermarkLayout::tiled}};
const std::pair<const char*, ImageFormat> formatNames[] = {
    {"original", ImageFormat::original}, {"png", ImageFormat::png},   {"jpeg", ImageFormat::jpeg},
    {"jpg", ImageFormat::jpeg},          {"heic", ImageFormat::heic}, {"tiff", ImageFormat::tiff},
    {"bmp", ImageFormat::bmp},           {"gif", ImageFormat::gif}};
const std::pair<const char*, CompressionMode> compressionNames[] = {
    {"highest", CompressionMode::highestQuality},
    {"quality", CompressionMode::quality},
    {"target", CompressionMode::targetSize},
    {"relative", CompressionMode::relativeSize},
    {"lossless", CompressionMode::lossless}};
const std::pair<const char*, PDFCompressionMode> pdfModeNames[] = {
    {"standard", PDFCompressionMode::standard}, {"lossless", PDFCompressionMode::lossless}};

// The match is exact and case-sensitive, so "PNG" is not found. Nothing is thrown for an unknown
// name; the caller refuses it under its own option.
template <typename Value, std::size_t count>
std::optional<Value> named(const std::pair<const char*, Value> (&names)[count],
                           std::string_view name) {
    for (const auto& [text, value] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

// The shown names joined by `separator`: "single|tiled", "single, tiled".
template <typename Value, std::size_t count>
std::string shownNames(const std::pair<const char*, Value> (&names)[count],
                       std::string_view separator) {
    std::string joined;
    std::vector<Value> shown;
    for (const auto& [text, value] : names) {
        // Aliases are found by their value, not their name: "jpg" is left out because "jpeg" has
        // already put ImageFormat::jpeg into `shown`. The first name in the table is therefore the
        // visible one.
        if (std::find(shown.begin(), shown.end(), value) != shown.end())
            continue;
        shown.push_back(value);
        joined += (joined.empty() ? "" : std::string(separator)) + text;
    }
    return joined;
}

// `value` must be set, as it is read without a check. Both bounds are allowed values.
double checkedNumber(const std::optional<double>& value, const char* option, double lowest,
                     double highest) {
    // Finiteness is tested on its own because NaN is neither below nor above a bound and would
    // pass the two comparisons.
    if (!std::isfinite(*value) || *value < lowest || *value > highest) {
        std::ostringstream why;
        why << "must be a number from " << lowest << " to " << highest;
        refuse(option, why.str());
    }
    return *value;
}

WatermarkSettings readSettingsFile(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        refuse("--settings", file + ": " + std::generic_category().message(errno));
    std::ostringstream content;
    content << stream.rdbuf();
    // Only a text that cannot be read as settings is refused here. Whether the values make a valid
    // record is checked by resolveSettings.
    std::optional<WatermarkSettings> settings = WatermarkSettings::fromJson(content.str());
    if (!settings)
        refuse("--settings",
               file + ": not a watermark settings file (see `quillary-cli settings`)");
    return std::move(*settings);
}

// Expects two hexadecimal digits, which applyColour has checked; the result of the conversion is
// not tested again. "2E" is 46, and 46 / 255 gives about 0.18.
double colourComponent(std::string_view hex) {
    int value = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    return value / 255.0;
}

void applyColour(std::string_view colour, WatermarkSettings& settings) {
    if (colour.starts_with('#'))
        colour.remove_prefix(1);
    // The digits are checked here because from_chars stops quietly at the first character it
    // cannot use, which would turn a typing mistake into another colour.
    bool hex = colour.size() == 6 &&
               colour.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (!hex)
        refuse("--color", "must be six hexadecimal digits RRGGBB, for example 2E5CB8");
    // For 2E5CB8 the pairs are 46, 92 and 184, which gives red 0.180, green 0.361 and blue 0.722.
    settings.red = colourComponent(colour.substr(0, 2));
    settings.green = colourComponent(colour.substr(2, 2));
    settings.blue = colourComponent(colour.substr(4, 2));
}

// A logo file read for `option`: its bytes kept, its picture decoded.
struct LogoFile {
    PresetLogo kept;
    std::shared_ptr<const WatermarkLogo> picture;
};

// `option` is the one named in the refusal, since a logo can come from --logo or from the file
// given to --settings.
LogoFile readLogoFileFor(const std::string& option, const std::string& path) {
    try {
        LogoFile logo;
        logo.kept.fileName = std::filesystem::path(path).filename().string();
        logo.kept.bytes = readWatermarkLogoFile(path);
        // Decodes the bytes already read rather than opening the file again, so the kept bytes and
        // the picture cannot differ.
        logo.picture = decodeWatermarkLogo(logo.kept.bytes);
        return logo;
    } catch (const WatermarkException& error) {
        refuse(option, path + ": " + errorDescription(error.error()));
    }
}

// Starts from the preset, the settings file or the defaults, then settles picture against text,
// then applies the single fields. `keptLogo` is a second result: the logo's file bytes, which must
// change together with `settings.logo`.
WatermarkSettings resolveSettings(const ExportOptionValues& values, const Preset* preset,
                                  std::optional<PresetLogo>& keptLogo) {
    // Both would supply the whole record, so there is no sensible order between them. Later code
    // relies on at most one being present.
    if (preset && values.settingsFile)
        refuse("--settings", "cannot be used with --preset: a preset holds the settings");
    WatermarkSettings settings = preset                ? preset->settings
                                 : values.settingsFile ? readSettingsFile(*values.settingsFile)
                                                       : WatermarkSettings();
    if (preset)
        keptLogo = preset->logo;
    // Checked before the options are applied, so that a bad record is blamed on the file and not
    // on an option typed next to it.
    if (values.settingsFile && !settings.isValid())
        refuse("--settings",
               *values.settingsFile + ": " + errorDescription(WatermarkError::invalidSettings));
    if (values.logo && values.text)
        refuse("--logo", "cannot be used with --text: the watermark is the picture or the text");
    // Sets the picture and its bytes in one step, which keeps the two in agreement whichever
    // option the logo came from.
    auto useLogo = [&](const std::string& option, const std::string& path) {
        LogoFile logo = readLogoFileFor(option, path);
        settings.logo = std::move(logo.picture);
        keptLogo = std::move(logo.kept);
    };
    if (values.logo) {
        useLogo("--logo", *values.logo);
    } else if (values.text) {
        // Typed text replaces a picture taken from the preset, so both forms of the logo are
        // dropped; otherwise the old picture would remain in the settings beside the new text.
        settings.text = *values.text;
        settings.logo = nullptr;
        keptLogo.reset();
    } else if (values.settingsFile) {
        // Reached only without --logo and --text, so a logo path in the settings file is not even
        // read when one of them overrides it.
        if (std::optional<std::string> logo = logoInSettingsFile(*values.settingsFile))
            useLogo("--settings", *logo);
    }
    if (values.layout) {
        std::optional<WatermarkLayout> layout = named(layoutNames, *values.layout);
        if (!layout)
            refuse("--layout", "must be single or tiled");
        settings.layout = *layout;
    }
    if (values.angle)
        settings.angle = checkedNumber(values.angle, "--angle", -180, 180);
    if (values.scale)
        settings.scale = checkedNumber(values.scale, "--scale", 0.02, 0.18);
    if (values.opacity)
        settings.opacity = checkedNumber(values.opacity, "--opacity", 0, 1);
    if (values.spacing)
        settings.spacing = checkedNumber(values.spacing, "--spacing", 0.05, 0.6);
    if (values.x)
        settings.x = checkedNumber(values.x, "--x", 0, 1);
    if (values.y)
        settings.y = checkedNumber(values.y, "--y", 0, 1);
    if (values.color)
        applyColour(*values.color, settings);
    // The typed numbers and the colour have passed their own checks by now, which is why a record
    // that is still invalid is put down to the text.
    if (!settings.isValid())
        refuse("--text", "must hold something other than white space (valid UTF-8)");
    return settings;
}

// A typed name wins, then the preset's format, then `original`. A name that is not in the table is
// refused and does not fall back to the preset.
ImageFormat resolveFormat(const std::optional<std::string>& name, const Preset* preset) {
    if (!name)
        return preset ? preset->format : ImageFormat::original;
    if (std::optional<ImageFormat> format = named(formatNames, *name))
        return *format;
    refuse("--format", "must be one of " + shownNames(formatNames, ", "));
}

std::optional<CompressionMode> compressionNamed(const std::string& name) {
    return named(compressionNames, name);
}

// Starts from the preset's options and changes only what was typed. The order matters: --stretch
// looks at the resize settled before it, and --target and --relative look at the compression mode
// settled before them.
ImageExportOptions resolveImageOptions(const ExportOptionValues& values, const Preset* preset) {
    ImageExportOptions options = preset ? preset->imageOptions : ImageExportOptions();
    if (values.turns) {
        if (*values.turns < 0 || *values.turns > 3)
            refuse("--turns", "must be 0, 1, 2 or 3 (clockwise quarter turns)");
        // Replaces the preset's turns rather than adding to them: a preset with 1 and --turns 2
        // gives 2.
        options.quarterTurns = *values.turns;
    }
    if (values.resize) {
        int width = 0, height = 0;
        char separator = 0, rest = 0;
        // The fourth conversion is there to catch trailing characters. "1920x1080" fills three
        // values and passes, "1920x1080p" fills four and "1920x" only two, so both are refused.
        bool parsed = std::sscanf(values.resize->c_str(), "%d%c%d%c", &width, &separator, &height,
                                  &rest) == 3 &&
                      (separator == 'x' || separator == 'X');
        // The limit on the area bites well before the limits on the sides: 10000x10000 is exactly
        // 100000000 pixels and passes, 10001x10000 does not.
        if (!parsed || width < 1 || height < 1 || width > 30000 || height > 30000 ||
            std::int64_t{width} * height > 100'000'000)
            refuse("--resize", "must be WIDTHxHEIGHT, each 1 to 30000 pixels and at most "
                               "100000000 pixels in all, for example 1920x1080");
        options.resize = true;
        options.width = width;
        options.height = height;
    }
    if (values.stretch) {
        // The resize may come from the preset as well, so --stretch alone is accepted with a
        // preset that resizes.
        if (!options.resize)
            refuse("--stretch", "needs --resize");
        options.keepAspectRatio = false;
    }

    // --quality, --target and --relative choose their mode when --compression is not given.
    std::optional<CompressionMode> mode;
    // The first match decides. With --target and --relative together the mode becomes target, and
    // --relative is then refused further down because it does not fit that mode.
    if (values.compression) {
        mode = compressionNamed(*values.compression);
        if (!mode)
            refuse("--compression", "must be one of " + shownNames(compressionNames, ", "));
    } else if (values.target) {
        mode = CompressionMode::targetSize;
    } else if (values.relative) {
        mode = CompressionMode::relativeSize;
    } else if (values.quality && (options.compression == CompressionMode::highestQuality ||
                                  options.compression == CompressionMode::lossless)) {
        // Only a preset's mode can be one of these here; the quality asked for must show.
        mode = CompressionMode::quality;
    }
    if (mode)
        options.compression = *mode;

    // Stored whatever the mode is; only the branch above decides whether --quality also changes
    // the mode.
    if (values.quality)
        options.quality = checkedNumber(values.quality, "--quality", 0.05, 1);
    if (values.target) {
        if (options.compression != CompressionMode::targetSize)
            refuse("--target", "needs --compression target");
        auto size = parseByteSize(*values.target);
        // The amount is brought to bytes only for the range check. A text that did not parse
        // counts as 0 here, and the test below refuses it before `size` is read.
        double bytes = size ? size->first * multiplier(size->second) : 0;
        if (!size || bytes < 1 || bytes > 100.0 * 1048576)
            refuse("--target", "must be a size from 1 B to 100 MB with its unit, for example "
                               "500KB or 1.5MB");
        // Kept as typed, amount and unit apart: 1.5MB is stored as 1.5 with megabytes.
        options.targetSize = size->first;
        options.sizeUnit = size->second;
    } else if (options.compression == CompressionMode::targetSize && !preset) {
        // A preset brings its own target size.
        refuse("--compression", "target needs --target SIZE");
    }
    if (values.relative) {
        if (options.compression != CompressionMode::relativeSize)
            refuse("--relative", "needs --compression relative");
        // A percentage, not a fraction: 50 means half the size of the source.
        options.relativeSize = checkedNumber(values.relative, "--relative", 1, 100);
    }
    return options;
}

PDFCompressionMode resolvePdfMode(const std::optional<std::string>& name, const Preset* preset) {
    if (!name)
        return preset ? preset->pdf.compression : PDFCompressionMode::standard;
    if (std::optional<PDFCompressionMode> mode = named(pdfModeNames, *name))
        return *mode;
    refuse("--pdf", "must be standard or lossless");
}

// The order is the option, the settings file, the preset, then the saved preference. File and
// preset cannot meet here, because resolveSettings has run before and refuses the pair.
PDFWatermarkMode resolvePdfWatermark(const ExportOptionValues& values, const Preset* preset) {
    if (values.pdfWatermark) {
        std::optional<PDFWatermarkMode> mode = pdfWatermarkModeNamed(*values.pdfWatermark);
        if (!mode)
            refuse("--pdf-watermark", "must be annotation or page");
        return *mode;
    }
    if (values.settingsFile) {
        // A settings file without this member decides nothing, and the search goes on to the next
        // source.
        if (std::optional<PDFWatermarkMode> mode = pdfWatermarkInSettingsFile(*values.settingsFile))
            return *mode;
    }
    if (preset)
        return preset->pdf.watermark;
    return savedPDFWatermarkMode(PreferencesStore::standard());
}

} // namespace

namespace {

// The member `name` of the settings file `file`; null when the file holds no such member.
nlohmann::json settingsFileMember(const std::string& file, const char* name) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        refuse("--settings", file + ": " + std::generic_category().message(errno));
    // Parsing without exceptions yields a discarded value for broken JSON. That is not an object,
    // so it is treated like a file without the member.
    nlohmann::json content = nlohmann::json::parse(stream, nullptr, /*allow_exceptions=*/false);
    if (!content.is_object() || !content.contains(name))
        return nullptr;
    return content[name];
}

} // namespace

std::optional<std::string> logoInSettingsFile(const std::string& file) {
    const nlohmann::json member = settingsFileMember(file, "logo");
    if (member.is_null())
        return std::nullopt;
    // A member of the wrong type, or an empty one, is refused rather than ignored, so that a
    // mistake in the file does not silently drop the logo.
    if (!member.is_string() || member.get_ref<const std::string&>().empty())
        refuse("--settings", file + ": logo must be the path of a picture");
    // A relative path is taken from the settings file's folder, where the logo usually is.
    const std::filesystem::path logo(member.get<std::string>());
    // For the file sets/mark.json, the value "logo.png" becomes sets/logo.png, whatever the
    // working directory is; an absolute path is used unchanged.
    return (logo.is_absolute() ? logo : std::filesystem::path(file).parent_path() / logo).string();
}

std::shared_ptr<const WatermarkLogo> readLogoFor(const std::string& option,
                                                 const std::string& path) {
    return readLogoFileFor(option, path).picture;
}

// Tries `value` as the name of a saved preset first and as a file path second, so a saved preset
// wins over a file of the same name. It returns a usable preset or refuses.
Preset presetFor(const std::string& value) {
    std::optional<PresetEntry> entry;
    try {
        entry = PresetFolder::standard().find(value);
        std::error_code error;
        // With the error code, a path that cannot be examined counts as no such file instead of
        // throwing.
        if (!entry && std::filesystem::is_regular_file(value, error))
            entry = readPresetFile(value);
    } catch (const std::filesystem::filesystem_error& error) {
        refuse("--preset", error.path1().string() + ": " + error.code().message());
    }
    if (!entry)
        refuse("--preset", value + ": no preset of that name (see `quillary-cli presets`) and "
                                   "no such file");
    // A preset can be found and still be unreadable. This check must come before the return, which
    // reads `entry->preset` without testing it.
    if (entry->isDamaged())
        refuse("--preset", value + ": " + entry->damage->description(AppLanguage::current()));
    return std::move(*entry->preset);
}

// Goes the other way from resolveExportOptions: it packs a resolved request into a preset. The
// recipients are taken from the argument, not from `request.recipients`, so the caller decides
// which ones are stored.
Preset presetOf(const ExportRequest& request, std::string name,
                std::optional<std::vector<std::string>> recipients) {
    Preset preset;
    preset.name = std::move(name);
    preset.settings = request.settings;
    preset.logo = request.logo;
    preset.format = request.format;
    preset.imageOptions = request.imageOptions;
    preset.pdf.compression = request.pdfCompression;
    preset.pdf.watermark = request.pdfWatermark;
    preset.pdf.protection = request.pdfProtection;
    preset.recipients = std::move(recipients);
    return preset;
}

std::optional<PDFWatermarkMode> pdfWatermarkInSettingsFile(const std::string& file) {
    const nlohmann::json member = settingsFileMember(file, "pdfWatermark");
    if (member.is_null())
        return std::nullopt;
    std::optional<PDFWatermarkMode> mode =
        member.is_string() ? pdfWatermarkModeNamed(member.get_ref<const std::string&>())
                           : std::nullopt;
    // Reached only when the member is present, so a value of another type or an unknown name is an
    // error in the file and not a missing choice.
    if (!mode)
        refuse("--settings", file + ": pdfWatermark must be \"annotation\" or \"page\"");
    return mode;
}

// Only binds the options to `values`, which has to outlive the parsing. An option that is not
// typed leaves its field unset, which is how the resolving step knows to use the preset or a
// default. Ranges and names are checked there as well, so the texts here must be kept in line with
// those checks.
void addExportOptions(CLI::App& command, ExportOptionValues& values) {
    const char* watermark = "Watermark";
    command
        .add_option("--preset", values.preset,
                    "A preset by name (see the presets command) or a preset file: its "
                    "watermark, image and PDF options and recipients; the options below "
                    "override its members")
        ->type_name("PRESET")
        ->group(watermark);
    command
        .add_option("--settings", values.settingsFile,
                    "Watermark settings as JSON (see the settings command); the options "
                    "below override its fields")
        ->type_name("FILE")
        ->group(watermark);
    command
        .add_option("--text", values.text,
                    "Watermark text; \\n in a shell $'…' string "
                    "starts a new line")
        ->group(watermark);
    command
        .add_option("--logo", values.logo,
                    "A picture (SVG, PNG, JPEG or WebP) as the watermark in place of the text; "
                    "--scale is then its width ÷ shorter side, and --color does not apply")
        ->type_name("FILE")
        ->group(watermark);
    command.add_option("--layout", values.layout, "One watermark, or repeated over the whole page")
        ->type_name(shownNames(layoutNames, "|"))
        ->group(watermark);
    command.add_option("--angle", values.angle, "Degrees counter-clockwise, -180 to 180")
        ->group(watermark);
    command.add_option("--scale", values.scale, "Font size ÷ shorter side, 0.02 to 0.18")
        ->group(watermark);
    command.add_option("--opacity", values.opacity, "0 to 1")->group(watermark);
    command.add_option("--color", values.color, "Text colour, six hexadecimal digits")
        ->type_name("RRGGBB")
        ->group(watermark);
    command.add_option("--spacing", values.spacing, "Tiled gap ÷ shorter side, 0.05 to 0.6")
        ->group(watermark);
    command.add_option("--x", values.x, "Single: 0 left … 1 right")->group(watermark);
    command.add_option("--y", values.y, "Single: 0 bottom … 1 top")->group(watermark);

    const char* images = "Images";
    command
        .add_option("--format", values.format,
                    "Format of the copies of images; original keeps each source's")
        ->type_name(shownNames(formatNames, "|"))
        ->group(images);
    command.add_option("--turns", values.turns, "Clockwise quarter turns, 0 to 3")->group(images);
    command.add_option("--resize", values.resize, "Fit into this many pixels")
        ->type_name("WIDTHxHEIGHT")
        ->group(images);
    command.add_flag("--stretch", values.stretch, "With --resize: stretch to exactly that size")
        ->group(images);
    command
        .add_option("--compression", values.compression,
                    "How copies of images are compressed (default: highest quality)")
        ->type_name(shownNames(compressionNames, "|"))
        ->group(images);
    command.add_option("--quality", values.quality, "Lossy quality 0.05 to 1")->group(images);
    command.add_option("--target", values.target, "Largest file size, e.g. 500KB or 2MB")
        ->type_name("SIZE")
        ->group(images);
    command.add_option("--relative", values.relative, "Largest size in percent of the source")
        ->group(images);

    command
        .add_option("--pdf", values.pdf,
                    "How PDFs are saved; lossless also compresses them without loss")
        ->type_name(shownNames(pdfModeNames, "|"))
        ->group("PDFs");
    command
        .add_option("--pdf-watermark", values.pdfWatermark,
                    "annotation (a stamp annotation over each page) or page (drawn into the "
                    "page content); default: the saved choice")
        ->type_name("annotation|page")
        ->group("PDFs");
}

// Settles the settings first, because their step refuses --preset together with --settings and
// resolvePdfWatermark counts on that. The first mistake found ends the work with a UsageError.
ExportRequest resolveExportOptions(const ExportOptionValues& values) {
    std::optional<Preset> preset;
    if (values.preset)
        preset = presetFor(*values.preset);
    // Points into the local `preset`, so it must not be kept beyond this call; null means that no
    // preset was given.
    const Preset* base = preset ? &*preset : nullptr;
    ExportRequest request;
    // Also fills `request.logo` with the bytes of the logo, through the last argument.
    request.settings = resolveSettings(values, base, request.logo);
    request.format = resolveFormat(values.format, base);
    request.imageOptions = resolveImageOptions(values, base);
    request.pdfCompression = resolvePdfMode(values.pdf, base);
    request.pdfWatermark = resolvePdfWatermark(values, base);
    // These options have no typed counterpart among the values here, so without a preset both
    // members keep their defaults and the caller adds what its own options say.
    if (preset) {
        request.recipients = preset->recipients;
        request.pdfProtection = preset->pdf.protection;
    }
    return request;
}

// Reads an amount and its unit: " 1.5 mb" gives 1.5 and megabytes. The unit is required, so "500"
// yields nothing. The sign and the size are not judged here; the caller checks the range.
std::optional<std::pair<double, FileSizeUnit>> parseByteSize(std::string_view text) {
    // from_chars does not skip leading spaces by itself and would report an error on them.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    double amount = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), amount);
    // from_chars also reads words such as "inf" and "nan" as numbers, hence the test for a finite
    // amount.
    if (error != std::errc() || end == text.data() || !std::isfinite(amount))
        return std::nullopt;
    std::string unit(end, text.data() + text.size());
    std::erase(unit, ' ');
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes outside ASCII can have as plain char.
    for (char& character : unit)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    if (unit == "B")
        return std::pair{amount, FileSizeUnit::bytes};
    if (unit == "KB")
        return std::pair{amount, FileSizeUnit::kilobytes};
    if (unit == "MB")
        return std::pair{amount, FileSizeUnit::megabytes};
    return std::nullopt;
}

namespace {

// Reads the whole input at once, since the format is decided and the rows are split only
// afterwards. "-" means standard input, so a file of that name has to be given as ./- instead.
std::string readRecipientsFile(const std::string& file) {
    std::ostringstream content;
    if (file == "-") {
        content << std::cin.rdbuf();
        if (std::cin.bad())
            refuse("--recipients", "standard input cannot be read");
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            refuse("--recipients", file + ": " + std::generic_category().message(errno));
        content << stream.rdbuf();
        if (stream.bad())
            refuse("--recipients", file + ": cannot be read");
    }
    return content.str();
}

} // namespace

// Puts the typed names first and then those of the file, each in its own order. A name that
// already stands in the list is not added again: Ann typed, with Ann and Bob in the file, gives
// Ann and Bob.
std::vector<Recipient> resolveRecipientList(const std::vector<std::string>& names,
                                            const std::optional<std::string>& file) {
    // Checked before the names are normalised, so that the code after this loop only meets valid
    // UTF-8.
    for (const std::string& name : names)
        if (!isValidUtf8(name))
            refuse("--recipient", "must be UTF-8 text");
    std::vector<Recipient> recipients;
    for (std::string& name : normalisedRecipients(names))
        recipients.push_back({std::move(name), {}, {}, 0});
    if (!file)
        return recipients;
    const std::string content = readRecipientsFile(*file);
    const RecipientFileFormat format = recipientFileFormat(*file);
    const std::string shownName = *file == "-" ? std::string("standard input") : *file;
    std::vector<Recipient> read;
    try {
        read = readRecipients(content, format);
    } catch (const RecipientTableError& error) {
        // A plain list has no columns, so its only complaint is worded here; for a table the
        // error's own text tells what is wrong.
        if (format == RecipientFileFormat::lines)
            refuse("--recipients", shownName + ": must be UTF-8 text, one recipient per line");
        refuse("--recipients", shownName + ": " + error.what());
    }
    for (Recipient& recipient : read) {
        // Compares the names exactly as they stand, and the earlier entry stays untouched,
        // including its other members.
        const bool repeated =
            std::any_of(recipients.begin(), recipients.end(),
                        [&](const Recipient& earlier) { return earlier.name == recipient.name; });
        if (!repeated)
            recipients.push_back(std::move(recipient));
    }
    return recipients;
}

std::vector<std::string> resolveRecipients(const std::vector<std::string>& names,
                                           const std::optional<std::string>& file) {
    return recipientNames(resolveRecipientList(names, file));
}

} // namespace quillary::cli
