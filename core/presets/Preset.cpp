/*
 * Converts a Preset to its JSON file form and back, and spells its output choices as command-line
 * options. The three jobs share one set of name tables, so a word written by one is the word read
 * or shown by the others. Reading goes from the root object down through Reader, which carries the
 * dotted path of its object so that a refusal can name the exact member. Refusals leave as
 * PresetDamage, through damaged() or thrown directly, and neither direction returns a partial
 * result. The watermark is read last because its logo has to be decoded.
 */
#include "core/presets/Preset.h"

#include "core/errors/Failure.h"
#include "core/errors/WatermarkError.h"
#include "core/language/TextLookup.h"
#include "core/model/Recipients.h"
#include "core/painting/WatermarkLogo.h"
#include "core/support/Base64.h"
#include "core/support/Unicode.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Written by presetToJson and compared by presetFromJson; a file without exactly this text under
// "format" is refused as not being a preset.
constexpr std::string_view formatMarker = "quillary-preset";

// The reasons a preset cannot be read or written. Their texts are translation keys.
constexpr std::string_view notJsonKey = "这个预设文件不是有效的 JSON。";
constexpr std::string_view notPresetKey = "这不是 Quillary 预设文件。";
// The placeholder receives the version as it stands in the file, or "?" when there is none.
constexpr std::string_view unknownVersionKey =
    "预设格式版本 %@ 无法读取，需要更新版本的 Quillary。";
// Also used for text that is not UTF-8 and for Base64 that does not decode: the member is there,
// but its content is unusable.
constexpr std::string_view badMemberKey = "预设缺少成员“%@”，或其类型不对。";
// Also used for an enumerated name that is not in its table and for a blank watermark text.
constexpr std::string_view outOfRangeKey = "预设的“%@”超出允许范围。";
constexpr std::string_view badNameKey =
    "预设名称须为 1 到 100 个字符，不能为空白，也不能包含控制字符。";

// Names of the enumerated members in the file form. They are the command line's names, so a
// preset reads like the options that make it.
template <typename Value> struct Named {
    std::string_view name;
    Value value;
};
constexpr Named<WatermarkLayout> layoutNames[] = {{"single", WatermarkLayout::single},
                                                  {"tiled", WatermarkLayout::tiled}};
constexpr Named<ImageFormat> formatNames[] = {{"original", ImageFormat::original},
                                              {"png", ImageFormat::png},
                                              {"jpeg", ImageFormat::jpeg},
                                              {"heic", ImageFormat::heic},
                                              {"tiff", ImageFormat::tiff},
                                              {"bmp", ImageFormat::bmp},
                                              {"gif", ImageFormat::gif}};
constexpr Named<CompressionMode> compressionNames[] = {{"highest", CompressionMode::highestQuality},
                                                       {"quality", CompressionMode::quality},
                                                       {"target", CompressionMode::targetSize},
                                                       {"relative", CompressionMode::relativeSize},
                                                       {"lossless", CompressionMode::lossless}};
// FileSizeUnit::automatic has no entry, so nameOf gives an empty name for it. presetToJson
// therefore refuses a preset with that unit before it writes anything.
constexpr Named<FileSizeUnit> unitNames[] = {
    {"B", FileSizeUnit::bytes}, {"KB", FileSizeUnit::kilobytes}, {"MB", FileSizeUnit::megabytes}};
constexpr Named<PDFCompressionMode> pdfCompressionNames[] = {
    {"standard", PDFCompressionMode::standard}, {"lossless", PDFCompressionMode::lossless}};
constexpr Named<PDFWatermarkMode> pdfWatermarkNames[] = {
    {"annotation", PDFWatermarkMode::annotation}, {"page", PDFWatermarkMode::page}};
constexpr Named<OpenPasswordSource> openPasswordNames[] = {
    {"none", OpenPasswordSource::none},
    {"shared", OpenPasswordSource::shared},
    {"recipients", OpenPasswordSource::recipients},
    {"generated", OpenPasswordSource::generated}};

// The table is taken by reference to the array, which lets the compiler deduce its length.
template <typename Value, std::size_t count>
std::string_view nameOf(const Named<Value> (&names)[count], Value value) {
    for (const auto& [name, named] : names) {
        if (named == value)
            return name;
    }
    // A value without an entry gives an empty view, not an error. Written to a file, that would be
    // a name Reader::named refuses, so a new enumerator needs its table entry as well.
    return {};
}

