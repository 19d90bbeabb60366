/*
 * Checks, compares, hashes and converts watermark settings to and from JSON. The numberFields
 * table drives equality, both JSON directions and the hash, so these treat the same numbers in the
 * same order; isValid lists its ranges separately. The logo takes part in equality and the hash
 * but not in JSON, so a record with a logo does not come back equal. Reading checks only structure
 * and types, so a caller must ask isValid before drawing.
 */
#include "core/model/WatermarkSettings.h"

#include "core/language/AppLanguage.h"
#include "core/support/Hash.h"
#include "core/support/Unicode.h"

#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

constexpr std::string_view defaultTextKey = "仅供指定用途使用";

using OrderedJson = nlohmann::ordered_json;

// The nine number fields in declaration order, with their JSON member names.
struct NumberField {
    const char* name;
    double WatermarkSettings::*member;
};
// A new number field needs a row here, a larger array size and a range in isValid; once listed,
// fromJson requires it, so JSON saved without it is no longer read.
constexpr std::array<NumberField, 9> numberFields{{
    {"angle", &WatermarkSettings::angle},
    {"scale", &WatermarkSettings::scale},
    {"opacity", &WatermarkSettings::opacity},
    {"red", &WatermarkSettings::red},
    {"green", &WatermarkSettings::green},
    {"blue", &WatermarkSettings::blue},
    {"spacing", &WatermarkSettings::spacing},
    {"x", &WatermarkSettings::x},
    {"y", &WatermarkSettings::y},
}};

bool within(double value, double lowest, double highest) {
    // Comparisons with NaN are false, so NaN is never within a range; infinities fall
    // outside every finite range.
    return value >= lowest && value <= highest;
}

} // namespace

std::string_view rawValue(WatermarkLayout layout) {
    return layout == WatermarkLayout::single ? "单个" : "平铺";
}

std::optional<WatermarkLayout> watermarkLayoutFromRawValue(std::string_view raw) {
    for (WatermarkLayout layout : allWatermarkLayouts) {
        if (rawValue(layout) == raw)
            return layout;
    }
    return std::nullopt;
}

WatermarkSettings::WatermarkSettings() : text(AppLanguage::current().text(defaultTextKey)) {}

bool WatermarkSettings::isValid() const {
    // A logo excuses only the text checks; the numbers must be in range either way.
    return (logo != nullptr || (isValidUtf8(text) && !isBlank(text))) && within(angle, -180, 180) &&
           within(scale, 0.02, 0.18) && within(opacity, 0, 1) && within(red, 0, 1) &&
           within(green, 0, 1) && within(blue, 0, 1) && within(spacing, 0.05, 0.6) &&
           within(x, 0, 1) && within(y, 0, 1);
}

bool WatermarkSettings::operator==(const WatermarkSettings& other) const {
    if (layout != other.layout || logo != other.logo)
        return false;
    for (const NumberField& field : numberFields) {
        // Written as a negated == so that NaN counts as a difference: a record holding NaN is
        // unequal even to itself.
        if (!(this->*field.member == other.*field.member))
            return false;
    }
    // Identical bytes settle it without building the canonical forms.
    return text == other.text || canonicalForm(text) == canonicalForm(other.text);
}

std::optional<std::string> WatermarkSettings::toJson() const {
    OrderedJson object;
    object["text"] = text;
    object["layout"] = rawValue(layout);
    for (const NumberField& field : numberFields) {
        double value = this->*field.member;
        // The JSON library writes NaN and infinities as null, which fromJson would refuse as not a
        // number.
        if (!std::isfinite(value))
            return std::nullopt;
        object[field.name] = value;
    }
    try {
        return object.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text is not valid UTF-8
    }
}

std::optional<WatermarkSettings> WatermarkSettings::fromJson(std::string_view json) {
    // With exceptions off, malformed input gives a discarded value, which is not an object and so
    // fails the next test.
    nlohmann::json object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return std::nullopt;

    // The tag constructor skips the language lookup of the default text, which would be
    // overwritten at once.
    WatermarkSettings settings{NoDefaultText{}};
    auto text = object.find("text");
    if (text == object.end() || !text->is_string())
        return std::nullopt;
    settings.text = text->get<std::string>();

    auto layout = object.find("layout");
    if (layout == object.end() || !layout->is_string())
        return std::nullopt;
    std::optional<WatermarkLayout> decodedLayout =
        watermarkLayoutFromRawValue(layout->get_ref<const std::string&>());
    if (!decodedLayout)
        return std::nullopt;
    settings.layout = *decodedLayout;

    for (const NumberField& field : numberFields) {
        auto member = object.find(field.name);
        if (member == object.end() || !member->is_number())
            return std::nullopt;
        settings.*field.member = member->get<double>();
    }
    return settings;
}

} // namespace quillary

size_t std::hash<quillary::WatermarkSettings>::operator()(
    const quillary::WatermarkSettings& settings) const noexcept {
    // Hashes the same canonical form that operator== compares; hashing the raw bytes would
    // separate equal texts.
    size_t seed = std::hash<std::string>{}(quillary::canonicalForm(settings.text));
    quillary::hashCombine(seed, std::hash<std::string_view>{}(quillary::rawValue(settings.layout)));
    for (const auto& field : quillary::numberFields) {
        double value = settings.*field.member;
        // +0 and −0 are equal, so they must hash alike.
        if (value == 0)
            value = 0;
        quillary::hashCombine(seed, std::hash<uint64_t>{}(std::bit_cast<uint64_t>(value)));
    }
    // Hashes the pointer, as equality compares logos by identity, not by picture.
    quillary::hashCombine(seed, std::hash<const void*>{}(settings.logo.get()));
    return seed;
}
