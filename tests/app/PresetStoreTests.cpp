// The preset picker's part of the store: applying a preset sets the window's whole set-up,
// the "changed" state follows every member, saving, renaming, deleting with undo, export
// and import, and a copy exported by the window equals the command line's with --preset.

#include "app/store/PreviewController.h"
#include "app/store/WatermarkStore.h"
#include "core/painting/WatermarkLogo.h"
#include "core/presets/PresetFolder.h"
#include "localization/PreferencesStore.h"
#include "tests/app/StoreTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <vips/vips8>

using namespace quillary;
using namespace quillary::app;
using namespace quillary::app::test;

namespace {

// Tests drive a real store through its presets controller and then read back what the watermark,
// output and protection controllers report. The store, the preset folder and the preferences are
// joined on disk: a preset saved directly into the standard folder is seen by a store built or
// refreshed later, and a later store finds what an earlier one saved. That shared state outlives a
// test, so it is wiped before the next one. Logos are read and files exported in the background,
// so a test waits for such a step before it compares anything.
const std::string svgLogo = R"(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40">)"
                            R"(<rect width="80" height="40" rx="6" fill="#c01010"/></svg>)";

// A preset whose every member differs from the window's defaults.
Preset fullPreset(const std::string& name, bool withLogo) {
    Preset preset;
    preset.name = name;
    preset.settings.text = "Review copy · {name}";
    preset.settings.layout = WatermarkLayout::single;
    preset.settings.angle = -15;
    preset.settings.scale = 0.09;
    preset.settings.opacity = 0.5;
    preset.settings.red = 0.7;
    preset.settings.green = 0.1;
    preset.settings.blue = 0.2;
    preset.settings.spacing = 0.3;
    preset.settings.x = 0.8;
    preset.settings.y = 0.25;
    if (withLogo) {
        // The logo is set in two forms: the file name with the SVG bytes, and the decoded picture
        // inside the settings. A preset with just one of them would not describe what a window
        // shows after it has read the same logo.
        preset.logo = PresetLogo{"studio.svg", svgLogo};
        preset.settings.logo = decodeWatermarkLogo(svgLogo);
    }
    preset.format = ImageFormat::jpeg;
    // The turn and the box work together in the size check of the applying test: the photo is
    // turned first and then fitted into 120 × 100, so leaving out either value gives another width
    // there.
    preset.imageOptions.quarterTurns = 1;
    preset.imageOptions.resize = true;
    preset.imageOptions.width = 120;
    preset.imageOptions.height = 100;
    preset.imageOptions.compression = CompressionMode::quality;
    preset.imageOptions.quality = 0.65;
    preset.pdf.compression = PDFCompressionMode::lossless;
    preset.pdf.watermark = PDFWatermarkMode::page;
    preset.pdf.protection.enabled = true;
    // A shared open password is a choice without the password itself. A window that applies this
    // preset therefore has protection switched on but not ready until someone types the password
    // twice.
    preset.pdf.protection.openPassword = OpenPasswordSource::shared;
    preset.pdf.protection.permissions.copy = true;
    preset.recipients = std::vector<std::string>{"Ann Lee", "Bo Chen"};
    return preset;
}

// Gives the row of the first preset with this name, or -1 when none has it. The row belongs to the
// list as it is now: after a save, a deletion or a refresh it has to be looked up again.
int indexOf(WatermarkStore& store, const QString& name) {
    const QVariantList presets = store.presets()->presets();
    for (int index = 0; index < presets.size(); ++index) {
        if (presets[index].toMap().value("name").toString() == name)
            return index;
    }
    return -1;
}

// Reads the folder again first, so that a preset saved after the store was built is found as well.
// A failed check leaves this helper only; the calling test goes on with its next line.
void applyNamed(WatermarkStore& store, const QString& name) {
    store.presets()->refresh();
    const int index = indexOf(store, name);
    QVERIFY2(index >= 0, qPrintable(name));
    QVERIFY(store.presets()->apply(index));
    // A preset with a logo may still be reading it when apply returns. Comparing earlier could see
    // the window between two states; when no logo is being read the wait ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(!store.watermark()->isReadingLogo(), patience);
}

} // namespace

// Qt Test calls init and cleanup around each data row, not just around each test, so a row can
// rely on an empty preset folder and a new temporary folder.
class PresetStoreTests : public QObject {
    Q_OBJECT

    QTemporaryDir* folder_ = nullptr;