// The watermark's number fields with their ranges, as WatermarkSettings::isValid checks them.
struct NumberField {
    // The JSON key, used both for reading and for writing.
    const char* name;
    // A pointer to the member lets readWatermark and presetToJson each handle these fields in one
    // loop; a field added to the table is read, range-checked and written without further code.
    double WatermarkSettings::*member;
    // Both bounds are allowed values: an angle of -180 or 180 reads, 180.5 does not.
    double lowest, highest;
};
constexpr NumberField watermarkNumbers[] = {
    {"angle", &WatermarkSettings::angle, -180, 180},
    {"scale", &WatermarkSettings::scale, 0.02, 0.18},
    {"opacity", &WatermarkSettings::opacity, 0, 1},
    {"red", &WatermarkSettings::red, 0, 1},
    {"green", &WatermarkSettings::green, 0, 1},
    {"blue", &WatermarkSettings::blue, 0, 1},
    {"spacing", &WatermarkSettings::spacing, 0.05, 0.6},
    {"x", &WatermarkSettings::x, 0, 1},
    {"y", &WatermarkSettings::y, 0, 1},
};

// Throws the reason `key`. An empty argument counts as no argument, which suits the texts without
// a placeholder.
[[noreturn]] void damaged(std::string_view key, std::string argument = {}) {
    if (argument.empty())
        throw PresetDamage(std::string(key));
    throw PresetDamage(std::string(key), {std::move(argument)});
}

// One object of the file, with the dotted path of its members for the reasons.
class Reader {
public:
    // Keeps a reference and copies nothing, so the JSON value must outlive the Reader. In
    // presetFromJson the parsed file lives until the function returns.
    Reader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {}

    // The root has an empty path, so its members go by their bare names: "name" at the root, but
    // "permissions" under "pdf.protection" gives "pdf.protection.permissions".
    std::string path(std::string_view member) const {
        return path_.empty() ? std::string(member) : path_ + "." + std::string(member);
    }

    bool has(std::string_view member) const { return object_.contains(member); }

    // The lookup behind every typed getter. A missing member is damage; one that is present but
    // null is returned and then fails the caller's type check.
    const Json& value(std::string_view member) const {
        auto found = object_.find(member);
        if (found == object_.end())
            damaged(badMemberKey, path(member));
        return *found;
    }

    // The new Reader refers into the same JSON tree and extends the path by one step.
    Reader object(std::string_view member) const {
        const Json& found = value(member);
        if (!found.is_object())
            damaged(badMemberKey, path(member));
        return Reader(found, path(member));
    }

    std::string string(std::string_view member) const {
        const Json& found = value(member);
        if (!found.is_string())
            damaged(badMemberKey, path(member));
        std::string text = found.get<std::string>();
        if (!isValidUtf8(text))
            damaged(badMemberKey, path(member));
        return text;
    }

    bool boolean(std::string_view member) const {
        const Json& found = value(member);
        if (!found.is_boolean())
            damaged(badMemberKey, path(member));
        return found.get<bool>();
    }

    // Takes whole numbers as well as fractions, so 1 and 1.0 read alike. It checks the type only;
    // the overload with bounds checks the range.
    double number(std::string_view member) const {
        const Json& found = value(member);
        if (!found.is_number())
            damaged(badMemberKey, path(member));
        return found.get<double>();
    }

    double number(std::string_view member, double lowest, double highest) const {
        const double found = number(member);
        // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(found >= lowest && found <= highest))
            damaged(outOfRangeKey, path(member));
        return found;
    }

    // A number written with a fraction is refused even when it is whole: 2.0 is a wrong type here,
    // 2 is not.
    std::int64_t integer(std::string_view member, std::int64_t lowest, std::int64_t highest) const {
        const Json& found = value(member);
        if (!found.is_number_integer())
            damaged(badMemberKey, path(member));
        // A value above INT64_MAX does not fit the signed type and is replaced by highest + 1,
        // which the next check refuses: with a highest of 3, 18446744073709551615 becomes 4.
        // `highest` must therefore stay below INT64_MAX, or the addition would overflow.
        const std::int64_t number =
            found.is_number_unsigned() && found.get<std::uint64_t>() > INT64_MAX
                ? highest + 1
                : found.get<std::int64_t>();
        if (number < lowest || number > highest)
            damaged(outOfRangeKey, path(member));
        return number;
    }

