/*
 * Pins down the rules of the image export options and the text shown for file sizes. The options
 * tests start from default options, change a few fields and check validity, byte limit, effective
 * quality, output size or unit conversion. The formatting tests compare exact strings, either for
 * a locale passed in or for the language saved in the standard preferences store. That store is
 * shared, so those tests set the language before formatting and leave it at English when they
 * finish.
 */
#include "core/errors/Failure.h"
#include "core/image/ImageExportOptions.h"
#include "core/language/AppLanguage.h"
#include "localization/PreferencesStore.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace quillary {
namespace {

// Starts from fresh defaults on each call, so a case states only what differs and cannot affect
// another. The callback runs before the return, which lets callers capture their locals by
// reference.
ImageExportOptions with(const std::function<void(ImageExportOptions&)>& change) {
    ImageExportOptions options;
    change(options);
    return options;
}

// True only for the invalid options error. A normal return or another WatermarkException code
// gives false, and an exception of another type passes through to the test.
bool failsWithInvalidOptions(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const WatermarkException& failure) {
        return failure.error() == WatermarkError::invalidImageOptions;
    }
    return false;
}

TEST(ImageExportOptions, ValidityFollowsTheLimits) {
    using O = ImageExportOptions;
    // Most cases sit on or just beyond a limit, so loosening a bound by a small step shows up
    // here. NaN needs its own case because both "below 0.05" and "above 1" are false for it.
    const std::vector<std::tuple<std::string, ImageExportOptions, bool>> cases{
        {"defaults", O{}, true},
        {"quality 0.05", with([](O& o) { o.quality = 0.05; }), true},
        {"quality 1", with([](O& o) { o.quality = 1; }), true},
        {"quality 0.049", with([](O& o) { o.quality = 0.049; }), false},
        {"quality 1.01 lossless", with([](O& o) {
             // Lossless encodes at 1.0 whatever is stored here, yet a stored quality out of range
             // still makes the options invalid.
             o.quality = 1.01;
             o.compression = CompressionMode::lossless;
         }),
         false},
        {"quality 0.049 highest", with([](O& o) {
             o.quality = 0.049;
             o.compression = CompressionMode::highestQuality;
         }),
         false},
        {"quality NaN", with([](O& o) { o.quality = std::nan(""); }), false},
        {"turns -1", with([](O& o) { o.quarterTurns = -1; }), false},
        {"turns 4", with([](O& o) { o.quarterTurns = 4; }), false},
        {"30000 x 3333", with([](O& o) {
             o.resize = true;
             o.width = 30000;
             // Both sides count together: 30000 × 3333 is 99,990,000 pixels and allowed, while one
             // more row makes 100,020,000 and is not.
             o.height = 3333;
         }),
         true},
        {"30000 x 3334", with([](O& o) {
             o.resize = true;
             o.width = 30000;
             o.height = 3334;
         }),
         false},
        {"width 0", with([](O& o) {
             o.resize = true;
             o.width = 0;
         }),
         false},
        {"ignored without resize", with([](O& o) {
             // Width and height are checked only when resizing is on, so leftover values do no
             // harm.
             o.width = 0;
             o.height = 40000;
         }),
         true},
        {"target automatic", with([](O& o) {
             // Automatic serves for display only; a target needs a fixed unit to become a number
             // of bytes.
             o.compression = CompressionMode::targetSize;
             o.sizeUnit = FileSizeUnit::automatic;
         }),
         false},
        {"target 100 MB", with([](O& o) {
             o.compression = CompressionMode::targetSize;
             o.targetSize = 100;
             o.sizeUnit = FileSizeUnit::megabytes;
         }),
         true},
        {"target above 100 MB", with([](O& o) {
             o.compression = CompressionMode::targetSize;
             o.targetSize = 100.001;
             o.sizeUnit = FileSizeUnit::megabytes;
         }),
         false},
        {"target 0.001 KB", with([](O& o) {
             o.compression = CompressionMode::targetSize;
             // The unit stays at its default, kilobytes, so this is 1.024 bytes and still reaches
             // one whole byte. Half a byte, in the next case, does not.
             o.targetSize = 0.001;
         }),
         true},
        {"target 0.5 B", with([](O& o) {
             o.compression = CompressionMode::targetSize;
             o.targetSize = 0.5;
             o.sizeUnit = FileSizeUnit::bytes;
         }),
         false},
        {"relative 0.5", with([](O& o) {
             o.compression = CompressionMode::relativeSize;
             o.relativeSize = 0.5;
         }),
         false},
        {"relative 100", with([](O& o) {
             o.compression = CompressionMode::relativeSize;
             o.relativeSize = 100;
         }),
         true},
    };
    for (const auto& [name, options, valid] : cases)
        EXPECT_EQ(options.isValid(), valid) << name;
}