    // Builds a name and touches no file. It follows folder_, which is null outside the span from
    // init to cleanup, so it must not be called from a _data function.
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder_->path().toStdString()) / name;
    }
    // Makes a 240 × 160 picture of gradients from the pixel coordinates. The largest band values
    // are 239 × 0.9 = 215.1, then 159, then 239 × 0.2 + 159 = 206.8, so the cast to 8 bits clips
    // nothing. The file format follows the extension of the name.
    std::filesystem::path photo(const std::string& name) const {
        vips::VImage x = vips::VImage::xyz(240, 160)[0];
        vips::VImage y = vips::VImage::xyz(240, 160)[1];
        (x * 0.9)
            .bandjoin(y)
            .bandjoin(x * 0.2 + y)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path(name).c_str());
        return path(name);
    }

private Q_SLOTS:
    void init() {
        // The private preferences last for the whole run, so a value left by one test would be the
        // starting point of the next store. A test that writes another key needs that key in this
        // list.
        for (const char* key :
             {"watermarkSettings", "watermarkKind", "logo", "recipients", "pdfWatermark", "preset"})
            preferences().remove(key);
        // Removes the folder itself with its presets, and does nothing when it is not there. A
        // test that writes a preset file by hand has to create the folder again.
        std::filesystem::remove_all(PresetFolder::standard().folder());
        folder_ = new QTemporaryDir();
        QVERIFY(folder_->isValid());
    }
    void cleanup() {
        delete folder_;
        folder_ = nullptr;
    }

    void applyingSetsTheWholeSetUp_data() {
        QTest::addColumn<bool>("withLogo");
        QTest::newRow("text") << false;
        QTest::newRow("logo") << true;
    }
    void applyingSetsTheWholeSetUp() {
        QFETCH(bool, withLogo);
        const Preset preset = fullPreset("Contracts", withLogo);
        PresetFolder::standard().save(preset);
        WatermarkStore store;
        // With nothing applied yet the index is -1 and the title is a placeholder in the window's
        // language. This is the state that the checks after applying are measured against.
        QCOMPARE(store.presets()->currentIndex(), -1);
        QCOMPARE(store.presets()->title(), store.language()->text("未选择预设"));

        QSignalSpy settings(store.watermark(), &WatermarkController::settingsChanged);
        applyNamed(store, "Contracts");
        QVERIFY(settings.count() > 0);
        const WatermarkSettings shown = store.watermark()->settings();
        QCOMPARE(QString::fromStdString(shown.text), QString::fromStdString(preset.settings.text));
        QCOMPARE(shown.layout, WatermarkLayout::single);
        QCOMPARE(shown.opacity, 0.5);
        QCOMPARE(shown.x, 0.8);
        QCOMPARE(store.watermark()->watermarkKind(), withLogo ? WatermarkController::LogoWatermark
                                                              : WatermarkController::TextWatermark);
        if (withLogo) {
            QVERIFY(store.watermark()->hasLogo());
            QCOMPARE(store.watermark()->logoName(), QStringLiteral("studio.svg"));
            // The store keeps its own file of the logo. Equal bytes show that the SVG was taken
            // over as it was and not written anew from the decoded picture.
            QCOMPARE(readFile(store.watermark()->logoCopy()), svgLogo);
            QVERIFY(shown.logo != nullptr);
        }
        QCOMPARE(store.output()->imageFormat(), ImageFormat::jpeg);
        QCOMPARE(store.output()->imageOptions(), preset.imageOptions);
        QCOMPARE(store.output()->pdfCompression(), PDFCompressionMode::lossless);
        QCOMPARE(store.output()->pdfWatermark(), PDFWatermarkMode::page);
        QCOMPARE(store.watermark()->recipients(), (QStringList{"Ann Lee", "Bo Chen"}));
        QVERIFY(store.protection()->presetChoices() == preset.pdf.protection);
        // A shared open password is the one thing left to type.
        QVERIFY(store.protection()->password().isEmpty());
        QVERIFY(!store.protection()->isReady());
        QCOMPARE(store.presets()->currentName(), QStringLiteral("Contracts"));
        QVERIFY(!store.presets()->isChanged());
        QCOMPARE(store.presets()->title(), QStringLiteral("Contracts"));

        // The live size of a picture follows the applied options: 120 × 100 after a turn.
        PreviewController preview;
        // The prepared image read below comes from a live preview run, so the preview gets its
        // store and is switched on before the photo is opened.
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {photo("photo.png")});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        // The 240 × 160 photo turned once is 160 × 240. Fitting it into 120 × 100 takes the
        // smaller of 120 / 160 = 0.75 and 100 / 240 = 0.4167, and 160 × 0.4167 rounds to 67.
        QCOMPARE(store.output()->currentPreparedImage()->size().width, 67.0);
        QCOMPARE(store.output()->outputExtension(), QStringLiteral("JPG"));
    }

    // A preset file that cannot be used is still listed, under its file name and marked as
    // damaged, so that the user can see it. Applying it reports an error and must leave the
    // settings as they were, not half replaced.
    void aDamagedPresetChangesNothing() {
        const std::filesystem::path folder = PresetFolder::standard().folder();
        std::filesystem::create_directories(folder);
        writeFile(folder / "broken.json", R"({"format":"quillary-preset","version":99})");
        WatermarkStore store;
        const WatermarkSettings before = store.watermark()->settings();
        const int index = indexOf(store, "broken");
        QVERIFY(index >= 0);
        QVERIFY(store.presets()->presets()[index].toMap().value("damaged").toBool());
        QVERIFY(!store.presets()->apply(index));
        QVERIFY(!store.dialogs()->error().isEmpty());
        QVERIFY(store.watermark()->settings() == before);
        QCOMPARE(store.presets()->currentIndex(), -1);
    }

    void changedFollowsEveryMember_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        // These strings name the row and also pick the branch in the test. A string that no branch
        // knows changes nothing: such a row fails when it expects a change, but passes without
        // testing anything when it expects none.
        for (const char* change :
             {"opacity", "text", "layout", "text kind", "another logo", "format", "quality",
              "resize", "PDF compression", "PDF watermark", "protection off",
              "a permission", "recipients"})
            QTest::newRow(change) << QString(change) << true;
        QTest::newRow("back to the preset's opacity") << QString("opacity and back") << false;
        QTest::newRow("recipients of a preset without them")
            << QString("recipients, not kept") << false;
        QTest::newRow("selection while resize is off") << QString("width, resize off") << false;
        QTest::newRow("the shared password typed") << QString("password") << false;
    }
    void changedFollowsEveryMember() {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        Preset preset = fullPreset("House", true);
        // A preset may leave the recipients out, which differs from keeping an empty list. Names
        // typed in the window then have nothing to be compared with and do not count as a change.
        if (change == "recipients, not kept")
            preset.recipients.reset();
        if (change == "width, resize off")
            preset.imageOptions.resize = false;
        PresetFolder::standard().save(preset);
        WatermarkStore store;
        applyNamed(store, "House");
        QVERIFY(!store.presets()->isChanged());
        QSignalSpy title(store.presets(), &PresetController::titleChanged);

        WatermarkController& watermark = *store.watermark();
        OutputController& output = *store.output();
        WatermarkSettings settings = watermark.settings();
        ImageExportOptions options = output.imageOptions();
        if (change == "opacity") {
            settings.opacity = 0.51;
            watermark.setSettings(settings);
        } else if (change == "opacity and back") {
            settings.opacity = 0.51;
            watermark.setSettings(settings);
            // Checked halfway so that the row cannot pass by never noticing the change. Going back
            // to 0.5 clears the state again, which shows that values are compared and no mark of
            // an edit is kept.
            QVERIFY(store.presets()->isChanged());
            settings.opacity = 0.5;
            watermark.setSettings(settings);
        } else if (change == "text") {
            settings.text += "!";
            watermark.setSettings(settings);
        } else if (change == "layout") {
            settings.layout = WatermarkLayout::tiled;
            watermark.setSettings(settings);
        } else if (change == "text kind") {
            watermark.setWatermarkKindIndex(WatermarkController::TextWatermark);
        } else if (change == "another logo") {
            writeFile(path("other.svg"), R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                         R"(width="10" height="10"/>)");
            watermark.chooseLogoPath(path("other.svg"));
            // The new logo is read in the background, and until that ends the window may still
            // show the preset's own logo. The name checked next confirms that the new file has
            // taken its place.
            QTRY_VERIFY_WITH_TIMEOUT(!watermark.isReadingLogo(), patience);
            QCOMPARE(watermark.logoName(), QStringLiteral("other.svg"));
        } else if (change == "format") {
            output.setImageFormat(ImageFormat::png);
        } else if (change == "quality") {
            options.quality = 0.7;
            output.setImageOptions(options);
        } else if (change == "resize") {
            output.setResizeEnabled(false);
        } else if (change == "PDF compression") {
            output.setPdfCompressionIndex(OutputController::StandardPdf);
        } else if (change == "PDF watermark") {
            output.setPdfWatermarkIndex(OutputController::AnnotationWatermark);
        } else if (change == "protection off") {
            store.protection()->setEnabled(false);
        } else if (change == "a permission") {
            store.protection()->setAllowEdit(true);
        } else if (change == "password") {
            // The preset says that a shared password is used but not which one, so typing it makes
            // protection ready without making the set-up differ from the preset.
            store.protection()->setPassword(QStringLiteral("hunter2 horse"));
            store.protection()->setPasswordAgain(QStringLiteral("hunter2 horse"));
            QVERIFY(store.protection()->isReady());
        } else if (change.startsWith("recipients")) {
            watermark.setRecipientsText(QStringLiteral("Cy"));
        } else if (change == "width, resize off") {
            open(store, {photo("photo.png")});
            // This moves the width from the preset's 120 to the size of the turned photo. With
            // resize off the field has no effect on the output, so the preset still counts as
            // unchanged.
            output.syncResizeToSource();
            QCOMPARE(output.imageOptions().width, 160); // 240 × 160 turned a quarter
        }
        QCOMPARE(store.presets()->isChanged(), changed);
        QCOMPARE(store.presets()->title(),
                 changed ? store.language()->text("%@（已更改）", {QStringLiteral("House")})
                         : QStringLiteral("House"));
        if (changed) {
            QVERIFY(title.count() > 0);
            // Applying the preset again brings its set-up back.
            applyNamed(store, "House");
            QVERIFY(!store.presets()->isChanged());
        }
    }

    // Takes one store through the life of its presets. The steps build on each other: the rename
    // acts on the preset saved just before it, and the undo on the one just deleted.
    void saveUpdateRenameDeleteAndUndo() {
        WatermarkStore store;
        WatermarkSettings settings = store.watermark()->settings();
        settings.text = "Confidential draft";
        settings.opacity = 0.4;
        store.watermark()->setSettings(settings);
        store.watermark()->setRecipientsText(QStringLiteral("Ann\nBo"));

        QVERIFY(!store.presets()->nameProblem(QStringLiteral(" ")).isEmpty());
        QVERIFY(!store.presets()->saveAs(QStringLiteral(" "), false));
        store.dialogs()->setError({});
        QVERIFY(store.presets()->saveAs(QStringLiteral("Draft"), false));
        QCOMPARE(store.presets()->currentName(), QStringLiteral("Draft"));
        // The window has two recipients and the preset just saved has none. It is unchanged all
        // the same, because a preset without recipients makes no statement about them.
        QVERIFY(!store.presets()->isChanged());
        std::optional<PresetEntry> saved = PresetFolder::standard().find("Draft");
        QVERIFY(saved && !saved->isDamaged());
        QCOMPARE(saved->preset->settings.opacity, 0.4);
        QVERIFY2(!saved->preset->recipients, "saved without the recipients");

        settings.opacity = 0.6;
        store.watermark()->setSettings(settings);
        QVERIFY(store.presets()->isChanged());
        QVERIFY(store.presets()->update());
        QVERIFY(!store.presets()->isChanged());
        QCOMPARE(PresetFolder::standard().find("Draft")->preset->settings.opacity, 0.6);

        // Saving under a second name also makes that preset the current one, which is why the
        // renames below act on Other and leave Draft where it is.
        QVERIFY(store.presets()->saveAs(QStringLiteral("Other"), true));
        QCOMPARE(PresetFolder::standard().find("Other")->preset->recipients,
                 (std::vector<std::string>{"Ann", "Bo"}));
        QVERIFY2(!store.presets()->rename(QStringLiteral("Draft")), "the name is taken");
        store.dialogs()->setError({});
        QVERIFY(store.presets()->rename(QStringLiteral("Review")));
        QVERIFY(!PresetFolder::standard().find("Other"));
        QVERIFY(PresetFolder::standard().find("Review"));
        QCOMPARE(store.presets()->currentName(), QStringLiteral("Review"));

        store.presets()->deleteCurrent();
        QCOMPARE(store.presets()->deletedName(), QStringLiteral("Review"));
        QVERIFY(!PresetFolder::standard().find("Review"));
        QCOMPARE(store.presets()->currentIndex(), -1);
        // Undo has to bring back the preset with its recipients and make it the current one again,
        // not merely put a file of that name into the folder.
        store.presets()->undoDelete();
        QVERIFY(store.presets()->deletedName().isEmpty());
        std::optional<PresetEntry> back = PresetFolder::standard().find("Review");
        QVERIFY(back && !back->isDamaged());
        QCOMPARE(back->preset->recipients, (std::vector<std::string>{"Ann", "Bo"}));
        QCOMPARE(store.presets()->currentName(), QStringLiteral("Review"));

        // The next window names the chosen preset again.
        WatermarkStore next;
        // The choice is remembered outside the store. The name alone could be remembered for a
        // preset that is gone, so the index is checked too: it must be found in the list.
        QCOMPARE(next.presets()->currentName(), QStringLiteral("Review"));
        QVERIFY(next.presets()->currentIndex() >= 0);
    }

    void exportAndImportThroughTheDialogs() {
        PresetFolder::standard().save(fullPreset("Shared", true));
        WatermarkStore store;
        applyNamed(store, "Shared");
        // This only asks for a destination. The file is written once the panel is answered, and
        // the test gives that answer in place of the user.
        store.presets()->exportCurrent();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("save"));
        store.dialogs()->answerPanel({urlOf(path("colleague.json"))});
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        const Preset exported = presetFromJson(readFile(path("colleague.json")));
        QVERIFY(exported.sameSetUp(fullPreset("Shared", true)));

        // The same set-up imported again is the same preset; another one under a taken name
        // gets a free name and the first stays.
        store.presets()->importPreset();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("openFile"));
        store.dialogs()->answerPanel({urlOf(path("colleague.json"))});
        QCOMPARE(store.presets()->presets().size(), 1);
        // It differs from the stored preset in the logo alone. That is why looking for a logo
        // under the name Shared tells below whether the first preset was kept or overwritten.
        Preset different = fullPreset("Shared", false);
        writeFile(path("different.json"), presetToJson(different));
        QVERIFY(store.presets()->importFrom(path("different.json")));
        QCOMPARE(store.presets()->currentName(), QStringLiteral("Shared 2"));
        QVERIFY(PresetFolder::standard().find("Shared")->preset->logo.has_value());

        writeFile(path("broken.json"), "{");
        QVERIFY(!store.presets()->importFrom(path("broken.json")));
        QVERIFY(!store.dialogs()->error().isEmpty());
        QCOMPARE(store.presets()->presets().size(), 2);
    }

    // The command line is given nothing but the photo and the preset's name. Equal bytes therefore
    // mean that the preset carried over what shapes the picture, the logo included.
    void theWindowsCopyEqualsTheCommandLines() {
        WatermarkStore store;
        writeFile(path("logo.svg"), svgLogo);
        store.watermark()->setWatermarkKindIndex(WatermarkController::LogoWatermark);
        store.watermark()->chooseLogoPath(path("logo.svg"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.watermark()->isReadingLogo(), patience);
        // Read after the logo has arrived. Settings taken earlier would lack it, and assigning
        // them back below would drop the logo from the window.
        WatermarkSettings settings = store.watermark()->settings();
        settings.layout = WatermarkLayout::tiled;
        settings.opacity = 0.45;
        settings.angle = 20;
        store.watermark()->setSettings(settings);
        open(store, {photo("photo.png")});
        store.output()->setImageFormat(ImageFormat::jpeg);
        ImageExportOptions options = store.output()->imageOptions();
        options.quality = 0.72;
        options.quarterTurns = 2;
        store.output()->setImageOptions(options);
        // Saved after the last change, since a later one would reach the window's copy but not the
        // command line's.
        QVERIFY(store.presets()->saveAs(QStringLiteral("Window set-up"), false));

        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("save"));
        store.dialogs()->answerPanel({urlOf(path("window.jpg"))});
        waitForExport(store);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));

        QProcess cli;
        // The child process inherits the environment, and with it the private configuration folder
        // set for this run. That is how it finds the preset saved by the store.
        cli.start(QStringLiteral(QUILLARY_CLI),
                  {"export", QString::fromStdString(path("photo.png").string()), "-o",
                   QString::fromStdString(path("cli.jpg").string()), "--preset", "Window set-up"});
        QVERIFY(cli.waitForFinished(patience));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QVERIFY(readFile(path("window.jpg")) == readFile(path("cli.jpg")));
    }
};

// The shared runner sets up the private folders before the application object and the tests exist,
// so no store can read or write the user's own files.
int main(int argc, char** argv) {
    return quillary::app::test::runStoreTests<PresetStoreTests>(argc, argv);
}

#include "PresetStoreTests.moc"