    template <typename Value, std::size_t count>
    Value named(std::string_view member, const Named<Value> (&names)[count]) const {
        // The match is exact and case-sensitive: "png" is found, "PNG" is not.
        const std::string text = string(member);
        for (const auto& [name, value] : names) {
            if (name == text)
                return value;
        }
        // A string that is not in the table has the right type but no allowed value, hence out of
        // range and not a bad member.
        damaged(outOfRangeKey, path(member));
    }

private:
    const Json& object_;
    std::string path_;
};

// Fills `logo` only for a logo watermark whose picture decodes; otherwise the caller's value stays
// untouched.
WatermarkSettings readWatermark(const Reader& watermark, std::optional<PresetLogo>& logo) {
    WatermarkSettings settings;
    const std::string kind = watermark.string("kind");
    if (kind != "text" && kind != "logo")
        damaged(outOfRangeKey, watermark.path("kind"));
    // Read for both kinds, because a logo preset keeps the typed text. Only the text kind refuses
    // a blank one.
    settings.text = watermark.string("text");
    settings.layout = watermark.named("layout", layoutNames);
    for (const NumberField& field : watermarkNumbers)
        settings.*field.member = watermark.number(field.name, field.lowest, field.highest);
    if (kind == "text") {
        if (isBlank(settings.text))
            damaged(outOfRangeKey, watermark.path("text"));
        return settings;
    }
    const Reader picture = watermark.object("logo");
    PresetLogo kept;
    kept.fileName = picture.string("fileName");
    const Json& data = picture.value("data");
    if (!data.is_string())
        damaged(badMemberKey, picture.path("data"));
    // The Base64 of a logo at the size limit; anything longer is refused before decoding.
    const std::size_t longest = (logoByteLimit + 2) / 3 * 4;
    // The length is checked by reference, without copying the string. For a limit of 10 bytes the
    // formula gives (10 + 2) / 3 * 4 = 16, the padded Base64 length of 10 bytes.
    if (data.get_ref<const std::string&>().size() > longest)
        throw PresetDamage(std::string(messageKey(WatermarkError::logoTooLarge)));
    std::optional<std::string> bytes = decodeBase64(data.get_ref<const std::string&>());
    if (!bytes)
        damaged(badMemberKey, picture.path("data"));
    kept.bytes = std::move(*bytes);
    // Only a WatermarkException, meaning the picture was refused, becomes damage to the preset.
    // Other exceptions pass through, and readPresetFile relies on that to tell a bad logo from a
    // picture library that cannot be loaded.
    try {
        settings.logo = decodeWatermarkLogo(kept.bytes);
    } catch (const WatermarkException& error) {
        throw PresetDamage(std::string(messageKey(error.error())));
    }
    // Set only after decoding succeeded, so `logo` and settings.logo are filled together;
    // presetToJson refuses a preset that has one without the other.
    logo = std::move(kept);
    return settings;
}

// The format comes back through the reference because Preset holds it beside the image options,
// although the file keeps both under "images".
ImageExportOptions readImageOptions(const Reader& images, ImageFormat& format) {
    ImageExportOptions options;
    format = images.named("format", formatNames);
    options.quarterTurns = images.integer("quarterTurns", 0, 3);
    options.resize = images.boolean("resize");
    options.width = images.integer("width", 1, 30000);
    options.height = images.integer("height", 1, 30000);
    options.keepAspectRatio = images.boolean("keepAspectRatio");
    options.compression = images.named("compression", compressionNames);
    options.quality = images.number("quality", 0.05, 1);
    options.sizeUnit = images.named("sizeUnit", unitNames);
    // Both sizes are read without bounds, since their limits depend on the unit and on the
    // compression mode.
    options.targetSize = images.number("targetSize");
    options.relativeSize = images.number("relativeSize");
    // Sizes of the modes not chosen are kept as the window had them and checked only when
    // they are used, as ImageExportOptions::isValid does.
    const double targetBytes = options.targetSize * multiplier(options.sizeUnit);
    // The limit applies to the size in bytes after the unit is multiplied in: from 1 to 104857600
    // bytes, whichever unit the file uses.
    if (options.compression == CompressionMode::targetSize &&
        !(targetBytes >= 1 && targetBytes <= 100.0 * 1048576))
        damaged(outOfRangeKey, images.path("targetSize"));
    if (options.compression == CompressionMode::relativeSize &&
        !(options.relativeSize >= 1 && options.relativeSize <= 100))
        damaged(outOfRangeKey, images.path("relativeSize"));
    // Applies in every mode, even to a size that is not in use. If both are not finite, targetSize
    // is the one named.
    if (!std::isfinite(options.targetSize) || !std::isfinite(options.relativeSize))
        damaged(outOfRangeKey,
                images.path(std::isfinite(options.targetSize) ? "relativeSize" : "targetSize"));
    // Two sides that each passed their own range can still be too much together, so the reason
    // names both members.
    if (!options.isValid()) // the pixel count of a resize
        damaged(outOfRangeKey, images.path("width") + " × " + images.path("height"));
    return options;
}