TEST(ImageExportOptions, ByteLimitsAndEffectiveQuality) {
    using O = ImageExportOptions;
    // The default mode has no limit, which is reported as nullopt and not as 0.
    EXPECT_EQ(O{}.byteLimit(1000), std::nullopt);
    EXPECT_DOUBLE_EQ(O{}.effectiveQuality(), 0.9);
    EXPECT_DOUBLE_EQ(
        with([](O& o) { o.compression = CompressionMode::lossless; }).effectiveQuality(), 1.0);
    EXPECT_DOUBLE_EQ(with([](O& o) {
                         o.compression = CompressionMode::targetSize;
                         // A target size leaves the chosen quality in force, unlike lossless,
                         // which raises it to 1.0.
                         o.quality = 0.7;
                     }).effectiveQuality(),
                     0.7);
    auto target = [](double size, FileSizeUnit unit) {
        return with([&](O& o) {
            o.compression = CompressionMode::targetSize;
            o.targetSize = size;
            o.sizeUnit = unit;
        });
    };
    auto relative = [](double percent) {
        return with([&](O& o) {
            o.compression = CompressionMode::relativeSize;
            o.relativeSize = percent;
        });
    };
    // A kilobyte is 1024 bytes, so 500 KB gives 512000. An absolute target does not need the
    // source size, hence the 0.
    EXPECT_EQ(target(500, FileSizeUnit::kilobytes).byteLimit(0), 512000);
    // 0.001 × 1024 is 1.024, and the fraction is dropped.
    EXPECT_EQ(target(0.001, FileSizeUnit::kilobytes).byteLimit(0), 1);
    EXPECT_EQ(relative(50).byteLimit(1000), 500);
    // One percent of 50 bytes is half a byte, and a limit below one byte is an error, as is a
    // percentage of an empty source.
    EXPECT_TRUE(failsWithInvalidOptions([&] { relative(1).byteLimit(50); }));
    EXPECT_TRUE(failsWithInvalidOptions([&] { relative(50).byteLimit(0); }));
    EXPECT_TRUE(
        failsWithInvalidOptions([&] { target(500, FileSizeUnit::automatic).byteLimit(0); }));
}

TEST(ImageExportOptions, OutputSizes) {
    using O = ImageExportOptions;
    auto box = [](std::int64_t w, std::int64_t h, std::int64_t turns = 0, bool keep = true) {
        return with([&](O& o) {
            o.resize = true;
            o.width = w;
            o.height = h;
            o.quarterTurns = turns;
            o.keepAspectRatio = keep;
        });
    };
    // Turns are applied before fitting: 4000 × 3000 turned once is 3000 × 4000, and the smaller
    // factor, 1080 ÷ 4000 = 0.27, gives 810 × 1080. Small pictures are enlarged to fill the box.
    // Halves round up, so 2 × 1 in a 3 × 3 box becomes 3 × 1.5 and then 3 × 2. A side never drops
    // below 1: 10000 × 10 in 100 × 100 would be 0.1 high. Without the fixed ratio the box is taken
    // as it is.
    const std::vector<std::tuple<ImageExportOptions, Size, Size>> cases{
        {O{}, {4000, 3000}, {4000, 3000}},
        {with([](O& o) { o.quarterTurns = 1; }), {4000, 3000}, {3000, 4000}},
        {box(1920, 1080), {4000, 3000}, {1440, 1080}},
        {box(1920, 1080, 1), {4000, 3000}, {810, 1080}},
        {box(1920, 1080), {100, 50}, {1920, 960}},
        {box(3, 3), {2, 1}, {3, 2}},
        {box(100, 100), {10000, 10}, {100, 1}},
        {box(1000, 1000, 0, false), {4000, 3000}, {1000, 1000}},
    };
    for (const auto& [options, source, expected] : cases)
        EXPECT_EQ(options.outputSize(source), expected) << source.width << "x" << source.height;
    // 40000 × 100 is only four million pixels, so it is the long side that is refused here.
    EXPECT_TRUE(failsWithInvalidOptions([] { O{}.outputSize({40000, 100}); }));
    EXPECT_TRUE(failsWithInvalidOptions([] { O{}.outputSize({0, 100}); }));
    EXPECT_TRUE(failsWithInvalidOptions([] { O{}.outputSize({std::nan(""), 100}); }));
}

TEST(ImageExportOptions, ChangingTheUnitKeepsTheByteAmount) {
    ImageExportOptions options;
    options.changeSizeUnit(FileSizeUnit::megabytes);
    EXPECT_EQ(options.sizeUnit, FileSizeUnit::megabytes);
    // The default 500 KB divided by 1024. Both values are exact in binary, so converting back
    // returns 500 without drift.
    EXPECT_DOUBLE_EQ(options.targetSize, 0.48828125);
    // Switching to automatic is ignored: the unit stays at megabytes, and the amount survives for
    // the next conversion.
    options.changeSizeUnit(FileSizeUnit::automatic);
    EXPECT_EQ(options.sizeUnit, FileSizeUnit::megabytes);
    options.changeSizeUnit(FileSizeUnit::kilobytes);
    EXPECT_DOUBLE_EQ(options.targetSize, 500);
}

