#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillary {

class WatermarkLogo;

/// One copy placed by x and y, or copies repeated over the whole canvas.
enum class WatermarkLayout { single, tiled };

/// Every layout, in the order the settings panel lists them.
inline constexpr std::array<WatermarkLayout, 2> allWatermarkLayouts{WatermarkLayout::single,
                                                                    WatermarkLayout::tiled};

/// The raw value: "单个" or "平铺". It is what the JSON form holds and the label's
/// translation key.
std::string_view rawValue(WatermarkLayout layout);

/// The layout with the raw value `raw`; nothing for any other string.
std::optional<WatermarkLayout> watermarkLayoutFromRawValue(std::string_view raw);

/// The watermark: its text and how it is placed, sized and coloured. Every number is
/// relative (degrees, fractions of the canvas's shorter side, positions and colour
/// components from 0 to 1), so one record gives the same look on any canvas.
///
/// Any value is representable; isValid() tells whether it can be drawn.
struct WatermarkSettings {
    std::string text; ///< UTF-8; each newline character starts a line
    WatermarkLayout layout = WatermarkLayout::tiled;
    double angle = 30;     ///< degrees, counter-clockwise, −180…180
    double scale = 0.055;  ///< font size ÷ shorter canvas side, 0.02…0.18
    double opacity = 0.22; ///< 0…1
    double red = 0.18;     ///< sRGB, 0…1
    double green = 0.36;   ///< sRGB, 0…1
    double blue = 0.72;    ///< sRGB, 0…1
    double spacing = 0.18; ///< tiled: gap ÷ shorter canvas side, 0.05…0.6
    double x = 0.5;        ///< single: 0 left margin … 1 right margin
    double y = 0.5;        ///< single: 0 bottom margin … 1 top margin
    /// When set, the watermark is this picture in place of the text (which is kept, unused):
    /// `scale` is then the logo's width ÷ the shorter canvas side, and the colour does not
    /// apply. Not part of the JSON form; the default record has none.
    std::shared_ptr<const WatermarkLogo> logo;

    /// The default record. Its text is "仅供指定用途使用" looked up in the interface language
    /// saved in the user's preferences now; every other field has the default above.
    WatermarkSettings();

    /// True when the record can be drawn: the text is well-formed UTF-8 and not blank after
    /// trimming white space and line breaks (unless a logo is set); every number is finite
    /// and within its range (inclusive; −0 counts as 0).
    bool isValid() const;

    /// Equal when every field is: texts up to canonical equivalence, numbers numerically
    /// (+0 equals −0, NaN equals nothing), logos when they are the same object.
    bool operator==(const WatermarkSettings& other) const;

    /// The compact JSON object with the eleven members named as the fields; `layout` holds
    /// the raw value. Nothing when a number is not finite or the text is not valid UTF-8.
    std::optional<std::string> toJson() const;

    /// Reads the JSON form. Every member is required: a missing member, a member of the
    /// wrong type or an unknown layout gives nothing. Integers are accepted for numbers,
    /// other members are ignored, and values are not range-checked (use isValid()).
    static std::optional<WatermarkSettings> fromJson(std::string_view json);

private:
    struct NoDefaultText {};
    explicit WatermarkSettings(NoDefaultText) {}
};

} // namespace quillary

/// Consistent with operator==: canonically equivalent texts and ±0 hash alike.
template <> struct std::hash<quillary::WatermarkSettings> {
    size_t operator()(const quillary::WatermarkSettings& settings) const noexcept;
};
