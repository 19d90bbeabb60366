// Presets: the file form's round trip, damaged files, and the folder that holds them.

#include "core/errors/WatermarkError.h"
#include "core/painting/WatermarkLogo.h"
#include "core/presets/PresetFolder.h"
#include "core/support/Base64.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

namespace quillary {
namespace {

using test::TemporaryDirectory;

const std::string svgLogo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60" viewBox="0 0 120 60">)"
    R"(<rect x="4" y="4" width="112" height="52" rx="8" fill="#c01010"/></svg>)";

std::string pngLogo() {
    vips::VImage picture =
        vips::VImage::black(90, 30, vips::VImage::option()->set("bands", 4))
            .new_from_image({20, 160, 40, 128})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t size = 0;
    picture.write_to_buffer(".png", &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// A preset whose every member differs from its default.
Preset everyMember(std::string name) {
    Preset preset;
    preset.name = std::move(name);
    WatermarkSettings& settings = preset.settings;
    settings.text = "Review copy · {name}\nsecond line";
    settings.layout = WatermarkLayout::single;
    settings.angle = -37.25;
    settings.scale = 0.1;
    settings.opacity = 0.61;
    settings.red = 0.1;
    settings.green = 1.0 / 3;
    settings.blue = 0.95;
    settings.spacing = 0.42;
    settings.x = 0.85;
    settings.y = 0.1;
    preset.format = ImageFormat::jpeg;
    ImageExportOptions& options = preset.imageOptions;
    options.quarterTurns = 3;
    options.resize = true;
    options.width = 2000;
    options.height = 1500;
    options.keepAspectRatio = false;
    options.quality = 0.77;
    options.compression = CompressionMode::targetSize;
    options.targetSize = 1.5;
    options.sizeUnit = FileSizeUnit::megabytes;
    options.relativeSize = 35;
    preset.pdf.compression = PDFCompressionMode::lossless;
    preset.pdf.watermark = PDFWatermarkMode::page;
    preset.pdf.protection.enabled = true;
    preset.pdf.protection.openPassword = OpenPasswordSource::generated;
    preset.pdf.protection.permissions.print = PrintPermission::lowResolution;
    preset.pdf.protection.permissions.copy = true;
    preset.recipients = std::vector<std::string>{"Alice Martin", "Bob 張"};
    return preset;
}

struct LogoCase {
    const char* fileName;
    std::string (*bytes)();
    bool vector;
};

class PresetRoundTrip : public testing::TestWithParam<LogoCase> {};

TEST_P(PresetRoundTrip, EveryMemberComesBackThroughTheFolder) {
    const LogoCase& logoCase = GetParam();
    TemporaryDirectory home;
    const PresetFolder folder(home / "presets");

    Preset preset = everyMember("Studio photos");
    if (logoCase.bytes) {
        preset.logo = PresetLogo{logoCase.fileName, logoCase.bytes()};
        preset.settings.logo = decodeWatermarkLogo(preset.logo->bytes);
    }
    const std::filesystem::path file = folder.save(preset);
    EXPECT_EQ(file.parent_path(), home / "presets");

    std::vector<PresetEntry> entries = folder.list();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_FALSE(entries[0].isDamaged()) << entries[0].damage->what();
    const Preset& read = *entries[0].preset;
    EXPECT_EQ(read.name, "Studio photos");
    EXPECT_TRUE(read.sameSetUp(preset));
    // Each member on its own, so that a failure says which.
    EXPECT_EQ(read.settings.text, preset.settings.text);
    EXPECT_EQ(read.settings.layout, WatermarkLayout::single);
    EXPECT_EQ(read.settings.green, 1.0 / 3) << "numbers keep every bit";
    EXPECT_EQ(read.format, ImageFormat::jpeg);
    EXPECT_EQ(read.imageOptions, preset.imageOptions);
    EXPECT_EQ(read.pdf, preset.pdf);
    EXPECT_EQ(read.recipients, preset.recipients);
    if (logoCase.bytes) {
        ASSERT_TRUE(read.logo);
        EXPECT_EQ(read.logo->fileName, logoCase.fileName);
        EXPECT_EQ(read.logo->bytes, preset.logo->bytes);
        ASSERT_NE(read.settings.logo, nullptr) << "a preset that reads has its logo decoded";
        EXPECT_EQ(read.settings.logo->isVector(), logoCase.vector);
        EXPECT_EQ(read.settings.logo->width(), preset.settings.logo->width());
        EXPECT_EQ(read.settings.logo->height(), preset.settings.logo->height());
    } else {
        EXPECT_FALSE(read.logo);
        EXPECT_EQ(read.settings.logo, nullptr);
    }

    // Saving what was read writes the same bytes: nothing drifts from one save to the next.
    const std::string first = test::readFile(file);
    folder.save(read);
    EXPECT_EQ(test::readFile(file), first);
}

INSTANTIATE_TEST_SUITE_P(Watermarks, PresetRoundTrip,
                         testing::Values(LogoCase{"text", nullptr, false},
                                         LogoCase{"studio.svg", [] { return svgLogo; }, true},
                                         LogoCase{"studio.png", pngLogo, false}),
                         [](const auto& test) {
                             return std::string(
                                 test.param.bytes ? (test.param.vector ? "svg" : "png") : "text");
                         });

TEST(Preset, SameSetUpSeesEveryMemberButTheName) {
    const Preset base = everyMember("A");
    Preset other = everyMember("B");
    EXPECT_TRUE(base.sameSetUp(other));
    other.imageOptions.relativeSize = 36;
    EXPECT_FALSE(base.sameSetUp(other));
    other = base;
    other.recipients.reset();
    EXPECT_FALSE(base.sameSetUp(other)) << "no recipients differs from an empty list or a list";
    other = base;
    other.pdf.watermark = PDFWatermarkMode::annotation;
    EXPECT_FALSE(base.sameSetUp(other));
    other = base;
    other.pdf.protection.permissions.assemble = true;
    EXPECT_FALSE(base.sameSetUp(other));

    // Logos compare by their bytes, not by the decoded object.
    Preset withLogo = base;
    withLogo.logo = PresetLogo{"a.svg", svgLogo};
    withLogo.settings.logo = decodeWatermarkLogo(svgLogo);
    Preset again = withLogo;
    again.settings.logo = decodeWatermarkLogo(svgLogo);
    EXPECT_TRUE(withLogo.sameSetUp(again));
    again.logo->bytes += ' ';
    EXPECT_FALSE(withLogo.sameSetUp(again));
}

// The JSON of a valid text preset, changed by `edit`.
std::string editedPreset(const std::function<void(nlohmann::json&)>& edit) {
    Preset preset = everyMember("Edited");
    preset.imageOptions.compression = CompressionMode::relativeSize;
    nlohmann::json file = nlohmann::json::parse(presetToJson(preset));
    edit(file);
    return file.dump();
}

struct DamagedCase {
    const char* label;
    std::string content;
    std::string key;      // the reason's translation key
    std::string argument; // its one argument, or empty
};

std::vector<DamagedCase> damagedCases() {
    const std::string badMember = "预设缺少成员“%@”，或其类型不对。";
    const std::string outOfRange = "预设的“%@”超出允许范围。";
    const std::string version = "预设格式版本 %@ 无法读取，需要更新版本的 Quillary。";
    using J = nlohmann::json;
    auto logo = [](std::string data) {
        return editedPreset([&](J& file) {
            file["watermark"]["kind"] = "logo";
            file["watermark"]["logo"] = {{"fileName", "x.png"}, {"data", data}};
        });
    };
    return {
        {"not JSON", "{\"format\": \"quillary-preset\",", "这个预设文件不是有效的 JSON。", ""},
        {"not a preset", R"({"name": "x"})", "这不是 Quillary 预设文件。", ""},
        {"settings file", R"({"text":"a","layout":"平铺"})", "这不是 Quillary 预设文件。", ""},
        {"later version", editedPreset([](J& f) { f["version"] = 3; }), version, "3"},
        {"version zero", editedPreset([](J& f) { f["version"] = 0; }), version, "0"},
        {"version as text", editedPreset([](J& f) { f["version"] = "1"; }), version, "\"1\""},
        {"no version", editedPreset([](J& f) { f.erase("version"); }), version, "?"},
        {"no name", editedPreset([](J& f) { f.erase("name"); }), badMember, "name"},
        {"blank name", editedPreset([](J& f) { f["name"] = "  "; }),
         "预设名称须为 1 到 100 个字符，不能为空白，也不能包含控制字符。", ""},
        {"no pdf", editedPreset([](J& f) { f.erase("pdf"); }), badMember, "pdf"},
        {"opacity as text", editedPreset([](J& f) { f["watermark"]["opacity"] = "0.5"; }),
         badMember, "watermark.opacity"},
        {"opacity above 1", editedPreset([](J& f) { f["watermark"]["opacity"] = 1.01; }),
         outOfRange, "watermark.opacity"},
        {"angle below -180", editedPreset([](J& f) { f["watermark"]["angle"] = -181; }), outOfRange,
         "watermark.angle"},
        {"blank text", editedPreset([](J& f) { f["watermark"]["text"] = " \n"; }), outOfRange,
         "watermark.text"},
        {"unknown layout", editedPreset([](J& f) { f["watermark"]["layout"] = "平铺"; }),
         outOfRange, "watermark.layout"},
        {"unknown kind", editedPreset([](J& f) { f["watermark"]["kind"] = "picture"; }), outOfRange,
         "watermark.kind"},
        {"four turns", editedPreset([](J& f) { f["images"]["quarterTurns"] = 4; }), outOfRange,
         "images.quarterTurns"},
        {"fractional turns", editedPreset([](J& f) { f["images"]["quarterTurns"] = 1.5; }),
         badMember, "images.quarterTurns"},
        {"width 0", editedPreset([](J& f) { f["images"]["width"] = 0; }), outOfRange,
         "images.width"},
        {"too many pixels", editedPreset([](J& f) {
             f["images"]["width"] = 30000;
             f["images"]["height"] = 30000;
         }),
         outOfRange, "images.width × images.height"},
        {"unknown format", editedPreset([](J& f) { f["images"]["format"] = "webp"; }), outOfRange,
         "images.format"},
        {"relative 0 when used", editedPreset([](J& f) { f["images"]["relativeSize"] = 0; }),
         outOfRange, "images.relativeSize"},
        {"target above 100 MB when used", editedPreset([](J& f) {
             f["images"]["compression"] = "target";
             f["images"]["targetSize"] = 101;
             f["images"]["sizeUnit"] = "MB";
         }),
         outOfRange, "images.targetSize"},
        {"unknown PDF mode", editedPreset([](J& f) { f["pdf"]["watermark"] = "overlay"; }),
         outOfRange, "pdf.watermark"},
        {"version 2 without protection", editedPreset([](J& f) { f["pdf"].erase("protection"); }),
         badMember, "pdf.protection"},
        {"protection on as text",
         editedPreset([](J& f) { f["pdf"]["protection"]["enabled"] = "yes"; }), badMember,
         "pdf.protection.enabled"},
        {"a password kept as its source",
         editedPreset([](J& f) { f["pdf"]["protection"]["openPassword"] = "s3cret"; }),
         outOfRange, "pdf.protection.openPassword"},
        {"unknown permission",
         editedPreset([](J& f) { f["pdf"]["protection"]["permissions"] = "print,fly"; }),
         outOfRange, "pdf.protection.permissions"},
        {"recipient not text", editedPreset([](J& f) { f["recipients"] = J::array({1}); }),
         badMember, "recipients"},
        {"logo kind without picture", editedPreset([](J& f) { f["watermark"]["kind"] = "logo"; }),
         badMember, "watermark.logo"},
        {"logo not Base64", logo("iVBOR*w0KGgo="), badMember, "watermark.logo.data"},
        {"logo not a picture", logo(encodeBase64("just some text")),
         std::string(messageKey(WatermarkError::unreadableLogo)), ""},
        {"logo over 20 MB", logo(encodeBase64(std::string(logoByteLimit + 1, '\0'))),
         std::string(messageKey(WatermarkError::logoTooLarge)), ""},
    };
}

TEST(Preset, DamagedFilesAreListedWithTheirReasonAndNeverApplied) {
    TemporaryDirectory home;
    const PresetFolder folder(home / "presets");
    std::filesystem::create_directories(folder.folder());
    const std::vector<DamagedCase> cases = damagedCases();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const DamagedCase& damaged = cases[index];
        SCOPED_TRACE(damaged.label);
        try {
            presetFromJson(damaged.content);
            ADD_FAILURE() << "read as a preset";
        } catch (const PresetDamage& damage) {
            EXPECT_EQ(damage.key(), damaged.key);
            EXPECT_EQ(damage.arguments(), damaged.argument.empty()
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{damaged.argument});
            EXPECT_NE(damage.description(AppLanguage::english()), damaged.key)
                << "the reason is translated";
        }
        test::writeFile(folder.folder() / ("case " + std::to_string(index) + ".json"),
                        damaged.content);
    }

    // A file too large to be a preset is not even read.
    {
        std::ofstream large(folder.folder() / "large.json", std::ios::binary);
        large.seekp(static_cast<std::streamoff>(presetFileLimit()));
        large.put('}');
    }
    std::vector<PresetEntry> entries = folder.list();
    ASSERT_EQ(entries.size(), cases.size() + 1);
    for (const PresetEntry& entry : entries) {
        EXPECT_TRUE(entry.isDamaged()) << entry.file;
        EXPECT_FALSE(entry.preset.has_value());
        EXPECT_TRUE(entry.damage.has_value());
    }
    auto named = [&](std::string_view name) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const PresetEntry& entry) { return entry.name == name; });
    };
    auto large = std::find_if(entries.begin(), entries.end(),
                              [](const PresetEntry& entry) { return entry.name == "large"; });
    ASSERT_NE(large, entries.end());
    EXPECT_EQ(large->damage->key(), "这个预设文件太大，不会读取。");
    // A damaged file is listed under its name when it has a readable one, else its file's.
    EXPECT_EQ(named("case 0"), 1);
    EXPECT_GT(named("Edited"), 10);
}

