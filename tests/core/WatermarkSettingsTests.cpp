/*
 * Checks the watermark settings value: its defaults, range checks, equality and hash, and its trip
 * through JSON. Most tests take a default-constructed value, change one thing and look at the
 * result, so they rely on the defaults being valid. The default text depends on the saved
 * language, which the first test changes and does not restore; the others therefore avoid relying
 * on its wording. Decoding and validation are separate steps: fromJson accepts a well-typed number
 * that isValid then rejects.
 */
#include "core/model/WatermarkSettings.h"
#include "localization/PreferencesStore.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace quillary {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// All other fields keep their defaults, so only the text can decide the validity, equality or
// encoding result a test sees.
WatermarkSettings withText(std::string text) {
    WatermarkSettings settings;
    settings.text = std::move(text);
    return settings;
}

// The language must be saved before each construction, because the text is chosen when the object
// is built. The already built English value is not what the second half looks at.
TEST(WatermarkSettings, DefaultsUseTheSavedLanguageForTheText) {
    PreferencesStore preferences = PreferencesStore::standard();
    ASSERT_TRUE(preferences.setString("appLanguage", "en"));
    WatermarkSettings english;
    EXPECT_EQ(english.text, "For designated use only");
    ASSERT_TRUE(preferences.setString("appLanguage", "zh-Hans"));
    WatermarkSettings chinese;
    EXPECT_EQ(chinese.text, "仅供指定用途使用");

    EXPECT_EQ(chinese.layout, WatermarkLayout::tiled);
    EXPECT_EQ(chinese.angle, 30);
    EXPECT_EQ(chinese.scale, 0.055);
    EXPECT_EQ(chinese.opacity, 0.22);
    EXPECT_EQ(chinese.red, 0.18);
    EXPECT_EQ(chinese.green, 0.36);
    EXPECT_EQ(chinese.blue, 0.72);
    EXPECT_EQ(chinese.spacing, 0.18);
    EXPECT_EQ(chinese.x, 0.5);
    EXPECT_EQ(chinese.y, 0.5);
    EXPECT_TRUE(chinese.isValid());
}

// Lookup goes by the stored raw value, not the enumerator's name, so "tiled" gives nullopt.
// Changing a raw value would make JSON already written with it unreadable.
TEST(WatermarkSettings, LayoutRawValues) {
    EXPECT_EQ(rawValue(WatermarkLayout::single), "单个");
    EXPECT_EQ(rawValue(WatermarkLayout::tiled), "平铺");
    EXPECT_EQ(watermarkLayoutFromRawValue("平铺"), WatermarkLayout::tiled);
    EXPECT_EQ(watermarkLayoutFromRawValue("单个"), WatermarkLayout::single);
    EXPECT_EQ(watermarkLayoutFromRawValue("tiled"), std::nullopt);
    EXPECT_EQ(watermarkLayoutFromRawValue(""), std::nullopt);
}

// Text is valid when it is well-formed UTF-8 and holds at least one character that is not white
// space. White space around or between other characters does no harm.
TEST(WatermarkSettings, ValidityOfTheText) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {" \t\n\r\v\f", false},
        {"\u00a0\u2003\u3000\u2028\u2029\u0085", false}, // separators of category Z, NEL
        {" a ", true},
        {"a\n\nb", true},
        {"\u200b", true}, // zero-width space is a format character, not white space
        {"仅供", true},
        {"\xe4\xbb", false}, // cut-off UTF-8
        {"ok\xff", false},   // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(withText(c.text).isValid(), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(withText(" a ").text, " a ") << "the text is never trimmed";
}

TEST(WatermarkSettings, ValidityOfTheNumbers) {
    struct Case {
        // A pointer to member lets each row name the field it changes, so one loop serves all of
        // them.
        double WatermarkSettings::*field;
        double value;
        bool valid;
    };
    using S = WatermarkSettings;
    // Both ends of each range are allowed: -180 to 180 for the angle, 0.02 to 0.18 for the scale,
    // 0.05 to 0.6 for the spacing, and 0 to 1 for the rest. Negative zero passes because it
    // compares equal to 0.
    const Case cases[] = {
        {&S::angle, 180, true},
        {&S::angle, -180, true},
        {&S::angle, 180.0001, false},
        {&S::angle, -180.0001, false},
        {&S::scale, 0.02, true},
        {&S::scale, 0.18, true},
        {&S::scale, 0.0199, false},
        {&S::scale, 0.1801, false},
        {&S::spacing, 0.05, true},
        {&S::spacing, 0.6, true},
        {&S::spacing, 0.0499, false},
        {&S::spacing, 0.6001, false},
        {&S::opacity, 0, true},
        {&S::opacity, -0.0, true},
        {&S::opacity, 1, true},
        {&S::red, -0.01, false},
        {&S::green, 1.01, false},
        {&S::blue, -0.01, false},
        {&S::x, 1.01, false},
        {&S::y, -0.01, false},
        {&S::x, 0, true},
        {&S::y, 1, true},
    };
    for (const Case& c : cases) {
        // A fresh value per row keeps an earlier bad number from deciding a later result.
        WatermarkSettings settings;
        settings.*c.field = c.value;
        EXPECT_EQ(settings.isValid(), c.valid) << c.value;
    }
    for (double WatermarkSettings::*field : {&S::angle, &S::scale, &S::opacity, &S::red, &S::green,
                                             &S::blue, &S::spacing, &S::x, &S::y}) {
        // NaN compares false with both limits, so a check that only rejects "below the minimum or
        // above the maximum" would let it through.
        for (double bad : {nan, infinity, -infinity}) {
            WatermarkSettings settings;
            settings.*field = bad;
            EXPECT_FALSE(settings.isValid()) << bad;
        }
    }
}

