#include "core/image/ColourProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillary {
namespace {

// Reads the big-endian fields of an ICC profile; every read is checked against its end.
class ProfileReader {
public:
    explicit ProfileReader(std::string_view bytes) : bytes_(bytes) {}

    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::uint32_t u32(std::size_t offset) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
        return value;
    }
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[offset]) << 8 |
                                          static_cast<unsigned char>(bytes_[offset + 1]));
    }
    double s15Fixed16(std::size_t offset) const {
        return static_cast<std::int32_t>(u32(offset)) / 65536.0;
    }
    std::string_view text(std::size_t offset, std::size_t size) const {
        return bytes_.substr(offset, size);
    }

    // The body of the tag `signature`, when the tag table names one that lies in the profile.
    std::optional<std::string_view> tag(std::string_view signature) const {
        if (!has(128, 4))
            return std::nullopt;
        const std::uint64_t count = u32(128);
        if (!has(132, count * 12))
            return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t entry = 132 + static_cast<std::size_t>(i) * 12;
            if (text(entry, 4) != signature)
                continue;
            const std::uint32_t offset = u32(entry + 4);
            const std::uint32_t size = u32(entry + 8);
            if (!has(offset, size))
                return std::nullopt;
            return bytes_.substr(offset, size);
        }
        return std::nullopt;
    }

private:
    std::string_view bytes_;
};

// sRGB's colorants adapted to the D50 profile connection space, as ICC profiles hold them.
constexpr std::array<std::array<double, 3>, 3> srgbColorants{{
    {0.4361, 0.2225, 0.0139}, // rXYZ
    {0.3851, 0.7169, 0.0971}, // gXYZ
    {0.1431, 0.0606, 0.7141}, // bXYZ
}};

// Published sRGB profiles differ from these by a few ten-thousandths; other RGB spaces by
// hundredths at least.
constexpr double colorantTolerance = 0.002;

// Half a step of an 8-bit sample: curves closer than this give the same 8-bit pixels.
constexpr double curveTolerance = 0.5 / 255.0;

double srgbCurve(double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

bool colorantIsSrgb(const ProfileReader& profile, std::string_view signature,
                    const std::array<double, 3>& expected) {
    std::optional<std::string_view> tag = profile.tag(signature);
    if (!tag || tag->size() < 20 || tag->substr(0, 4) != "XYZ ")
        return false;
    ProfileReader body(*tag);
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(body.s15Fixed16(8 + 4 * i) - expected[i]) > colorantTolerance)
            return false;
    return true;
}

// A tone curve ('curv' or 'para'), sampled at `x` in 0…1.
class ToneCurve {
public:
    static std::optional<ToneCurve> read(std::string_view tag) {
        ProfileReader body(tag);
        ToneCurve curve;
        if (body.has(0, 12) && tag.substr(0, 4) == "curv") {
            const std::uint64_t count = body.u32(8);
            if (!body.has(12, count * 2))
                return std::nullopt;
            if (count == 1) {
                curve.kind_ = 0;
                curve.parameters_ = {body.u16(12) / 256.0};
                return curve;
            }
            for (std::uint64_t i = 0; i < count; ++i)
                curve.table_.push_back(body.u16(12 + static_cast<std::size_t>(i) * 2) / 65535.0);
            return curve; // an empty table is the identity
        }
        if (body.has(0, 12) && tag.substr(0, 4) == "para") {
            static constexpr std::array<std::size_t, 5> parameterCount{1, 3, 4, 5, 7};
            curve.kind_ = body.u16(8);
            if (curve.kind_ < 0 || curve.kind_ >= static_cast<int>(parameterCount.size()))
                return std::nullopt;
            const std::size_t count = parameterCount[static_cast<std::size_t>(curve.kind_)];
            if (!body.has(12, count * 4))
                return std::nullopt;
            for (std::size_t i = 0; i < count; ++i)
                curve.parameters_.push_back(body.s15Fixed16(12 + 4 * i));
            curve.parameters_.resize(7, 0.0);
            return curve;
        }
        return std::nullopt;
    }