TEST(Preset, ReadsWhatTheReadmeShowsAndIgnoresMembersItDoesNotKnow) {
    // The form documented in the README, with an extra member a later minor change may add.
    const std::string documented = R"({
      "format": "quillary-preset", "version": 1, "name": "Confidential draft",
      "watermark": {"kind": "text", "text": "CONFIDENTIAL", "layout": "tiled", "angle": 30,
                    "scale": 0.055, "opacity": 0.22, "red": 0.8, "green": 0.1, "blue": 0.1,
                    "spacing": 0.18, "x": 0.5, "y": 0.5},
      "images": {"format": "original", "quarterTurns": 0, "resize": false, "width": 1920,
                 "height": 1080, "keepAspectRatio": true, "compression": "quality",
                 "quality": 0.9, "targetSize": 500, "sizeUnit": "KB", "relativeSize": 50},
      "pdf": {"compression": "standard", "watermark": "annotation"},
      "comment": "shared by the legal team"
    })";
    const Preset preset = presetFromJson(documented);
    EXPECT_EQ(preset.name, "Confidential draft");
    EXPECT_EQ(preset.settings.text, "CONFIDENTIAL");
    EXPECT_FALSE(preset.recipients) << "a preset without recipients leaves them alone";
    EXPECT_EQ(preset.pdf.protection, PresetProtection()) << "version 1 knew no protection";
    EXPECT_EQ(outputSummary(preset),
              "--compression quality --quality 0.9 --pdf standard --pdf-watermark annotation");
    EXPECT_EQ(outputSummary(everyMember("x")),
              "--format jpeg --turns 3 --resize 2000x1500 --stretch --compression target "
              "--quality 0.77 --target 1.5MB --pdf lossless --pdf-watermark page --protect "
              "--open-password generated --allow print-low,copy,accessibility");
}