// Equal values must hash alike or unordered containers would lose them. Text compares by canonical
// equivalence, so the hash has to treat both spellings of é the same although their bytes differ.
TEST(WatermarkSettings, EqualityAndHashAgree) {
    std::hash<WatermarkSettings> hash;
    WatermarkSettings composed = withText("Caf\u00e9");    // é as one character
    WatermarkSettings decomposed = withText("Cafe\u0301"); // e + combining acute
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(hash(composed), hash(decomposed));

    // 0 and -0.0 compare equal but have different bit patterns, so hashing the raw bits would
    // break the agreement.
    WatermarkSettings positive, negative;
    positive.angle = 0;
    negative.angle = -0.0;
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(hash(positive), hash(negative));

    // A NaN field makes a value unequal even to itself.
    WatermarkSettings notANumber;
    notANumber.scale = nan;
    EXPECT_NE(notANumber, notANumber);

    WatermarkSettings other = positive;
    other.layout = WatermarkLayout::single;
    EXPECT_NE(positive, other);
    other = positive;
    other.y = 0.25;
    EXPECT_NE(positive, other);
    // Only equivalent spellings match; dropping the accent still makes a different text.
    EXPECT_NE(withText("Cafe"), composed);
}

TEST(WatermarkSettings, JsonRoundTripIsCompactAndExact) {
    // The line break and quotes in the text must be escaped, otherwise the search for a raw
    // newline below would find one.
    WatermarkSettings settings = withText("第一行\n\"second\" line ✓");
    settings.layout = WatermarkLayout::single;
    settings.angle = -45.5;
    settings.scale = 0.1;
    settings.opacity = 1;
    settings.red = 0.1 + 0.2; // not exactly representable in short decimal
    settings.x = 0;
    std::optional<std::string> json = settings.toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find('\n'), std::string::npos) << "compact";
    EXPECT_NE(json->find(R"("layout":"单个")"), std::string::npos) << *json;

    // Comparing whole sets of names catches an extra member as well as a missing one.
    nlohmann::json members = nlohmann::json::parse(*json);
    std::set<std::string> names;
    for (const auto& [name, value] : members.items())
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"text", "layout", "angle", "scale", "opacity", "red",
                                            "green", "blue", "spacing", "x", "y"}));

    std::optional<WatermarkSettings> decoded = WatermarkSettings::fromJson(*json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, settings);
    // The equality above would accept an equivalent spelling, so the text is also compared byte
    // for byte.
    EXPECT_EQ(decoded->text, settings.text);
    // The sum is 0.30000000000000004 as a double; writing it as 0.3 would read back as a different
    // number.
    EXPECT_EQ(decoded->red, 0.1 + 0.2);
}

// JSON has no notation for NaN or infinity, and a null in their place could not be decoded again.
// Encoding reports failure with an empty optional, also for text that is not UTF-8.
TEST(WatermarkSettings, NonFiniteNumbersCannotBeEncoded) {
    for (double bad : {nan, infinity, -infinity}) {
        WatermarkSettings settings;
        settings.spacing = bad;
        EXPECT_EQ(settings.toJson(), std::nullopt) << bad;
    }
    EXPECT_EQ(withText("bad \xff").toJson(), std::nullopt);
}

TEST(WatermarkSettings, DecodingRequiresEveryMemberOfTheRightType) {
    const std::string complete =
        R"({"text":"T","layout":"平铺","angle":30,"scale":0.055,"opacity":0.22,"red":0.18,)"
        R"("green":0.36,"blue":0.72,"spacing":0.18,"x":0.5,"y":0.5})";
    // Edits a copy of the complete JSON at the first match. The searched text must occur in it,
    // since replace throws when find returns npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string json = complete;
        json.replace(json.find(from), from.size(), to);
        return json;
    };
    struct Case {
        std::string json;
        bool readable;
    };
    const Case cases[] = {
        {complete, true},
        {replaced(R"(,"y":0.5)", ""), false},                  // a member missing
        {replaced(R"("平铺")", R"("tiled")"), false},          // not a raw value
        {replaced(R"("angle":30)", R"("angle":"30")"), false}, // number as a string
        {replaced(R"("text":"T")", R"("text":7)"), false},     // text as a number
        {replaced(R"("x":0.5)", R"("x":true)"), false},        // Boolean for a number
        {replaced(R"("x":0.5)", R"("x":null)"), false},
        {replaced(R"("y":0.5})", R"("y":0.5,"extra":[1]})"), true}, // other members ignored
        {replaced(R"("scale":0.055)", R"("scale":0.5)"), true},     // read, but not valid
        {"[]", false},
        {"", false},
        {complete.substr(0, complete.size() - 1), false}, // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatermarkSettings::fromJson(c.json).has_value(), c.readable) << c.json;

    // A scale of 0.5 is a proper number but above 0.18, so it decodes unchanged, neither clamped
    // nor refused. Callers have to ask isValid themselves.
    std::optional<WatermarkSettings> outOfRange =
        WatermarkSettings::fromJson(replaced(R"("scale":0.055)", R"("scale":0.5)"));
    ASSERT_TRUE(outOfRange);
    EXPECT_EQ(outOfRange->scale, 0.5);
    EXPECT_FALSE(outOfRange->isValid());

    std::optional<WatermarkSettings> integers = WatermarkSettings::fromJson(complete);
    ASSERT_TRUE(integers);
    // The angle is written as 30 without a decimal point, so integer notation must be accepted for
    // a double field.
    EXPECT_EQ(integers->angle, 30);
    EXPECT_EQ(integers->layout, WatermarkLayout::tiled);
    EXPECT_EQ(integers->text, "T");
}

} // namespace
} // namespace quillary