TEST(FileSizeUnit, FormatsInTheSavedLanguage) {
    // Automatic picks the unit from the byte count before rounding, so 1048575 bytes, one short of
    // a megabyte, shows as 1,024 KB. The sign plays no part in the choice. A fixed unit is kept
    // however small the result: 500 ÷ 1048576 is shown as 0.000477.
    const std::vector<std::tuple<FileSizeUnit, std::int64_t, std::string>> english{
        {FileSizeUnit::automatic, 0, "0 B"},
        {FileSizeUnit::automatic, 1023, "1,023 B"},
        {FileSizeUnit::automatic, 1024, "1 KB"},
        {FileSizeUnit::automatic, 1536, "1.5 KB"},
        {FileSizeUnit::automatic, 1048575, "1,024 KB"},
        {FileSizeUnit::automatic, 1048576, "1 MB"},
        {FileSizeUnit::automatic, -2048, "-2 KB"},
        {FileSizeUnit::megabytes, 500, "0.000477 MB"},
        {FileSizeUnit::bytes, 1536, "1,536 B"},
    };
    PreferencesStore standard = PreferencesStore::standard();
    // Simplified Chinese writes numbers as English does; both are read at each call.
    for (const char* language : {"en", "zh-Hans"}) {
        ASSERT_TRUE(standard.setString("appLanguage", language));
        for (const auto& [unit, bytes, text] : english)
            EXPECT_EQ(format(unit, bytes), text) << language << " " << bytes;
    }
    // Later tests in the same process read this setting too, so it must not stay at the last
    // language tried.
    ASSERT_TRUE(standard.setString("appLanguage", "en"));
}

// Each interface language writes numbers as its locale does, Arabic with its own digits.
TEST(FileSizeUnit, FollowsEachLanguagesLocale) {
    struct Case {
        const char* language;
        FileSizeUnit unit;
        std::int64_t bytes;
        std::string text;
    };
    // The escapes make separators visible that look like plain spaces: U+202F in French, U+00A0 in
    // Russian and Polish. Arabic also has its own decimal (U+066B) and thousands (U+066C) signs.
    // The unit letters stay the same throughout.
    const std::vector<Case> cases{
        {"de", FileSizeUnit::automatic, 1536, "1,5 KB"},
        {"de", FileSizeUnit::automatic, 1048575, "1.024 KB"},
        {"fr", FileSizeUnit::bytes, 1536, "1\u202f536 B"},
        {"zh-Hant", FileSizeUnit::automatic, 1048575, "1,024 KB"},
        {"pt-BR", FileSizeUnit::automatic, 1536, "1,5 KB"},
        {"pt-BR", FileSizeUnit::bytes, 1536, "1.536 B"},
        {"ru", FileSizeUnit::automatic, 1048575, "1\u00a0024 KB"},
        {"pl", FileSizeUnit::automatic, 1048575, "1024 KB"}, // no separator in four digits
        {"pl", FileSizeUnit::bytes, 12345, "12\u00a0345 B"},
        {"tr", FileSizeUnit::megabytes, 1572864, "1,5 MB"},
        {"ar", FileSizeUnit::automatic, 1536, "\u0661\u066b\u0665 KB"},
        {"ar", FileSizeUnit::automatic, 1048575, "\u0661\u066c\u0660\u0662\u0664 KB"},
        {"he", FileSizeUnit::automatic, 1536, "1.5 KB"},
    };
    for (const Case& c : cases) {
        // Passing the locale bypasses the saved language, so this loop does not touch the
        // preferences.
        const AppLanguage language{c.language, "", std::nullopt};
        EXPECT_EQ(format(c.unit, c.bytes, language.locale()), c.text) << c.language;
    }

    // The saved language decides when no locale is given.
    PreferencesStore standard = PreferencesStore::standard();
    // Two languages in a row show that a change takes effect at the next call, with nothing kept
    // from the first.
    ASSERT_TRUE(standard.setString("appLanguage", "ar"));
    EXPECT_EQ(format(FileSizeUnit::automatic, 1536), "\u0661\u066b\u0665 KB");
    ASSERT_TRUE(standard.setString("appLanguage", "de"));
    EXPECT_EQ(format(FileSizeUnit::automatic, 1536), "1,5 KB");
    ASSERT_TRUE(standard.setString("appLanguage", "en"));
}

} // namespace
} // namespace quillary
