/*
 * Checks how a list of command-line words becomes an ExportRequest: the values reach their fields,
 * unusable ones are refused by option name, and a preset supplies the base that explicit options
 * override. The tests that need a request go through one helper, which registers the options,
 * parses the words and resolves the result. The preset test also writes into the standard preset
 * folder, so it saves its presets before parsing and removes them at the end. Byte sizes are
 * checked directly on their own parser.
 */
#include "cli/ExportOptions.h"
#include "core/painting/WatermarkLogo.h"
#include "core/presets/PresetFolder.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quillary::cli {
namespace {

// Runs the words through the steps in the order they depend on: the options are bound to `values`,
// parsing fills it, and resolving turns it into a request. CLI11 takes a vector of arguments last
// word first, hence the reversed copy; in natural order "--angle 12" would be read as "12
// --angle". The list holds no program name. Exceptions pass through to the caller.
ExportRequest parse(const std::vector<std::string>& arguments) {
    CLI::App app;
    ExportOptionValues values;
    addExportOptions(app, values);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
    return resolveExportOptions(values);
}

TEST(ExportOptions, DefaultsAreTheRecordsDefaults) {
    ExportRequest request = parse({});
    EXPECT_EQ(request.settings, WatermarkSettings());
    EXPECT_EQ(request.format, ImageFormat::original);
    EXPECT_EQ(request.imageOptions, ImageExportOptions());
    EXPECT_EQ(request.pdfCompression, PDFCompressionMode::standard);
}

TEST(ExportOptions, ValuesReachTheirFields) {
    ExportRequest request =
        parse({"--text", "Draft",     "--layout", "single",    "--angle",  "-45",       "--scale",
               "0.1",    "--opacity", "1",        "--color",   "#FF8000",  "--spacing", "0.3",
               "--x",    "0",         "--y",      "1",         "--format", "jpeg",      "--turns",
               "3",      "--resize",  "800x600",  "--stretch", "--target", "1.5 MB",    "--quality",
               "0.7",    "--pdf",     "lossless"});
    const WatermarkSettings& settings = request.settings;
    EXPECT_EQ(settings.text, "Draft");
    EXPECT_EQ(settings.layout, WatermarkLayout::single);
    // A value that starts with a dash is still read as the option's value, not as another option.
    EXPECT_EQ(settings.angle, -45);
    EXPECT_EQ(settings.scale, 0.1);
    EXPECT_EQ(settings.opacity, 1);
    EXPECT_DOUBLE_EQ(settings.red, 1);
    // The channels are bytes divided by 255: in #FF8000 the green byte 0x80 is 128, so about
    // 0.502. The comparison allows a few units of rounding in the last place.
    EXPECT_DOUBLE_EQ(settings.green, 128 / 255.0);
    EXPECT_DOUBLE_EQ(settings.blue, 0);
    EXPECT_EQ(settings.spacing, 0.3);
    EXPECT_EQ(settings.x, 0);
    EXPECT_EQ(settings.y, 1);
    EXPECT_EQ(request.format, ImageFormat::jpeg);
    const ImageExportOptions& image = request.imageOptions;
    EXPECT_EQ(image.quarterTurns, 3);
    EXPECT_TRUE(image.resize);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    EXPECT_FALSE(image.keepAspectRatio);
    EXPECT_EQ(image.compression, CompressionMode::targetSize) << "--target chooses its mode";
    // The size keeps its number and unit apart: "1.5 MB" stays 1.5 with megabytes and is not
    // turned into bytes.
    EXPECT_EQ(image.targetSize, 1.5);
    EXPECT_EQ(image.sizeUnit, FileSizeUnit::megabytes);
    // The quality is stored even though --target, given beside it, decides the mode.
    EXPECT_EQ(image.quality, 0.7);
    EXPECT_EQ(request.pdfCompression, PDFCompressionMode::lossless);

    EXPECT_EQ(parse({"--relative", "25"}).imageOptions.compression, CompressionMode::relativeSize);
    EXPECT_EQ(parse({"--compression", "lossless"}).imageOptions.compression,
              CompressionMode::lossless);
}

TEST(ExportOptions, RefusesUnusableValuesNamingTheOption) {
    struct Case {
        std::vector<std::string> arguments;
        // The option the message must begin with. Where two are given, as in "--compression
        // lossless --target 5KB", it is the one that doesn't fit the other.
        const char* option;
    };
    // The resize cases reach separate limits: 30001x10 is only 300,010 pixels and fails on its
    // side, while 20000x20000 has shorter sides but 400 million pixels. Some values fail only for
    // lack of company: --stretch without --resize, and the target mode without a size.
    const Case cases[] = {
        {{"--text", " \n\t "}, "--text"},
        {{"--layout", "diagonal"}, "--layout"},
        {{"--angle", "181"}, "--angle"},
        {{"--angle", "nan"}, "--angle"},
        {{"--scale", "0.19"}, "--scale"},
        {{"--opacity", "-0.1"}, "--opacity"},
        {{"--spacing", "0.04"}, "--spacing"},
        {{"--x", "1.5"}, "--x"},
        {{"--color", "red"}, "--color"},
        {{"--color", "12345G"}, "--color"},
        {{"--format", "webp"}, "--format"},
        {{"--turns", "4"}, "--turns"},
        {{"--resize", "0x10"}, "--resize"},
        {{"--resize", "30001x10"}, "--resize"},
        {{"--resize", "20000x20000"}, "--resize"}, // more than 100 million pixels
        {{"--resize", "10x10x"}, "--resize"},
        {{"--stretch"}, "--stretch"},
        {{"--compression", "best"}, "--compression"},
        {{"--compression", "target"}, "--compression"},
        {{"--quality", "0.01"}, "--quality"},
        {{"--target", "500"}, "--target"},
        {{"--target", "0.5B"}, "--target"},
        {{"--target", "101MB"}, "--target"},
        {{"--target", "5 GB"}, "--target"},
        {{"--compression", "lossless", "--target", "5KB"}, "--target"},
        {{"--relative", "0"}, "--relative"},
        {{"--compression", "quality", "--relative", "50"}, "--relative"},
        {{"--pdf", "small"}, "--pdf"},
        {{"--settings", "/nonexistent/settings.json"}, "--settings"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.arguments);
            ADD_FAILURE() << "accepted " << testing::PrintToString(c.arguments);
        } catch (const UsageError& error) {
            // The colon is part of the match, so that a message about --pdf-watermark could not
            // pass for one about --pdf. An exception of another type is not caught here and fails
            // the test.
            EXPECT_TRUE(std::string(error.what()).starts_with(std::string(c.option) + ":"))
                << error.what();
        }
    }
}

