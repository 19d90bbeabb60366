// The logo watermark in the application store: choosing, keeping, refusing and removing a
// logo, its copy in the data folder, and what the preview and the exports draw with it.
// Against the real engine, with logo files made at test time.

#include "app/store/LogoLibrary.h"
#include "app/store/PreviewController.h"
#include "app/store/WatermarkStore.h"
#include "core/errors/WatermarkError.h"
#include "core/platform/Vips.h"
#include "localization/PreferencesStore.h"
#include "tests/app/StoreTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cairo.h>
#include <cmath>
#include <fstream>

using namespace quillary;
using namespace quillary::app;
using namespace quillary::app::test;

namespace {

using Colour = std::array<double, 3>;
// The photo's colour, the text's and the logo's: far apart in every channel that matters.
constexpr Colour photoColour{90, 140, 200};
constexpr Colour logoColour{255, 0, 0};

// The files and folders directly in `folder`, none when it does not exist.
std::size_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// True when every channel is within 40 of `expected` (JPEG and resampling move colours).
bool near(const std::vector<double>& pixel, const Colour& expected) {
    for (std::size_t channel = 0; channel < expected.size(); ++channel) {
        if (std::abs(pixel.at(channel) - expected[channel]) > 40)
            return false;
    }
    return true;
}

QByteArray describe(const std::vector<double>& pixel) {
    QByteArray text;
    for (double value : pixel)
        text += QByteArray::number(value) + ' ';
    return text;
}

std::vector<double> pixelOf(const QImage& image, int x, int y) {
    const QColor colour = image.pixelColor(x, y);
    return {double(colour.red()), double(colour.green()), double(colour.blue())};
}

// A watermark that shows what is drawn: one copy in the middle, upright, fully opaque, as
// wide as the size slider allows, and a green text, so that a drawn text never reads as
// the logo's red.
WatermarkSettings probeSettings() {
    WatermarkSettings settings;
    settings.text = "Draft";
    settings.layout = WatermarkLayout::single;
    settings.angle = 0;
    settings.opacity = 1;
    settings.scale = 0.18;
    settings.red = 0;
    settings.green = 1;
    settings.blue = 0;
    settings.x = 0.5;
    settings.y = 0.5;
    return settings;
}

} // namespace

class LogoStoreTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* folder_ = nullptr;

    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder_->path().toStdString()) / name;
    }
    // A uniform photo of 320 × 240.
    std::filesystem::path photo(const std::string& name) const {
        ensureVipsStarted();
        vips::VImage::black(320, 240)
            .new_from_image({photoColour[0], photoColour[1], photoColour[2]})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path(name).c_str());
        return path(name);
    }
    // A 40 × 40 logo: a red disc of radius 16 in the middle, transparent around it.
    std::filesystem::path pngLogo(const std::string& name) const {
        std::filesystem::create_directories(path(name).parent_path());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        cairo_t* cairo = cairo_create(surface);
        cairo_set_source_rgb(cairo, logoColour[0] / 255, logoColour[1] / 255, logoColour[2] / 255);
        cairo_arc(cairo, 20, 20, 16, 0, 2 * M_PI);
        cairo_fill(cairo);
        cairo_destroy(cairo);
        cairo_surface_write_to_png(surface, path(name).c_str());
        cairo_surface_destroy(surface);
        return path(name);
    }
    std::filesystem::path svgLogo(const std::string& name) const {
        std::filesystem::create_directories(path(name).parent_path());
        writeFile(path(name), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
                              "height=\"40\"><circle cx=\"20\" cy=\"20\" r=\"16\" "
                              "fill=\"#ff0000\"/></svg>");
        return path(name);
    }
    // The PNG logo through libvips into another format (`extension`).
    std::filesystem::path convertedLogo(const std::string& name) const {
        ensureVipsStarted();
        const std::filesystem::path png = pngLogo(name + ".source.png");
        vips::VImage logo = vips::VImage::new_from_file(png.c_str());
        if (name.ends_with(".jpg"))
            logo = logo.flatten(
                vips::VImage::option()->set("background", std::vector<double>{255, 0, 0}));
        // WebP without loss, so that the disc keeps its colour.
        logo.write_to_file(
            (path(name).string() + (name.ends_with(".webp") ? "[lossless]" : "")).c_str());
        return path(name);
    }
    std::filesystem::path logoFile(const QString& kind, const std::string& name) const {
        if (kind == "png")
            return pngLogo(name);
        if (kind == "svg")
            return svgLogo(name);
        return convertedLogo(name);
    }

    // Picks `file` through the logo dialog and waits until it is read.
    static void pick(WatermarkStore& store, const std::filesystem::path& file) {
        store.watermark()->chooseLogo();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("openFile"));
        store.dialogs()->answerPanel({urlOf(file)});
        QTRY_VERIFY_WITH_TIMEOUT(!store.watermark()->isReadingLogo(), patience);
    }
    // Exports the one open file as `destination` through the save dialog.
    void exportTo(WatermarkStore& store, const std::filesystem::path& destination) {
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("save"));
        store.dialogs()->answerPanel({urlOf(destination)});
        waitForExport(store);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
    }
    static std::vector<double> pixelAt(const std::filesystem::path& file, int x, int y) {
        return vips::VImage::new_from_file(file.c_str()).getpoint(x, y);
    }