// The PDF choices. Further ones are read and written here. Protection came with version 2;
// a version 1 file has none and reads as unprotected.
PresetPDFOptions readPDFOptions(const Reader& pdf, std::int64_t version) {
    PresetPDFOptions options;
    options.compression = pdf.named("compression", pdfCompressionNames);
    options.watermark = pdf.named("watermark", pdfWatermarkNames);
    // The file's own version decides, not the presence of the member: a "protection" in a version
    // 1 file is ignored, and a version 2 file without one is damaged.
    if (version >= 2) {
        const Reader protection = pdf.object("protection");
        options.protection.enabled = protection.boolean("enabled");
        options.protection.openPassword = protection.named("openPassword", openPasswordNames);
        std::optional<PDFPermissions> permissions =
            permissionsNamed(protection.string("permissions"));
        // Text that permissionsNamed cannot turn into permissions is refused, so a typing mistake
        // does not quietly fall back to the default permissions.
        if (!permissions)
            damaged(outOfRangeKey, protection.path("permissions"));
        options.protection.permissions = *permissions;
    }
    return options;
}

// The counterpart of readPDFOptions; a choice added to one needs the other.
OrderedJson writePDFOptions(const PresetPDFOptions& options) {
    OrderedJson pdf;
    pdf["compression"] = nameOf(pdfCompressionNames, options.compression);
    pdf["watermark"] = nameOf(pdfWatermarkNames, options.watermark);
    const PresetProtection& protection = options.protection;
    // Written even when protection is off, because the reader requires this object from version 2
    // on.
    pdf["protection"] = {{"enabled", protection.enabled},
                         {"openPassword", nameOf(openPasswordNames, protection.openPassword)},
                         {"permissions", permissionNames(protection.permissions)}};
    return pdf;
}

// The reasons name the list as a whole, not the position of the bad entry. Names go through
// normalisedRecipients here as they do on writing.
std::vector<std::string> readRecipients(const Json& list) {
    if (!list.is_array())
        damaged(badMemberKey, "recipients");
    std::vector<std::string> names;
    for (const Json& name : list) {
        if (!name.is_string() || !isValidUtf8(name.get_ref<const std::string&>()))
            damaged(badMemberKey, "recipients");
        names.push_back(name.get<std::string>());
    }
    return normalisedRecipients(names);
}

// Without a precision, std::to_chars gives the shortest text that reads back as the same double,
// with a point in every locale: 0.05 becomes "0.05" and 500.0 becomes "500". Such a text fits in
// the 32 characters.
std::string number(double value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Works on a copy, so the caller's settings keep their logo.
WatermarkSettings withoutLogo(WatermarkSettings settings) {
    settings.logo = nullptr;
    return settings;
}

} // namespace

// The base class is initialised first, so what() is built from the key and arguments before they
// are moved into the members. It holds the Chinese source text with its placeholders filled.
PresetDamage::PresetDamage(std::string key, std::vector<std::string> arguments)
    : std::runtime_error(substituteArguments(key, arguments)), key_(std::move(key)),
      arguments_(std::move(arguments)) {}

// Looks the text up at each call, so one PresetDamage can be shown in several languages.
std::string PresetDamage::description(const AppLanguage& language) const {
    return language.text(key_, arguments_);
}