// A preset whose members all differ from the options' defaults and from the saved choices.
Preset housePreset(const std::string& name, bool withLogo) {
    Preset preset;
    preset.name = name;
    preset.settings.text = "House style";
    preset.settings.layout = WatermarkLayout::single;
    preset.settings.opacity = 0.7;
    preset.settings.angle = 12;
    if (withLogo) {
        preset.logo = PresetLogo{"house.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                              R"(width="20" height="10"/>)"};
        // The logo is held twice, as the named file's bytes and in decoded form in the settings.
        // Decoding reads the bytes stored just above, so it has to come second.
        preset.settings.logo = decodeWatermarkLogo(preset.logo->bytes);
    }
    preset.format = ImageFormat::png;
    preset.imageOptions.quarterTurns = 1;
    preset.imageOptions.resize = true;
    preset.imageOptions.width = 640;
    preset.imageOptions.height = 480;
    preset.imageOptions.compression = CompressionMode::highestQuality;
    preset.imageOptions.quality = 0.6;
    // Kept although the mode is highest quality: a later case switches to the target mode and
    // expects to find this 200.
    preset.imageOptions.targetSize = 200;
    preset.pdf.compression = PDFCompressionMode::lossless;
    preset.pdf.watermark = PDFWatermarkMode::page;
    preset.recipients = std::vector<std::string>{"Ann"};
    return preset;
}

TEST(ExportOptions, PresetMembersAreTheBaseAndOptionsOverrideThem) {
    PresetFolder::standard().save(housePreset("House", false));
    PresetFolder::standard().save(housePreset("Logo house", true));

    ExportRequest plain = parse({"--preset", "House"});
    EXPECT_EQ(plain.settings.text, "House style");
    EXPECT_EQ(plain.settings.layout, WatermarkLayout::single);
    EXPECT_EQ(plain.settings.opacity, 0.7);
    EXPECT_EQ(plain.format, ImageFormat::png);
    EXPECT_EQ(plain.imageOptions, housePreset("House", false).imageOptions);
    EXPECT_EQ(plain.pdfCompression, PDFCompressionMode::lossless);
    EXPECT_EQ(plain.pdfWatermark, PDFWatermarkMode::page) << "the preset's, not the saved choice";
    EXPECT_EQ(plain.recipients, std::vector<std::string>{"Ann"});

    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        // Returns nothing, which lets the lambdas use ASSERT macros: a failed one leaves only that
        // lambda, and the loop goes on.
        std::function<void(const ExportRequest&)> check;
    };
    const Case cases[] = {
        {"a number", {"--preset", "House", "--opacity", "0.3"},
         [](const ExportRequest& r) {
             EXPECT_EQ(r.settings.opacity, 0.3);
             EXPECT_EQ(r.settings.angle, 12) << "the rest stays the preset's";
         }},
        {"text over a logo", {"--preset", "Logo house", "--text", "Mine"},
         [](const ExportRequest& r) {
             EXPECT_EQ(r.settings.text, "Mine");
             // Text given on the command line clears both forms of the preset's logo.
             EXPECT_EQ(r.settings.logo, nullptr);
             EXPECT_FALSE(r.logo);
         }},
        {"the preset's logo", {"--preset", "Logo house", "--layout", "tiled"},
         [](const ExportRequest& r) {
             ASSERT_NE(r.settings.logo, nullptr);
             // Guards the dereference below.
             ASSERT_TRUE(r.logo);
             EXPECT_EQ(r.logo->fileName, "house.svg");
             EXPECT_EQ(r.settings.layout, WatermarkLayout::tiled);
         }},
        {"format and turns", {"--preset", "House", "--format", "original", "--turns", "0"},
         [](const ExportRequest& r) {
             // The original format is also the default, so this shows that an option given with
             // its default value still beats the preset.
             EXPECT_EQ(r.format, ImageFormat::original);
             EXPECT_EQ(r.imageOptions.quarterTurns, 0);
             EXPECT_TRUE(r.imageOptions.resize);
         }},
        {"quality over highest", {"--preset", "House", "--quality", "0.5"},
         [](const ExportRequest& r) {
             // --quality alone moves the mode away from the preset's highest quality.
             EXPECT_EQ(r.imageOptions.compression, CompressionMode::quality);
             EXPECT_EQ(r.imageOptions.quality, 0.5);
         }},
        {"target mode with the preset's size", {"--preset", "House", "--compression", "target"},
         [](const ExportRequest& r) {
             // Without a preset the same "--compression target" is refused; here the preset brings
             // the size.
             EXPECT_EQ(r.imageOptions.compression, CompressionMode::targetSize);
             EXPECT_EQ(r.imageOptions.targetSize, 200);
         }},
        {"stretch the preset's resize", {"--preset", "House", "--stretch"},
         [](const ExportRequest& r) { EXPECT_FALSE(r.imageOptions.keepAspectRatio); }},
        {"PDF options", {"--preset", "House", "--pdf", "standard", "--pdf-watermark", "annotation"},
         [](const ExportRequest& r) {
             EXPECT_EQ(r.pdfCompression, PDFCompressionMode::standard);
             EXPECT_EQ(r.pdfWatermark, PDFWatermarkMode::annotation);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.check(parse(c.arguments));
    }

    // A preset file given by its path works as well as a name.
    test::TemporaryDirectory elsewhere;
    const std::filesystem::path file = elsewhere / "shared.json";
    // Saved outside the standard folder, so only its path can find it. The refusals below use it
    // again as a settings file.
    test::writeFile(file, presetToJson(housePreset("Shared", false)));
    EXPECT_EQ(parse({"--preset", file.string()}).settings.text, "House style");

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--preset", "Nobody"},
          std::vector<std::string>{"--preset", "House", "--settings", file.string()},
          std::vector<std::string>{"--preset", (elsewhere / "missing.json").string()}}) {
        try {
            parse(refused);
            ADD_FAILURE() << "accepted " << testing::PrintToString(refused);
        } catch (const UsageError& error) {
            // Only the refused list that combines --preset with --settings has more than two
            // words, and its message names --settings; the others name --preset.
            EXPECT_TRUE(std::string(error.what()).starts_with(refused.size() > 2 ? "--settings:"
                                                                                 : "--preset:"))
                << error.what();
        }
    }
    // The standard folder outlives this test, so its presets are taken out again.
    PresetFolder::standard().remove("House");
    PresetFolder::standard().remove("Logo house");
}

TEST(ExportOptions, ParsesByteSizes) {
    using Parsed = std::optional<std::pair<double, FileSizeUnit>>;
    // In the expected value the outer braces build the optional and the inner ones the pair. The
    // space before the unit may be missing, and the unit's case doesn't matter.
    EXPECT_EQ(parseByteSize("500KB"), (Parsed{{500, FileSizeUnit::kilobytes}}));
    EXPECT_EQ(parseByteSize("1.5 mb"), (Parsed{{1.5, FileSizeUnit::megabytes}}));
    EXPECT_EQ(parseByteSize("2048B"), (Parsed{{2048, FileSizeUnit::bytes}}));
    // Refused are a missing number or unit, an unknown unit, infinity, 1e999, which is beyond the
    // range of a double, and trailing text.
    for (const char* bad : {"", "KB", "500", "500 KiB", "inf MB", "1e999KB", "5 K B x"})
        EXPECT_EQ(parseByteSize(bad), std::nullopt) << bad;
}

} // namespace
} // namespace quillary::cli