    double operator()(double x) const {
        if (kind_ < 0) {
            if (table_.empty())
                return x;
            if (table_.size() == 1)
                return table_[0];
            const double position = x * static_cast<double>(table_.size() - 1);
            const std::size_t below =
                std::min(static_cast<std::size_t>(position), table_.size() - 2);
            const double fraction = position - static_cast<double>(below);
            return table_[below] * (1 - fraction) + table_[below + 1] * fraction;
        }
        const double g = parameters_[0], a = parameters_[1], b = parameters_[2], c = parameters_[3],
                     d = parameters_[4], e = parameters_[5], f = parameters_[6];
        auto power = [&](double base) { return std::pow(std::max(base, 0.0), g); };
        switch (kind_) {
        case 0:
            return std::pow(x, g);
        case 1:
            return a * x + b >= 0 ? power(a * x + b) : 0;
        case 2:
            return a * x + b >= 0 ? power(a * x + b) + c : c;
        case 3:
            return x >= d ? power(a * x + b) : c * x;
        default:
            return x >= d ? power(a * x + b) + e : c * x + f;
        }
    }

private:
    int kind_ = -1; // a 'para' function type, or -1 for a 'curv' table
    std::vector<double> parameters_;
    std::vector<double> table_;
};

bool toneCurveIsSrgb(const ProfileReader& profile, std::string_view signature) {
    std::optional<std::string_view> tag = profile.tag(signature);
    if (!tag)
        return false;
    std::optional<ToneCurve> curve = ToneCurve::read(*tag);
    if (!curve)
        return false;
    for (int step = 0; step <= 255; ++step) {
        const double x = step / 255.0;
        if (!(std::abs((*curve)(x)-srgbCurve(x)) <= curveTolerance))
            return false;
    }
    return true;
}

// Whether libvips can convert `picture` with a profile whose header names `space`: RGB
// profiles for RGB pixels, greyscale ones for greyscale pixels. libvips' own check passes a
// greyscale profile on RGB pixels, and the conversion then gives grey pixels with the green
// and blue samples added as extra bands. CMYK has its own conversion; other spaces (Lab, XYZ,
// multiband) are not what picture loaders give.
bool matches(const vips::VImage& picture, std::string_view space) {
    switch (picture.interpretation()) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
        return space == "RGB " && picture.bands() >= 3;
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
        return space == "GRAY";
    default:
        return false;
    }
}

vips::VImage withoutProfile(const vips::VImage& picture) {
    vips::VImage copy = picture.copy();
    copy.remove(VIPS_META_ICC_NAME);
    return copy;
}

} // namespace

bool describesSrgb(std::string_view bytes) {
    ProfileReader profile(bytes);
    if (!profile.has(0, 132) || profile.text(16, 4) != "RGB " || profile.text(36, 4) != "acsp")
        return false;
    static constexpr std::array<std::string_view, 3> colorants{"rXYZ", "gXYZ", "bXYZ"};
    static constexpr std::array<std::string_view, 3> curves{"rTRC", "gTRC", "bTRC"};
    for (std::size_t i = 0; i < 3; ++i)
        if (!colorantIsSrgb(profile, colorants[i], srgbColorants[i]) ||
            !toneCurveIsSrgb(profile, curves[i]))
            return false;
    return true;
}

vips::VImage withProfileApplied(const vips::VImage& picture) {
    if (picture.get_typeof(VIPS_META_ICC_NAME) == 0 || picture.coding() != VIPS_CODING_NONE ||
        picture.interpretation() == VIPS_INTERPRETATION_CMYK)
        return picture;
    std::size_t size = 0;
    const void* data = picture.get_blob(VIPS_META_ICC_NAME, &size);
    const std::string_view profile(static_cast<const char*>(data), size);
    if (profile.size() < 20 || !matches(picture, profile.substr(16, 4)) || describesSrgb(profile) ||
        !vips_icc_present() || !vips_icc_is_compatible_profile(picture.get_image(), data, size))
        return withoutProfile(picture);
    // 16-bit pictures stay 16-bit: an 8-bit result would clip their alpha band, which libvips
    // carries over unscaled.
    const bool wide = picture.format() == VIPS_FORMAT_USHORT;
    try {
        return withoutProfile(
            picture.icc_transform("srgb", vips::VImage::option()
                                              ->set("embedded", true)
                                              ->set("intent", VIPS_INTENT_RELATIVE)
                                              ->set("depth", wide ? 16 : 8)));
    } catch (const vips::VError&) {
        // A profile lcms opened but cannot build a transform from: the pixels as they are.
        vips_error_clear();
        return withoutProfile(picture);
    }
}

} // namespace quillary