// The decoded logo is taken out of both settings, and the stored PresetLogo, its file name and
// bytes, is compared in its place. The name is left out of the comparison.
bool Preset::sameSetUp(const Preset& other) const {
    return withoutLogo(settings) == withoutLogo(other.settings) && logo == other.logo &&
           format == other.format && imageOptions == other.imageOptions && pdf == other.pdf &&
           recipients == other.recipients;
}

bool isValidPresetName(std::string_view name) {
    // Comes first because the loop relies on well-formed UTF-8 when it looks for lead and
    // continuation bytes.
    if (!isValidUtf8(name) || isBlank(name))
        return false;
    std::size_t characters = 0;
    for (std::size_t index = 0; index < name.size(); ++index) {
        const auto byte = static_cast<unsigned char>(name[index]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        // C1 controls, U+0080…U+009F, are C2 80…C2 9F in UTF-8.
        if (byte == 0xC2 && index + 1 < name.size() &&
            static_cast<unsigned char>(name[index + 1]) < 0xA0)
            return false;
        // Continuation bytes have the form 10xxxxxx and are not counted, so each code point counts
        // once: "é" as C3 A9 is one character, while "e" with a combining accent is two.
        if ((byte & 0xC0) != 0x80)
            ++characters;
    }
    return characters <= presetNameLimit;
}

// The checks repeat what the reader demands, so that a preset it would refuse is not written.
// Those for the logo's file name and the recipients come while the object is built, but still
// before any text is returned.
std::string presetToJson(const Preset& preset) {
    if (!isValidPresetName(preset.name))
        damaged(badNameKey);
    // One without the other would write a wrong "kind" or lose the picture, since only the stored
    // bytes go into the file.
    if (preset.logo.has_value() != (preset.settings.logo != nullptr))
        damaged(badMemberKey, "watermark.logo");
    if (!preset.settings.isValid() || !isValidUtf8(preset.settings.text) ||
        (!preset.logo && isBlank(preset.settings.text)))
        damaged(outOfRangeKey, "watermark");
    // JSON has no infinity or NaN; nlohmann::json would write null, which the reader refuses as
    // not a number.
    if (!preset.imageOptions.isValid() || !std::isfinite(preset.imageOptions.targetSize) ||
        !std::isfinite(preset.imageOptions.relativeSize) ||
        preset.imageOptions.sizeUnit == FileSizeUnit::automatic)
        damaged(outOfRangeKey, "images");
    if (preset.logo && preset.logo->bytes.size() > logoByteLimit)
        throw PresetDamage(std::string(messageKey(WatermarkError::logoTooLarge)));

    // The ordered variant keeps members in the order they are added, which fixes their order in
    // the file.
    OrderedJson file;
    file["format"] = formatMarker;
    file["version"] = presetFormatVersion;
    file["name"] = preset.name;

    const WatermarkSettings& settings = preset.settings;
    OrderedJson watermark;
    watermark["kind"] = preset.logo ? "logo" : "text";
    watermark["text"] = settings.text;
    watermark["layout"] = nameOf(layoutNames, settings.layout);
    for (const NumberField& field : watermarkNumbers)
        watermark[field.name] = settings.*field.member;
    if (preset.logo) {
        // dump() throws its own exception type on text that is not UTF-8; checking first turns
        // that into a PresetDamage naming the member.
        if (!isValidUtf8(preset.logo->fileName))
            damaged(badMemberKey, "watermark.logo.fileName");
        watermark["logo"] = {{"fileName", preset.logo->fileName},
                             {"data", encodeBase64(preset.logo->bytes)}};
    }
    file["watermark"] = std::move(watermark);

    const ImageExportOptions& options = preset.imageOptions;
    file["images"] = {{"format", nameOf(formatNames, preset.format)},
                      {"quarterTurns", options.quarterTurns},
                      {"resize", options.resize},
                      {"width", options.width},
                      {"height", options.height},
                      {"keepAspectRatio", options.keepAspectRatio},
                      {"compression", nameOf(compressionNames, options.compression)},
                      {"quality", options.quality},
                      {"targetSize", options.targetSize},
                      {"sizeUnit", nameOf(unitNames, options.sizeUnit)},
                      {"relativeSize", options.relativeSize}};
    file["pdf"] = writePDFOptions(preset.pdf);
    // An absent list leaves the member out, while an empty one is still written: the first leaves
    // the recipients alone when the preset is applied, the second clears them.
    if (preset.recipients) {
        for (const std::string& name : *preset.recipients)
            if (!isValidUtf8(name))
                damaged(badMemberKey, "recipients");
        file["recipients"] = normalisedRecipients(*preset.recipients);
    }
    return file.dump(2) + "\n";
}

Preset presetFromJson(std::string_view json) {
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    const Json file = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (file.is_discarded())
        damaged(notJsonKey);
    // The order matters: `file` is const, and operator[] on a const object requires the key to
    // exist, so contains() has to come before it.
    if (!file.is_object() || !file.contains("format") || file["format"] != formatMarker)
        damaged(notPresetKey);
    // Either branch yields a temporary, and binding it to a const reference keeps it alive until
    // the function returns. A missing version becomes null and is refused next.
    const Json& version = file.contains("version") ? file["version"] : Json();
    // Only whole numbers from 1 to presetFormatVersion pass. A huge unsigned value such as
    // 18446744073709551615 converts to -1 and is refused as well.
    if (!version.is_number_integer() || version.get<std::int64_t>() < 1 ||
        version.get<std::int64_t>() > presetFormatVersion)
        damaged(unknownVersionKey, version.is_null() ? std::string("?") : version.dump());

    const Reader root(file, "");
    Preset preset;
    preset.name = root.string("name");
    if (!isValidPresetName(preset.name))
        damaged(badNameKey);
    preset.imageOptions = readImageOptions(root.object("images"), preset.format);
    preset.pdf = readPDFOptions(root.object("pdf"), version.get<std::int64_t>());
    // The member is optional; without it preset.recipients stays empty, which is not the same as
    // an empty list.
    if (root.has("recipients"))
        preset.recipients = readRecipients(file["recipients"]);
    // Last, so that a preset damaged elsewhere costs no decoding.
    preset.settings = readWatermark(root.object("watermark"), preset.logo);
    return preset;
}

std::string outputSummary(const Preset& preset) {
    const ImageExportOptions& options = preset.imageOptions;
    std::string summary;
    // Puts one space between parts and writes an option without a value on its own, as for
    // "--stretch".
    auto add = [&summary](std::string_view option, std::string_view value = {}) {
        if (!summary.empty())
            summary += ' ';
        summary += option;
        if (!value.empty())
            (summary += ' ') += value;
    };
    if (preset.format != ImageFormat::original)
        add("--format", nameOf(formatNames, preset.format));
    if (options.quarterTurns != 0)
        add("--turns", std::to_string(options.quarterTurns));
    // Width and height appear only when resizing is on, for example "--resize 2000x1000";
    // otherwise the stored sizes are left out.
    if (options.resize) {
        add("--resize", std::to_string(options.width) + "x" + std::to_string(options.height));
        if (!options.keepAspectRatio)
            add("--stretch");
    }
    add("--compression", nameOf(compressionNames, options.compression));
    switch (options.compression) {
    case CompressionMode::quality:
        add("--quality", number(options.quality));
        break;
    case CompressionMode::targetSize:
        add("--quality", number(options.quality));
        // Number and unit are joined without a space: 500 with kilobytes gives "500KB".
        add("--target",
            number(options.targetSize) + std::string(nameOf(unitNames, options.sizeUnit)));
        break;
    case CompressionMode::relativeSize:
        add("--relative", number(options.relativeSize));
        break;
    case CompressionMode::highestQuality:
    case CompressionMode::lossless:
        break;
    }
    add("--pdf", nameOf(pdfCompressionNames, preset.pdf.compression));
    add("--pdf-watermark", nameOf(pdfWatermarkNames, preset.pdf.watermark));
    const PresetProtection& protection = preset.pdf.protection;
    // With protection off, a stored password source and permissions are not shown, since they have
    // no effect on the copies.
    if (protection.enabled) {
        add("--protect");
        // FILE is a literal placeholder, because a preset holds no password and no path to one.
        // The source `none` prints nothing.
        if (protection.openPassword == OpenPasswordSource::shared)
            add("--open-password-file", "FILE");
        else if (protection.openPassword != OpenPasswordSource::none)
            add("--open-password", nameOf(openPasswordNames, protection.openPassword));
        // Shown only when they differ from a default-constructed PDFPermissions.
        if (protection.permissions != PDFPermissions())
            add("--allow", permissionNames(protection.permissions));
    }
    return summary;
}

} // namespace quillary