private Q_SLOTS:
    void init() {
        for (const char* key : {"watermarkSettings", "watermarkKind", "logo", "recipients"})
            preferences().remove(key);
        std::filesystem::remove_all(LogoLibrary::folder());
        folder_ = new QTemporaryDir();
        QVERIFY(folder_->isValid());
    }
    void cleanup() {
        delete folder_;
        folder_ = nullptr;
    }

    // The copy lands in the data folder, the preferences name it, and the watermark keeps
    // the logo when its original is gone: the exported pixels are the logo's where its disc
    // is and the photo's where the logo is transparent.
    void aChosenLogoIsKeptAndExportedWithoutItsOriginal_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("PNG with transparency") << "png"
                                               << "logo.png" << true;
        QTest::newRow("SVG") << "svg"
                             << "logo.svg" << true;
        QTest::newRow("WebP with transparency") << "webp"
                                                << "logo.webp" << true;
        QTest::newRow("JPEG") << "jpeg"
                              << "logo.jpg" << false;
    }
    void aChosenLogoIsKeptAndExportedWithoutItsOriginal() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, transparent);
        WatermarkStore store;
        store.watermark()->setSettings(probeSettings());
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        store.output()->setImageFormat(ImageFormat::png);
        open(store, {photo("photo.jpg")});

        const std::filesystem::path original = logoFile(kind, "chosen/" + name.toStdString());
        const std::string bytes = readFile(original);
        store.watermark()->chooseLogo();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("openFile"));
        QCOMPARE(store.dialogs()->panel().nameFilters.size(), 1);
        for (const char* pattern : {"*.svg", "*.png", "*.jpg", "*.jpeg", "*.webp", "*.WEBP"})
            QVERIFY2(store.dialogs()->panel().nameFilters[0].contains(QLatin1String(pattern)),
                     pattern);
        QSignalSpy logoChanged(store.watermark(), &WatermarkController::logoChanged);
        store.dialogs()->answerPanel({urlOf(original)});
        QVERIFY(store.watermark()->isReadingLogo());
        QTRY_VERIFY_WITH_TIMEOUT(!store.watermark()->isReadingLogo(), patience);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        QCOMPARE(logoChanged.count(), 1);
        QVERIFY(store.watermark()->hasLogo());
        QVERIFY(!store.watermark()->logoMissing());
        QCOMPARE(store.watermark()->settings().logo, store.watermark()->logo());
        QCOMPARE(store.watermark()->logoName(), name);
        QCOMPARE(store.watermark()->logoPreview().size(),
                 QSize(LogoLibrary::previewPixels, LogoLibrary::previewPixels));

        const std::filesystem::path copy = store.watermark()->logoCopy();
        QCOMPARE(copy.parent_path().parent_path(),
                 std::filesystem::path(qgetenv("XDG_DATA_HOME").toStdString()) / "quillary" /
                     "logos");
        QCOMPARE(copy.filename().string(), name.toStdString());
        QCOMPARE(preferences().string("logo"), std::optional<std::string>(copy.string()));
        QCOMPARE(readFile(copy), bytes);

        // The sliders and a reset assign records without the logo: it stays attached.
        store.watermark()->resetSettings();
        store.watermark()->setSettings(probeSettings());
        QCOMPARE(store.watermark()->settings().logo, store.watermark()->logo());

        std::filesystem::remove_all(original.parent_path());
        QVERIFY(store.exporter()->canExportAll());
        exportTo(store, path("out.png"));
        // The logo is 0.18 × 240 ≈ 43 pixels wide, centred at (160, 120); its disc's radius
        // is 17 pixels, so (142, 102) is inside the logo's box but outside the disc.
        const std::vector<double> centre = pixelAt(path("out.png"), 160, 120);
        QVERIFY2(near(centre, logoColour), describe(centre));
        const std::vector<double> corner = pixelAt(path("out.png"), 142, 102);
        QVERIFY2(near(corner, transparent ? photoColour : logoColour), describe(corner));
    }

    // A refused file leaves the chosen logo, its copy, the preferences and the kind as they
    // were, adds nothing to the data folder and says why.
    void aRefusedLogoChangesNothing_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("error");
        QTest::newRow("text named .png") << "notes.png" << int(WatermarkError::unreadableLogo);
        QTest::newRow("missing file") << "gone.svg" << int(WatermarkError::unreadableLogo);
        QTest::newRow("larger than 20 MB") << "padded.png" << int(WatermarkError::logoTooLarge);
        QTest::newRow("over 50 megapixels") << "huge.png" << int(WatermarkError::logoTooLarge);
    }
    void aRefusedLogoChangesNothing() {
        QFETCH(QString, file);
        QFETCH(int, error);
        const std::filesystem::path refused = path(file.toStdString());
        if (file == "notes.png") {
            writeFile(refused, "Not a picture, whatever its name says.\n");
        } else if (file == "padded.png") {
            // A good logo followed by zeros up to one byte over the limit.
            pngLogo("padded.png");
            std::filesystem::resize_file(refused, logoByteLimit + 1);
        } else if (file == "huge.png") {
            ensureVipsStarted();
            vips::VImage::black(7100, 7100)
                .pngsave(refused.c_str(), vips::VImage::option()->set("compression", 1));
        }

        WatermarkStore store;
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        pick(store, pngLogo("kept/logo.png"));
        QVERIFY(store.watermark()->hasLogo());
        const std::filesystem::path copy = store.watermark()->logoCopy();
        const std::string bytes = readFile(copy);
        const std::shared_ptr<const WatermarkLogo> logo = store.watermark()->logo();
        QSignalSpy logoChanged(store.watermark(), &WatermarkController::logoChanged);
        QSignalSpy settingsChanged(store.watermark(), &WatermarkController::settingsChanged);

        pick(store, refused);
        QCOMPARE(store.dialogs()->error(),
                 QString::fromStdString(errorDescription(static_cast<WatermarkError>(error))));
        QCOMPARE(logoChanged.count(), 0);
        QCOMPARE(settingsChanged.count(), 0);
        QCOMPARE(store.watermark()->logo(), logo);
        QCOMPARE(store.watermark()->logoCopy(), copy);
        QCOMPARE(store.watermark()->logoName(), QStringLiteral("logo.png"));
        QCOMPARE(store.watermark()->watermarkKind(), WatermarkController::LogoWatermark);
        QCOMPARE(preferences().string("logo"), std::optional<std::string>(copy.string()));
        QCOMPARE(readFile(copy), bytes);
        QCOMPARE(entriesIn(LogoLibrary::folder()), std::size_t(1));
    }

    // Two logos named alike: the second gets a copy of its own, and the first one's copy,
    // no longer named, goes with its folder. A store that goes away while a chosen logo is
    // read leaves no copy behind either.
    void copiesNamedNowhereAreDeleted() {
        {
            WatermarkStore store;
            store.watermark()->chooseLogo();
            store.dialogs()->answerPanel({urlOf(pngLogo("early/logo.png"))});
        }
        QCOMPARE(entriesIn(LogoLibrary::folder()), std::size_t(0));
        QVERIFY(!preferences().string("logo"));

        WatermarkStore store;
        pick(store, pngLogo("a/logo.png"));
        const std::filesystem::path first = store.watermark()->logoCopy();
        const std::filesystem::path second = svgLogo("b/logo.png"); // an SVG, named .png
        pick(store, second);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        QVERIFY(store.watermark()->logoCopy() != first);
        QCOMPARE(store.watermark()->logoName(), QStringLiteral("logo.png"));
        QCOMPARE(readFile(store.watermark()->logoCopy()), readFile(second));
        QVERIFY(!std::filesystem::exists(first));
        QVERIFY(!std::filesystem::exists(first.parent_path()));
        QCOMPARE(entriesIn(LogoLibrary::folder()), std::size_t(1));
        QCOMPARE(preferences().string("logo"),
                 std::optional<std::string>(store.watermark()->logoCopy().string()));

        // A logo chosen at start, while the saved one is still being read, replaces it in
        // whichever order the two reads end.
        const std::filesystem::path saved = store.watermark()->logoCopy();
        WatermarkStore restarted;
        QVERIFY(restarted.watermark()->isReadingLogo());
        restarted.watermark()->chooseLogo();
        restarted.dialogs()->answerPanel({urlOf(svgLogo("c/new.svg"))});
        QTRY_VERIFY_WITH_TIMEOUT(!restarted.watermark()->isReadingLogo(), patience);
        QCOMPARE(restarted.watermark()->logoName(), QStringLiteral("new.svg"));
        QVERIFY(!std::filesystem::exists(saved));
        QCOMPARE(entriesIn(LogoLibrary::folder()), std::size_t(1));
    }

    // The kind and the logo come back at the next start; removing deletes the copy, and the
    // start after that has Logo chosen without a logo.
    void theChoiceAndTheLogoSurviveARestartUntilRemoved() {
        std::filesystem::path copy;
        {
            WatermarkStore store;
            store.watermark()->setSettings(probeSettings());
            store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
            QCOMPARE(preferences().string("watermarkKind"), std::optional<std::string>("logo"));
            pick(store, pngLogo("logo.png"));
            copy = store.watermark()->logoCopy();
        }
        {
            WatermarkStore store;
            QCOMPARE(store.watermark()->watermarkKind(), WatermarkController::LogoWatermark);
            QTRY_VERIFY_WITH_TIMEOUT(store.watermark()->hasLogo(), patience);
            QCOMPARE(store.watermark()->logoCopy(), copy);
            QCOMPARE(store.watermark()->logoName(), QStringLiteral("logo.png"));
            QCOMPARE(store.watermark()->settings().logo, store.watermark()->logo());
            QCOMPARE(store.watermark()->settings().text,
                     std::string("Draft")); // the text is kept apart

            QSignalSpy missing(store.watermark(), &WatermarkController::logoMissingChanged);
            store.watermark()->removeLogo();
            QCOMPARE(missing.count(), 1);
            QVERIFY(!store.watermark()->hasLogo());
            QVERIFY(store.watermark()->logoMissing());
            QVERIFY(!store.watermark()->settings().logo);
            QVERIFY(store.watermark()->logoPreview().isNull());
            QVERIFY(!std::filesystem::exists(copy));
            QVERIFY(!preferences().string("logo"));
        }
        WatermarkStore store;
        QCOMPARE(store.watermark()->watermarkKind(), WatermarkController::LogoWatermark);
        QVERIFY(!store.watermark()->isReadingLogo());
        QVERIFY(store.watermark()->logoMissing());
    }

    // A copy that is gone or damaged at start: Logo stays chosen, without a logo, and the
    // copy is forgotten.
    void aLostCopyAtStartLeavesLogoChosenWithoutALogo_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("deleted") << false;
        QTest::newRow("damaged") << true;
    }
    void aLostCopyAtStartLeavesLogoChosenWithoutALogo() {
        QFETCH(bool, damaged);
        std::filesystem::path copy;
        {
            WatermarkStore store;
            store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
            pick(store, pngLogo("logo.png"));
            copy = store.watermark()->logoCopy();
        }
        if (damaged)
            writeFile(copy, "\x89PNG and then nothing that decodes");
        else
            std::filesystem::remove(copy);

        WatermarkStore store;
        QTRY_VERIFY_WITH_TIMEOUT(!store.watermark()->isReadingLogo(), patience);
        QCOMPARE(store.watermark()->watermarkKind(), WatermarkController::LogoWatermark);
        QVERIFY(!store.watermark()->hasLogo());
        QVERIFY(store.watermark()->logoMissing());
        QVERIFY(store.dialogs()->error().isEmpty()); // nobody asked for it: no alert
        QVERIFY(!preferences().string("logo"));
        QVERIFY(!std::filesystem::exists(copy));
        open(store, {photo("photo.jpg")});
        QVERIFY(!store.exporter()->canExportAll());
    }

    // Logo chosen without a logo: no export, no encoding, the picture without a watermark.
    // Switching back shows the text again; a logo chosen later is drawn by the preview.
    void logoChosenWithoutALogoShowsThePictureAndExportsNothing() {
        WatermarkStore store;
        store.watermark()->setSettings(probeSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {photo("photo.jpg")});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);
        QVERIFY(store.exporter()->canExportAll());

        QSignalSpy canExport(store.exporter(), &ExportController::canExportChanged);
        QSignalSpy encodings(&preview, &PreviewController::encodingStarted);
        QSignalSpy finished(&preview, &PreviewController::runFinished);
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        QVERIFY(store.watermark()->logoMissing());
        QVERIFY(!store.exporter()->canExportAll());
        QCOMPARE(canExport.count(), 1);
        QVERIFY(!store.output()->currentPreparedImage());
        store.exporter()->exportDocument();
        QVERIFY(store.dialogs()->panel().kind.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, patience);
        QVERIFY(!preview.isRendering());
        QVERIFY(!store.output()->isCalculating());
        QVERIFY(store.output()->calculationError().isEmpty());
        QCOMPARE(encodings.count(), 0);
        const QImage untouched = preview.image();
        QVERIFY2(
            near(pixelOf(untouched, untouched.width() / 2, untouched.height() / 2), photoColour),
            describe(pixelOf(untouched, untouched.width() / 2, untouched.height() / 2)));

        // Back to the text: the same record, and what it prepared before is current again.
        store.watermark()->setWatermarkKindIndex(WatermarkController::TextWatermark);
        QVERIFY(store.exporter()->canExportAll());
        QCOMPARE(store.watermark()->settings(), probeSettings());
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);

        // A logo: drawn by the draft at once, then by the encoding.
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        QSignalSpy drafts(&preview, &PreviewController::draftShown);
        pick(store, pngLogo("logo.png"));
        QVERIFY(store.exporter()->canExportAll());
        QTRY_VERIFY_WITH_TIMEOUT(drafts.count() >= 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);
        const QImage drawn = preview.image();
        const std::vector<double> centre = pixelOf(drawn, drawn.width() / 2, drawn.height() / 2);
        QVERIFY2(near(centre, logoColour), describe(centre));
    }

    // Every recipient's copy gets the logo; the caption says the copies are alike.
    void recipientsCopiesCarryTheLogo() {
        WatermarkStore store;
        store.watermark()->setSettings(probeSettings());
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        store.output()->setImageFormat(ImageFormat::png);
        store.watermark()->setRecipientsText(QStringLiteral("Ann\nBen"));
        pick(store, pngLogo("logo.png"));
        QVERIFY(store.watermark()->recipientsCaption().contains(store.language()->text(
            QStringLiteral("标志没有字段，各收件人的副本只有文件名不同。"))));
        open(store, {photo("photo.jpg")});
        QDir(folder_->path()).mkdir(QStringLiteral("out"));
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("folder"));
        store.dialogs()->answerPanel({urlOf(path("out"))});
        waitForExport(store);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        QCOMPARE(store.exporter()->exportResult()->files.size(), 2u);
        for (const std::filesystem::path& file : store.exporter()->exportResult()->files) {
            const std::vector<double> centre = pixelAt(file, 160, 120);
            QVERIFY2(near(centre, logoColour), describe(centre) + file.c_str());
        }
    }
};

int main(int argc, char** argv) {
    return quillary::app::test::runStoreTests<LogoStoreTests>(argc, argv);
}

#include "LogoStoreTests.moc"