TEST(Preset, RefusesToWriteWhatWouldNotReadBack) {
    Preset preset = everyMember("ok");
    EXPECT_NO_THROW(presetToJson(preset));
    for (const std::string& name : std::vector<std::string>{"", "   ", "tab\there", "C1\xC2\x85",
                                                            std::string(101, 'x'), "\xFF"}) {
        preset.name = name;
        EXPECT_THROW(presetToJson(preset), PresetDamage) << name;
    }
    preset.name = std::string(100, 'x');
    EXPECT_NO_THROW(presetToJson(preset)) << "100 characters is the limit";
    preset.name = "ok";
    preset.settings.opacity = 2;
    EXPECT_THROW(presetToJson(preset), PresetDamage);
    preset = everyMember("ok");
    preset.logo = PresetLogo{"a.svg", svgLogo}; // bytes without the decoded logo
    EXPECT_THROW(presetToJson(preset), PresetDamage);
}

// 100 characters in 298 bytes: longer than a file name may be once ".json" is added.
std::string longName() {
    std::string name = "z";
    for (int count = 0; count < 99; ++count)
        name += "字";
    return name;
}

TEST(PresetFolder, OneFilePerNameWhateverTheName) {
    TemporaryDirectory home;
    const PresetFolder folder(home / "presets");
    EXPECT_TRUE(folder.list().empty()) << "no folder yet is no presets";
    EXPECT_FALSE(folder.remove("nothing"));

    Preset preset = everyMember("Confidential draft");
    const std::filesystem::path first = folder.save(preset);
    preset.settings.opacity = 0.5;
    EXPECT_EQ(folder.save(preset), first) << "saving a name again replaces its file";
    ASSERT_EQ(folder.list().size(), 1u);
    EXPECT_EQ(folder.find("Confidential draft")->preset->settings.opacity, 0.5);

    // Names that are not file names, and names that make the same file name, each get a
    // file of their own in the folder.
    std::vector<std::string> names = {"a/b", "a_b", ".hidden", "../escape", "Ünïcode", longName()};
    for (const std::string& name : names) {
        preset.name = name;
        const std::filesystem::path file = folder.save(preset);
        EXPECT_EQ(file.parent_path(), folder.folder()) << name;
        EXPECT_FALSE(file.filename().string().starts_with('.')) << name;
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    std::vector<PresetEntry> entries = folder.list();
    ASSERT_EQ(entries.size(), names.size() + 1);
    for (const std::string& name : names) {
        std::optional<PresetEntry> found = folder.find(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->preset->name, name);
    }
    // Names in canonically equivalent forms are one name.
    preset.name = "\xC3\x9Cn\xC3\xAF"
                  "code"; // composed

    EXPECT_EQ(folder.save(preset), folder.find("Ünïcode")->file);
    preset.name = "U\xCC\x88n\xC3\xAF"
                  "code"; // the Ü decomposed
    folder.save(preset);
    EXPECT_EQ(folder.list().size(), names.size() + 1);

    // Sorted by name, letter case aside.
    folder.remove("a/b");
    folder.remove("a_b");
    folder.remove("../escape");
    preset.name = "apple";
    folder.save(preset);
    entries = folder.list();
    std::vector<std::string> order;
    for (const PresetEntry& entry : entries)
        order.push_back(entry.name);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], ".hidden");
    EXPECT_EQ(order[1], "apple");
    EXPECT_EQ(order[2], "Confidential draft");

    // Leftovers of an interrupted write and other files are not presets.
    test::writeFile(folder.folder() / ".quillary-123.tmp", "{");
    test::writeFile(folder.folder() / "notes.txt", "{");
    std::filesystem::create_directory(folder.folder() / "folder.json");
    EXPECT_EQ(folder.list().size(), entries.size());

    EXPECT_TRUE(folder.remove("apple"));
    EXPECT_FALSE(folder.find("apple"));
}

TEST(PresetFolder, TheStandardFolderIsBesideThePreferences) {
    EXPECT_EQ(PresetFolder::standard().folder(),
              PreferencesStore::standard().file().parent_path() / "presets");
}

struct Base64Case {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const Base64Case cases[] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"},
                                {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const Base64Case& item : cases) {
        EXPECT_EQ(encodeBase64(item.bytes), item.text);
        EXPECT_EQ(decodeBase64(item.text), item.bytes) << item.text;
    }
    for (std::string_view bad :
         {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm9v\n", "Zg==Zg==", "Zm-v", "====", "Zm9vY=Fy"})
        EXPECT_FALSE(decodeBase64(bad)) << bad;
}

} // namespace
} // namespace quillary
