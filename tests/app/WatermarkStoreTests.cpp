// The application store against the real engine, with small files made at test time.

#include "app/store/PreviewController.h"
#include "app/store/WatermarkStore.h"
#include "core/errors/WatermarkError.h"
#include "core/image/RgbaBitmap.h"
#include "core/platform/Vips.h"
#include "localization/PreferencesStore.h"
#include "tests/app/StoreTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cairo-pdf.h>
#include <fstream>

using namespace quillary;
using namespace quillary::app;
using namespace quillary::app::test;

namespace {

// The tests make small pictures and PDFs on the spot, open them in a real store and act on its
// controllers as the window would. Loading, preparing and exporting run in the background, so a
// test starts a step, waits for its end and then compares. Where the live preview matters, a
// PreviewController is attached and switched on before the files are opened, and its signals are
// counted to tell a reused result from new work. File panels are answered by the test itself.
// Preferences last for the whole run and are cleared key by key before a test.
vips::VImage picture(int width, int height, double shade = 90) {
    ensureVipsStarted();
    return vips::VImage::black(width, height)
        .new_from_image({shade, 140, 200})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// `count` frames of width × height stacked, written as an animation.
vips::VImage frames(int width, int height, int count) {
    // An animation is one tall picture with a note of the height of a frame. Three frames of 8 × 8
    // are 8 × 24 pixels with page-height 8. The note is set on a copy because libvips pictures can
    // share their data.
    vips::VImage stacked = picture(width, height * count).copy();
    stacked.set("page-height", height);
    return stacked;
}

// The default text depends on the language in use. A fixed text keeps tests that switch the
// language, or compare bytes, independent of it.
WatermarkSettings validSettings() {
    WatermarkSettings settings;
    settings.text = "Draft";
    return settings;
}

} // namespace

// The files of a test live in folder_, which is made anew for each test and each data row. Names
// such as a.jpg can therefore be used again without meeting older files.
class WatermarkStoreTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* folder_ = nullptr;

    // Joins a name to the temporary folder without creating anything. It needs folder_, so it can
    // be called between init and cleanup but not from a _data function.
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder_->path().toStdString()) / name;
    }
    // The extension in the name decides the format written. Using a name again overwrites the
    // file, which some tests do on purpose to change a source after it was opened; another shade
    // then gives other bytes for the same size.
    std::filesystem::path jpeg(const std::string& name, int width = 64, int height = 48,
                               double shade = 90) const {
        picture(width, height, shade).write_to_file(path(name).c_str());
        return path(name);
    }
    // A PDF of `pages` small pages, each with a filled square.
    std::filesystem::path pdf(const std::string& name, int pages) const {
        // The page size is in points. Drawing is sent to the page by cairo_show_page, and the next
        // round starts on an empty one, so the colour and the square are set again for each page.
        cairo_surface_t* surface = cairo_pdf_surface_create(path(name).c_str(), 200, 300);
        cairo_t* cairo = cairo_create(surface);
        for (int page = 0; page < pages; ++page) {
            cairo_set_source_rgb(cairo, 0.8, 0.1, 0.1);
            cairo_rectangle(cairo, 20, 20, 60, 60);
            cairo_fill(cairo);
            cairo_show_page(cairo);
        }
        // The context holds a reference to the surface, so both have to be released. The PDF is
        // complete only after the surface is gone, which is why the path is returned last.
        cairo_destroy(cairo);
        cairo_surface_destroy(surface);
        return path(name);
    }

private Q_SLOTS:
    void init() {
        // One set of preferences serves the whole run, so the keys that these tests change are
        // removed here. A new test that saves another key has to add it, or later tests start from
        // its value.
        preferences().remove("watermarkSettings");
        preferences().remove("appLanguage");
        preferences().remove("recipients");
        preferences().remove("pdfWatermark");
        folder_ = new QTemporaryDir();
        QVERIFY(folder_->isValid());
    }
    void cleanup() {
        // Deleting the object also removes the folder and the files in it. The pointer is cleared
        // so that a use between two tests cannot reach a deleted object.
        delete folder_;
        folder_ = nullptr;
    }

    // State and persistence ---------------------------------------------------------------

    void firstStartWithEmptyPreferences() {
        WatermarkStore store;
        QCOMPARE(store.watermark()->settings(), WatermarkSettings());
        // The default text is a translated one. It is compared with the translation for the
        // current language and not with a fixed string, so the test holds on a machine set to
        // another language.
        QCOMPARE(QString::fromStdString(store.watermark()->settings().text),
                 QString::fromStdString(AppLanguage::current().text("仅供指定用途使用")));
        QCOMPARE(store.output()->imageFormat(), ImageFormat::original);
        QVERIFY(store.output()->imageOptions() == ImageExportOptions());
        QCOMPARE(store.output()->displayUnit(), FileSizeUnit::automatic);
        QCOMPARE(store.files()->sourceCount(), 0);
        QVERIFY(!store.files()->selectedSource());
        QVERIFY(!store.exporter()->canExportAll());
        // Nothing is written back at start.
        QVERIFY(!preferences().string("watermarkSettings"));
    }

    void changedOpacitySurvivesARestart() {
        {
            // The inner block ends the life of this store before the next one starts. Settings are
            // otherwise written after a pause in the changes, and nothing here waits for that
            // pause, so the last value has to be written when the store goes.
            WatermarkStore store;
            QSignalSpy changed(store.watermark(), &WatermarkController::settingsChanged);
            // This is a value to edit, not a view into the store: the opacity set on it reaches
            // the settings with the assignment that follows.
            SettingsValue value = store.watermark()->settingsValue();
            value.setOpacity(0.61);
            store.watermark()->setSettingsValue(value);
            QCOMPARE(changed.count(), 1);
            store.watermark()->setSettingsValue(value); // equal: saved again, announced to nobody
            QCOMPARE(changed.count(), 1);
        }
        WatermarkStore again;
        QCOMPARE(again.watermark()->settings().opacity, 0.61);
    }

    // A dragged slider: many assignments in a row write the preferences once they pause,
    // with the last value.
    void aBurstOfChangesIsSavedOnceItPauses() {
        WatermarkStore store;
        SettingsValue value = store.watermark()->settingsValue();
        for (int step = 1; step <= 20; ++step) {
            value.setOpacity(0.3 + step * 0.01);
            store.watermark()->setSettingsValue(value);
        }
        // The loop never returns to the event loop, so no timer could fire in between, however
        // slow the machine is. A write found here would have been made directly by one of the
        // assignments.
        QVERIFY(!preferences().string("watermarkSettings")); // nothing written yet
        QTRY_VERIFY_WITH_TIMEOUT(preferences().string("watermarkSettings").has_value(), patience);
        QCOMPARE(*WatermarkSettings::fromJson(*preferences().string("watermarkSettings")),
                 store.watermark()->settings());
        // The last step gives 0.3 + 20 × 0.01 = 0.5. Together with the line above it shows that
        // the saved value is the last of the burst and not one from its middle.
        QCOMPARE(store.watermark()->settings().opacity, 0.5);
    }

    void unusableStoredSettingsGiveTheDefaults_data() {
        QTest::addColumn<QString>("stored");
        // A scale of 0.5 is well-formed JSON but outside the accepted range. The rows cover three
        // ways to fail: a value out of range, a member that is not there and text that is no JSON.
        WatermarkSettings wide = validSettings();
        wide.scale = 0.5;
        QTest::newRow("scale 0.5") << QString::fromStdString(*wide.toJson());
        // Starts from a complete object and puts another key in the place of opacity. One missing
        // member is enough for the whole set to be refused; the members that are present are not
        // used on their own.
        std::string missing = *validSettings().toJson();
        missing.replace(missing.find("\"opacity\""), 15, "\"opacityX\":0.2");
        QTest::newRow("member missing") << QString::fromStdString(missing);
        QTest::newRow("not JSON") << QStringLiteral("{\"text\":");
    }
    void unusableStoredSettingsGiveTheDefaults() {
        QFETCH(QString, stored);
        QVERIFY(preferences().setString("watermarkSettings", stored.toStdString()));
        WatermarkStore store;
        QCOMPARE(store.watermark()->settings(), WatermarkSettings());
        // Falling back to the defaults must not write them. The stored text stays as it was, so
        // that merely starting the program does not replace what the user had saved.
        QCOMPARE(QString::fromStdString(*preferences().string("watermarkSettings")), stored);
    }

    // Preference files from before the choice, or with a value no mode has, give the
    // stamp annotation.
    void pdfWatermarkStartsFromThePreferences_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        // The null string stands for a preference that was never saved, and the test writes no key
        // for it. An empty string would be a saved value, which is another case.
        QTest::newRow("none saved") << QString() << int(OutputController::AnnotationWatermark);
        QTest::newRow("page") << QStringLiteral("page") << int(OutputController::PageWatermark);
        QTest::newRow("annotation")
            << QStringLiteral("annotation") << int(OutputController::AnnotationWatermark);
        // The saved word is matched with its case: Page is not page, so it counts as unknown.
        QTest::newRow("unknown") << QStringLiteral("Page")
                                 << int(OutputController::AnnotationWatermark);
    }
    void pdfWatermarkStartsFromThePreferences() {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        if (!stored.isNull())
            QVERIFY(preferences().setString("pdfWatermark", stored.toStdString()));
        WatermarkStore store;
        QCOMPARE(store.output()->pdfWatermarkIndex(), mode);
    }

    // Goes through both modes in an order that makes each round a real change: the first starts
    // from the default annotation and chooses the page, the second starts from the saved page and
    // chooses the annotation. In the reverse order the first round would change nothing.
    void pdfWatermarkChoiceIsSavedAndReachesTheExport() {
        QList<std::string> written;
        for (int mode :
             {int(OutputController::PageWatermark), int(OutputController::AnnotationWatermark)}) {
            {
                WatermarkStore store;
                store.language()->setLanguage(QStringLiteral("en"));
                store.watermark()->setSettings(validSettings());
                QSignalSpy changed(store.output(), &OutputController::pdfWatermarkChanged);
                QSignalSpy caption(store.output(), &OutputController::pdfWatermarkCaptionChanged);
                const QString before = store.output()->pdfWatermarkCaption();
                store.output()->setPdfWatermarkIndex(mode);
                store.output()->setPdfWatermarkIndex(mode); // the same: nothing
                store.output()->setPdfWatermarkIndex(2);    // no such mode: ignored
                // Each round starts from the other round's saved choice.
                QCOMPARE(changed.count(), 1);
                QCOMPARE(caption.count(), 1);
                QCOMPARE(store.output()->pdfWatermarkCaption(),
                         store.language()->text(QString::fromUtf8(
                             captionKey(allPDFWatermarkModes[static_cast<std::size_t>(mode)]))));
                QVERIFY(store.output()->pdfWatermarkCaption() != before);
                store.language()->setLanguage(
                    QStringLiteral("de")); // the caption follows the language
                QCOMPARE(caption.count(), 2);

                open(store, {pdf("source.pdf", 2)});
                store.exporter()->exportDocument();
                store.dialogs()->answerPanel({urlOf(path("copy.pdf"))});
                waitForExport(store);
                QVERIFY(store.dialogs()->error().isEmpty());
                // Both rounds use the same file names in the same folder. The bytes are taken now,
                // before the next round writes over them.
                written.append(readFile(path("copy.pdf")));
            }
            // A new store, built after the first has gone, shows that the choice was saved and did
            // not merely stay in memory.
            WatermarkStore again;
            QCOMPARE(again.output()->pdfWatermarkIndex(), mode);
        }
        QCOMPARE(preferences().string("pdfWatermark"), std::optional<std::string>("annotation"));
        // The copy in the page content has the form among the page's resources and no stamp
        // annotation; the other is the other way round.
        QVERIFY(written[0].find("/QuillaryWatermark0") != std::string::npos);
        // The searches look at the raw bytes of the file, so they depend on these names standing
        // there uncompressed. Checking for both presence and absence in each copy keeps a file
        // with both kinds of watermark from passing.
        QVERIFY(written[0].find("/Stamp") == std::string::npos);
        QVERIFY(written[1].find("/QuillaryWatermark0") == std::string::npos);
        QVERIFY(written[1].find("/Stamp") != std::string::npos);
    }

    void writableFormatsAreFoundOffTheInterfaceThread() {
        WatermarkStore store;
        QSignalSpy found(store.output(), &OutputController::formatChoicesChanged);
        // Reads the list anew with each call, as a view does after the change signal. The values
        // are the format numbers, so they can be compared without regard to the labels and their
        // language.
        auto offered = [&store] {
            QList<int> values;
            for (const QVariant& choice : store.output()->formatChoices())
                values.append(choice.toMap().value(QStringLiteral("value")).toInt());
            return values;
        };
        // The first question starts the search and is answered with every format at once.
        QCOMPARE(offered().size(), static_cast<qsizetype>(allImageFormats.size()));
        // The search runs at idle priority, which a busy machine serves only when nothing else
        // wants the processors: with four busy processes on two cores it took 10 to 50 s.
        QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 4 * patience);
        QList<int> writable;
        // The expected list comes from asking the library directly on this thread. It depends on
        // how the library was built on this machine, so no fixed list is written down here.
        for (ImageFormat format : availableImageFormats())
            writable.append(static_cast<int>(format));
        QCOMPARE(offered(), writable);
        QCOMPARE(found.count(), 1); // searched once
    }

    // A language is saved on the spot, unlike the watermark settings, which wait for a pause.
    // Besides the store's own texts it changes the default locale and the translations used by Qt
    // itself.
    void languageChangeIsSavedAtOnceAndReachesTheToolkit() {
        WatermarkStore store;
        QSignalSpy changed(store.language(), &LanguageController::languageChanged);
        store.language()->setLanguage(QStringLiteral("zh-Hans"));
        QCOMPARE(preferences().string("appLanguage"), std::optional<std::string>("zh-Hans"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QCOMPARE(store.language()->text(QStringLiteral("设置")), QStringLiteral("设置"));
        // Qt's own texts (standard dialog buttons) follow.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

        store.language()->setLanguage(QStringLiteral("en"));
        QCOMPARE(preferences().string("appLanguage"), std::optional<std::string>("en"));
        QCOMPARE(store.language()->text(QStringLiteral("设置")), QStringLiteral("Settings"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        store.language()->setLanguage(QStringLiteral("xx")); // not listed: ignored
        QCOMPARE(store.language()->languageId(), QStringLiteral("en"));
        // Two accepted languages give two signals. The unlisted one in between the checks must
        // neither switch the language nor announce anything.
        QCOMPARE(changed.count(), 2);
    }

    void textTurnsArgumentsIntoPlainStrings() {
        WatermarkStore store;
        store.language()->setLanguage(QStringLiteral("en"));
        // Numbers handed over from a view may be whole or floating. Here 12.0 has to come out as
        // 12, without a decimal part, and 1234567 below has to stay free of grouping marks.
        QCOMPARE(store.language()->text(QStringLiteral("第 %@ / %@ 页"), {2, 12.0}),
                 store.language()->text(QStringLiteral("第 %@ / %@ 页"),
                                        {QStringLiteral("2"), QStringLiteral("12")}));
        QVERIFY(store.language()
                    ->text(QStringLiteral("文件 · %@"), {1234567})
                    .contains(QStringLiteral("1234567")));
    }

    // Choosing the file that is already selected is not ignored. It counts as a new start: the
    // revision changes, the page goes from 2 back to 0 and the original is no longer shown.
    void selectingTheSameFileAgainRestartsItsPreview() {
        WatermarkStore store;
        open(store, {pdf("doc.pdf", 3)});
        store.files()->setPage(2);
        store.files()->setShowOriginal(true);
        const QUuid before = store.files()->sourceRevision();
        store.files()->setSelectedUrl(store.files()->selectedUrl());
        QVERIFY(store.files()->sourceRevision() != before);
        QCOMPARE(store.files()->page(), 0);
        QCOMPARE(store.files()->showOriginal(), false);
    }

    // While resize is off the two fields show the size of the turned picture and follow its turns.
    // Once resize is on they hold the user's choice, and a turn must leave them alone.
    void resizeFieldsFollowTheTurnedPicture() {
        WatermarkStore store;
        open(store, {jpeg("big.jpg", 4000, 3000)});
        QCOMPARE(store.output()->imageOptions().width, 4000);
        QCOMPARE(store.output()->imageOptions().height, 3000);
        // One turn swaps the sides, 4000 × 3000 to 3000 × 4000. The loop below adds three more,
        // and four turns count as none, so the number stays within 0 to 3.
        store.output()->rotate(+1);
        QCOMPARE(store.output()->imageOptions().width, 3000);
        QCOMPARE(store.output()->imageOptions().height, 4000);
        for (int i = 0; i < 3; ++i)
            store.output()->rotate(+1);
        QCOMPARE(store.output()->imageOptions().quarterTurns, 0);
        // Turning back from 0 gives 3 and not -1: one turn to the left is the same as three to the
        // right.
        store.output()->rotate(-1);
        QCOMPARE(store.output()->imageOptions().quarterTurns, 3);

        // The box of 1000 × 700 is not the shape of the picture. A swap or a refill from the
        // source during the next turn would show in either field.
        ImageExportOptions chosen = store.output()->imageOptions();
        chosen.resize = true;
        chosen.width = 1000;
        chosen.height = 700;
        store.output()->setImageOptions(chosen);
        store.output()->rotate(+1);
        QCOMPARE(store.output()->imageOptions().width, 1000);
        QCOMPARE(store.output()->imageOptions().height, 700);
    }

    void resetImageOptionsKeepsThePicturesSize() {
        WatermarkStore store;
        open(store, {jpeg("small.jpg", 800, 600)});
        ImageExportOptions options = store.output()->imageOptions();
        options.quarterTurns = 1;
        options.quality = 0.4;
        options.compression = CompressionMode::targetSize;
        store.output()->setImageOptions(options);
        store.output()->setImageFormat(ImageFormat::png);
        // Reset gives the defaults except for the size, which belongs to the open picture. The
        // fields return to 800 × 600, the size without the turn, and not to an empty size. The
        // file format goes back to the original one too.
        store.output()->resetImageOptions();
        QCOMPARE(store.output()->imageOptions().quarterTurns, 0);
        QCOMPARE(store.output()->imageOptions().resize, false);
        QCOMPARE(store.output()->imageOptions().width, 800);
        QCOMPARE(store.output()->imageOptions().height, 600);
        QCOMPARE(store.output()->imageOptions().quality, 0.9);
        QCOMPARE(store.output()->imageOptions().compression, CompressionMode::quality);
        QCOMPARE(store.output()->imageFormat(), ImageFormat::original);
    }

    // Opening files -----------------------------------------------------------------------

    void openingKeepsGoodFilesAndReportsTheOthers() {
        WatermarkStore store;
        store.language()->setLanguage(QStringLiteral("en"));
        // Three frames make this file an animation, which the store refuses. It stands between two
        // good files, so the test also sees that loading goes on after a failure.
        frames(8, 8, 3).write_to_file(path("b.gif").c_str());
        open(store, {jpeg("a.jpg"), path("b.gif"), pdf("c.pdf", 2)});
        QCOMPARE(store.files()->sourceCount(), 2);
        QCOMPARE(store.files()->documents()[0].name(), std::string("a.jpg"));
        QCOMPARE(store.files()->documents()[1].name(), std::string("c.pdf"));
        QCOMPARE(store.files()->selectedSource()->name(), std::string("a.jpg"));
        QCOMPARE(store.dialogs()->error(),
                 store.language()->text(QStringLiteral("部分文件未能打开：\n")) +
                     QStringLiteral("b.gif：") +
                     QString::fromStdString(errorDescription(WatermarkError::animatedImage)));
    }

    void openingThroughTheDialog() {
        WatermarkStore store;
        QSignalSpy asked(store.dialogs(), &DialogController::panelChanged);
        store.files()->openFiles();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("open"));
        QCOMPARE(store.dialogs()->panel().title,
                 store.language()->text(QStringLiteral("选择图片或 PDF（可多选）")));
        QVERIFY(store.dialogs()->panel().nameFilters.join(u' ').contains(QStringLiteral("*.pdf")));
        // The panel closes as soon as it is answered, while the file is still to be loaded. The
        // count is therefore waited for and the closed panel is not.
        store.dialogs()->answerPanel({urlOf(jpeg("chosen.jpg"))});
        QVERIFY(store.dialogs()->panel().kind.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(store.files()->sourceCount(), 1, patience);

        store.files()->openFiles();
        store.dialogs()->answerPanel({}); // cancelled
        QCOMPARE(store.files()->sourceCount(), 1);
        QVERIFY(!store.files()->isLoading());
    }

    void aLinkIsListedUnderItsTarget() {
        WatermarkStore store;
        const std::filesystem::path target = jpeg("photo.jpg");
        std::filesystem::create_symlink(target, path("link.jpg"));
        // The link is given twice and its target once. All three lead to the same file, so one
        // document is listed, under the name of the target.
        open(store, {path("link.jpg"), path("link.jpg"), target});
        QCOMPARE(store.files()->sourceCount(), 1);
        QCOMPARE(store.files()->documents()[0].url, target);
        QCOMPARE(store.files()->documents()[0].name(), std::string("photo.jpg"));
    }

    void twelveFailuresGiveTenLines() {
        WatermarkStore store;
        std::vector<std::filesystem::path> bad;
        for (int i = 0; i < 12; ++i) {
            bad.push_back(path("bad" + std::to_string(i) + ".png"));
            // The name says PNG and the contents are plain text. Such a file is found to be bad
            // when it is opened, not by its extension.
            writeFile(bad.back(), "not a picture");
        }
        open(store, bad);
        QCOMPARE(store.files()->sourceCount(), 0);
        QVERIFY(!store.files()->selectedSource());
        const QStringList lines = store.dialogs()->error().split(u'\n');
        QCOMPARE(lines.size(), 11); // the heading's line, then ten failures
        // The numbers start at 0, so bad9 is the tenth failure. The last two, bad10 and bad11, get
        // no line, which keeps the message at a length that a dialog can show.
        QVERIFY(lines[10].startsWith(QStringLiteral("bad9.png：")));
    }

    void aFileOpenedAgainIsRefreshedInPlace() {
        WatermarkStore store;
        const std::filesystem::path first = jpeg("first.jpg", 40, 30);
        open(store, {first, jpeg("second.jpg")});
        // Writes other contents under the same name, 50 × 20 in place of 40 × 30. The width of 50
        // checked below can come only from reading the file again.
        jpeg("first.jpg", 50, 20);
        open(store, {first});
        QCOMPARE(store.files()->sourceCount(), 2);
        QCOMPARE(store.files()->documents()[0].url, first);
        QCOMPARE(store.files()->documents()[0].size.width, 50.0);
        QCOMPARE(store.files()->selectedSource()->url, first);
    }

    // Removing another file leaves the selection alone. Removing the selected one moves it to a
    // file that is left, and an empty list leaves an empty URL, so the selection never names a
    // file that is not listed.
    void removingRepairsTheSelection() {
        WatermarkStore store;
        open(store, {jpeg("a.jpg"), jpeg("b.jpg"), jpeg("c.jpg")});
        store.files()->setSelectedUrl(urlOf(path("b.jpg")));
        store.files()->remove(urlOf(path("c.jpg")));
        QCOMPARE(store.files()->selectedSource()->name(), std::string("b.jpg"));
        store.files()->remove(urlOf(path("b.jpg")));
        QCOMPARE(store.files()->selectedSource()->name(), std::string("a.jpg"));
        store.files()->clearSources();
        QCOMPARE(store.files()->sourceCount(), 0);
        QVERIFY(store.files()->selectedUrl().isEmpty());
    }

    void filesArrivingDuringAnExportWaitForIt() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        // The long PDF keeps the export busy while the following lines run. They need it still at
        // work, and with a short document it could be over before the other files arrive.
        open(store, {pdf("long.pdf", 60), jpeg("a.jpg")});
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("folder"));
        QDir(folder_->path()).mkdir(QStringLiteral("out"));
        store.dialogs()->answerPanel({urlOf(path("out"))});
        QVERIFY(store.exporter()->isExporting());
        // A drop during an export is refused with false, and the file is forgotten. A file handed
        // over by the desktop is held back instead and loaded when the export has ended.
        QVERIFY(!store.files()->drop({urlOf(jpeg("dropped.jpg"))}));
        store.files()->enqueue({urlOf(jpeg("handed.jpg"))}); // handed over by the desktop
        QVERIFY(!store.files()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(store.files()->sourceCount() == 3, patience);
        QCOMPARE(store.files()->documents()[2].name(), std::string("handed.jpg"));
        QVERIFY(!store.exporter()->exportResult()); // the new load cleared the summary
        QVERIFY(store.files()->sources()->indexOf(path("dropped.jpg")) < 0);
    }

    // Live preparation ----------------------------------------------------------------------

    void restingSlidersEncodeOnce() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 640, 480)});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);

        // Attached after the first encoding has finished, so it counts only what the changes below
        // start.
        QSignalSpy encodings(&preview, &PreviewController::encodingStarted);
        WatermarkSettings settings = store.watermark()->settings();
        for (int i = 1; i <= 10; ++i) {
            settings.opacity = 0.2 + i * 0.05;
            store.watermark()->setSettings(settings);
            // The ten changes come about 100 ms apart, so together they take at least a second. No
            // encoding in all that time means that the pause is counted from the latest change and
            // not from the first.
            QTest::qWait(100);
            QCOMPARE(encodings.count(), 0); // the pause starts again with every change
        }
        // A prepared image is current only for the settings it was made with. The one from before
        // the loop no longer counts, so this wait ends with the new encoding.
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        QCOMPARE(encodings.count(), 1);
        QVERIFY(!store.output()->isCalculating());
        QVERIFY(preview.hasImage());
        // What an export of the same inputs writes.
        WatermarkEngine::exportFile(*store.files()->selectedSource(), path("export.jpg"),
                                    store.watermark()->settings(), store.output()->imageFormat(),
                                    store.output()->imageOptions(), PDFCompressionMode::standard,
                                    {});
        // The size shown in the window is that of the prepared image. Equal bytes show that an
        // export with the same inputs writes just that file, and so that the shown size is the
        // real one.
        QCOMPARE(readFile(path("export.jpg")), store.output()->currentPreparedImage()->data());
    }

    void theOriginalAndThePageReuseTheKeptEncoding() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 320, 240)});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        const std::string bytes = store.output()->currentPreparedImage()->data();

        QSignalSpy encodings(&preview, &PreviewController::encodingStarted);
        QSignalSpy finished(&preview, &PreviewController::runFinished);
        // Showing the original changes what is on display but not what an export would write. The
        // preview makes a run for it, while the prepared bytes remain valid.
        store.files()->setShowOriginal(true);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, patience);
        QVERIFY(preview.hasImage());
        store.files()->setShowOriginal(false);
        store.files()->setPage(1);
        // The two changes just before may be served by one run or by two. The test therefore asks
        // for at least one more finished run and for rest, not for an exact number.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2 && !preview.isRendering(), patience);
        QCOMPARE(encodings.count(), 0);
        QCOMPARE(store.output()->currentPreparedImage()->data(), bytes);
    }

    void aPdfClearsThePreparedImage() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 320, 240), pdf("doc.pdf", 2)});
        // A prepared image has to exist before the PDF is chosen. Without this wait its absence
        // further down would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        QSignalSpy encodings(&preview, &PreviewController::encodingStarted);
        store.files()->setSelectedUrl(urlOf(path("doc.pdf")));
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isRendering() && preview.hasImage(), patience);
        QVERIFY(!store.output()->currentPreparedImage());
        store.files()->setPage(1);
        // Turning a page of the PDF draws again but encodes nothing. Live preparation belongs to
        // pictures, so the count stays at 0 and no calculation is left running.
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isRendering(), patience);
        QCOMPARE(encodings.count(), 0);
        QVERIFY(!store.output()->isCalculating());
    }

    void aFailedEncodingShowsItsMessage() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        // Noise hardly compresses, and a target of a single byte is out of reach in any case. The
        // preparation has to give up with a message and not go on trying.
        vips::VImage noise = vips::VImage::gaussnoise(200, 200).cast(VIPS_FORMAT_UCHAR);
        noise.write_to_file(path("noise.png").c_str());
        open(store, {path("noise.png")});
        ImageExportOptions options = store.output()->imageOptions();
        options.compression = CompressionMode::targetSize;
        options.sizeUnit = FileSizeUnit::bytes;
        options.targetSize = 1;
        store.output()->setImageOptions(options);
        // The wait is for the message because no prepared image will come. Once it is there, the
        // same text stands next to the size and in the preview, and the picture is taken away.
        QTRY_VERIFY_WITH_TIMEOUT(!store.output()->calculationError().isEmpty(), patience);
        const QString message =
            QString::fromStdString(errorDescription(WatermarkError::targetTooSmall));
        QCOMPARE(store.output()->calculationError(), message);
        QCOMPARE(preview.previewError(), message);
        QVERIFY(!preview.hasImage());
        QVERIFY(!store.output()->isCalculating());
    }

    void aBlankTextShowsTheUntouchedPicture() {
        WatermarkStore store;
        WatermarkSettings blank = validSettings();
        // Spaces and a line break count as no text at all, so the settings are not valid for an
        // export although the string is not empty.
        blank.text = "  \n ";
        store.watermark()->setSettings(blank);
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 320, 240)});
        QTRY_VERIFY_WITH_TIMEOUT(!store.output()->calculationError().isEmpty(), patience);
        QCOMPARE(store.output()->calculationError(),
                 QString::fromStdString(errorDescription(WatermarkError::invalidSettings)));
        // Unlike a failed encoding, a blank text is a normal state while typing. The picture stays
        // on display without a watermark, and the message appears at the size and not over the
        // preview.
        QVERIFY(preview.hasImage());
        QVERIFY(preview.previewError().isEmpty());
        QVERIFY(!store.exporter()->canExportAll());
    }

    // A change is answered in two steps: a quick draft painted over the kept picture, then the
    // true encoding after the pause. The test holds both moments apart by counting drafts and
    // encodings.
    void aDraftFollowsAChangeAtOnceThenTheEncodingReplacesIt() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 640, 480)});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);
        QSignalSpy drafts(&preview, &PreviewController::draftShown);
        QSignalSpy encodings(&preview, &PreviewController::encodingStarted);
        WatermarkSettings settings = store.watermark()->settings();
        // The first change may still wait for the picture to be laid out.
        settings.opacity = 0.5;
        store.watermark()->setSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(drafts.count() == 1, patience);
        // The first round is allowed to finish completely, encoding included. The second change
        // then starts from rest, and its draft can be expected without any waiting.
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);
        const QImage before = preview.image();

        settings.opacity = 0.9;
        settings.angle = -20;
        store.watermark()->setSettings(settings);
        // One pass of the event loop, as before the next frame: the draft is on display.
        QCoreApplication::processEvents();
        QCOMPARE(drafts.count(), 2);
        QVERIFY(preview.image() != before);
        // Draft and encoding have the same size, so the picture does not jump when one replaces
        // the other.
        QCOMPARE(preview.image().size(), before.size());
        QVERIFY(preview.isRendering());
        QCOMPARE(encodings.count(), 1);                   // the encoding still waits for the pause
        QVERIFY(!store.output()->currentPreparedImage()); // a draft is no prepared image

        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage() && !preview.isRendering(),
                                 patience);
        QCOMPARE(encodings.count(), 2);
        const RgbaBitmap thumbnail = store.output()->currentPreparedImage()->thumbnailBitmap(1500);
        // This image borrows the pixels of the thumbnail, with four bytes to a pixel. The
        // conversion makes a copy of its own in the format the preview holds, so the two can be
        // compared.
        const QImage expected =
            QImage(reinterpret_cast<const uchar*>(thumbnail.pixels.data()), thumbnail.width,
                   thumbnail.height, thumbnail.width * 4, QImage::Format_RGBA8888)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(preview.image(), expected);
    }

    void aPdfPageIsRenderedOnceAndItsWatermarkRepainted() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {pdf("doc.pdf", 2)});
        QTRY_VERIFY_WITH_TIMEOUT(preview.hasImage() && !preview.isRendering(), patience);
        const QImage first = preview.image();
        QSignalSpy finished(&preview, &PreviewController::runFinished);

        WatermarkSettings settings = store.watermark()->settings();
        settings.opacity = 0.8;
        store.watermark()->setSettings(settings);
        // A single pass of the event loop has to be enough. A page that had to be rendered in the
        // background would normally not be finished by then.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1); // no rendering: the kept page is painted again
        QVERIFY(preview.image() != first);
        QCOMPARE(preview.image().size(), first.size());

        // The second page has not been shown before, so it has to be rendered and the test waits
        // for it. The way back to the first page below takes one pass, since that page was kept.
        store.files()->setPage(1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, patience);
        store.files()->setPage(0);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 3);
        // The original is the same kept page without the watermark on top, so it too appears
        // within one pass.
        store.files()->setShowOriginal(true);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 4);
        QVERIFY(preview.previewError().isEmpty());
        QVERIFY(!store.output()->currentPreparedImage());
    }

    void numbersInFieldsFollowTheToolkitLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("large");
        // The first number has eight decimals and is exact in binary (500 / 1024), so a text cut
        // short would show. The second is above a thousand, where a grouping mark would appear.
        QTest::newRow("en") << "en"
                            << "0.48828125"
                            << "1234.5";
        QTest::newRow("de") << "de"
                            << "0,48828125"
                            << "1234,5";
    }
    void numbersInFieldsFollowTheToolkitLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, decimal);
        QFETCH(QString, large);
        WatermarkStore store;
        // Set after the store is built, because a store sets the default locale to suit its own
        // language and would undo an earlier choice.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(store.language()->decimalText(0.48828125), decimal);
        QCOMPARE(store.language()->decimalText(1234.5), large); // no grouping
        QCOMPARE(store.language()->decimalText(500), QStringLiteral("500"));
        QCOMPARE(store.language()->parseDecimal(large), QVariant(1234.5));
        // Text that is a number only at its start gives an empty value and not 12. The caller can
        // so tell bad input from a number.
        QCOMPARE(store.language()->parseDecimal(QStringLiteral("12abc")), QVariant());
        QCOMPARE(store.language()->wholeNumberText(30000), QStringLiteral("30000"));
        // Spaces around a whole number are accepted. A decimal in the same field is refused below
        // and not rounded.
        QCOMPARE(store.language()->parseWholeNumber(QStringLiteral(" 1920 ")),
                 QVariant(qint64(1920)));
        QCOMPARE(store.language()->parseWholeNumber(decimal), QVariant());
        // The default locale belongs to the whole process, so it is set back to the store's for
        // the tests that follow.
        QLocale::setDefault(QLocale(store.language()->localeName()));
    }

    // Export --------------------------------------------------------------------------------

    void canExportChecksInOrder() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        // An empty list cannot be exported even with valid settings. This comes first, before any
        // file is open.
        QVERIFY(!store.exporter()->canExport({}));
        open(store, {jpeg("a.jpg"), pdf("b.pdf", 1)});
        const std::vector<SourceDocument> both = store.files()->documents();
        const std::vector<SourceDocument> onlyPdf{both[1]};
        QVERIFY(store.exporter()->canExport(both));

        ImageExportOptions bad = store.output()->imageOptions();
        // Quality is a share of 1, as in 0.9, so 7 is out of range. The store keeps the value as
        // it was given and refuses the export, so a field can hold unfinished input.
        bad.quality = 7;
        store.output()->setImageOptions(bad);
        QVERIFY(!store.exporter()->canExport(both));   // images need valid options
        QVERIFY(store.exporter()->canExport(onlyPdf)); // PDFs do not use them
        QVERIFY(store.exporter()->canExportDocument(urlOf(path("b.pdf"))));

        WatermarkSettings blank = validSettings();
        // The watermark settings concern each kind of file, so a blank text stops the PDF as well,
        // which the bad picture options above did not.
        blank.text = " ";
        store.watermark()->setSettings(blank);
        QVERIFY(!store.exporter()->canExport(onlyPdf));
    }

    void singleExportSuggestsANameAndWritesThePreparedBytes() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        const std::filesystem::path source = jpeg("photo.jpg", 320, 240, 90);
        open(store, {source});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        // Kept as a copy, since the comparison comes after the export and the prepared image may
        // have changed by then.
        const std::string prepared = store.output()->currentPreparedImage()->data();
        // The source changes on disk: an export that encoded again would differ.
        jpeg("photo.jpg", 320, 240, 10);

        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("save"));
        QCOMPARE(store.dialogs()->panel().suggestedName, QStringLiteral("photo_watermarked.jpg"));
        // The format is the original one and the source is a JPEG, so one filter is offered. A
        // choice of other endings here would suggest a conversion that the panel does not make.
        QCOMPARE(store.dialogs()->panel().nameFilters.size(), 1);
        QVERIFY(store.dialogs()->panel().nameFilters[0].contains(QStringLiteral("*.jpg")));
        QVERIFY(!store.dialogs()->panel().nameFilters[0].contains(QStringLiteral("*.png")));
        QSignalSpy progress(store.exporter(), &ExportController::progressChanged);
        store.dialogs()->answerPanel({urlOf(path("copy"))}); // typed without an extension
        waitForExport(store);
        // The name was typed as copy, and the ending of the format was added to it. The file found
        // there holds the bytes prepared before the source changed.
        QCOMPARE(readFile(path("copy.jpg")), prepared);
        QCOMPARE(store.exporter()->progress(), 1.0);
        QCOMPARE(store.exporter()->exportedUrl(), urlOf(path("copy.jpg")));
        QCOMPARE(store.exporter()->exportedBytes(), static_cast<qint64>(prepared.size()));
        QVERIFY(store.dialogs()->error().isEmpty());
    }

    // One export of three files in which one fails. The finished copies are kept and counted, the
    // failure is listed by name, and both are told to the user.
    void batchSummaryAndFailureAlert() {
        WatermarkStore store;
        store.language()->setLanguage(QStringLiteral("en"));
        store.watermark()->setSettings(validSettings());
        open(store, {jpeg("a.jpg"), pdf("b.pdf", 2), jpeg("c.jpg")});
        // Removed after loading, so the store still lists the file and the panel below speaks of 3
        // files. The loss shows when the export comes to read it.
        std::filesystem::remove(path("c.jpg")); // fails during the export
        QDir(folder_->path()).mkdir(QStringLiteral("out"));
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().acceptLabel,
                 store.language()->text(QStringLiteral("导出全部 %@ 个文件"), {3}));
        store.dialogs()->answerPanel({urlOf(path("out"))});
        waitForExport(store);
        QCOMPARE(store.exporter()->exportResult()->files.size(), 2u);
        QVERIFY(std::filesystem::exists(path("out/a_watermarked.jpg")));
        QVERIFY(std::filesystem::exists(path("out/b_watermarked.pdf")));
        QCOMPARE(store.exporter()->exportedUrl(), urlOf(path("out")));
        const qint64 bytes =
            static_cast<qint64>(std::filesystem::file_size(path("out/a_watermarked.jpg")) +
                                std::filesystem::file_size(path("out/b_watermarked.pdf")));
        // The total covers the two copies that were written. The failed file adds nothing to it.
        QCOMPARE(store.exporter()->exportedBytes(), bytes);
        QCOMPARE(store.exporter()->exportSummary(),
                 store.language()->text(QStringLiteral("%@ %@ 个文件 · %@"),
                                        {store.language()->text(QStringLiteral("已导出")), 2,
                                         store.output()->formatSize(bytes)}) +
                     store.language()->text(QStringLiteral(" · %@ 个失败"), {1}));
        QVERIFY(store.dialogs()->error().startsWith(
            store.language()->text(QStringLiteral("部分文件导出失败，成功的副本已保留：\n")) +
            QStringLiteral("c.jpg：")));
        // The heading ends with the one line break. A single failure follows it without another,
        // so the message has no empty last line.
        QCOMPARE(store.dialogs()->error().count(u'\n'), 1);
    }

    void cancellingAnExport() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        // The 400 pages give the cancel time to arrive while the copy is being made. It is sent
        // right after the panel is answered.
        open(store, {pdf("one.pdf", 400)});
        store.exporter()->exportDocument();
        store.dialogs()->answerPanel({urlOf(path("one-copy.pdf"))});
        store.exporter()->cancelExport();
        waitForExport(store);
        // A cancelled copy leaves nothing under the chosen name, not even a part of it. Cancelling
        // is the user's own wish, so no error is shown either.
        QVERIFY(!std::filesystem::exists(path("one-copy.pdf")));
        QCOMPARE(store.exporter()->exportSummary(),
                 store.language()->text(QStringLiteral("已取消导出")));
        QVERIFY(store.dialogs()->error().isEmpty());

        store.files()->clearSources();
        // A short first file and long later ones, so that the later ones are still being made
        // when the first is written and the cancel arrives, however the work is shared out.
        open(store, {pdf("two.pdf", 10), pdf("three.pdf", 2000), pdf("four.pdf", 2000)});
        QDir(folder_->path()).mkdir(QStringLiteral("out"));
        // Cancel as soon as the first copy is written. Several files are made at once, and a
        // PDF's progress reaches its end before its file is written, so neither the progress
        // nor its signal tells when that is: the file does.
        const std::filesystem::path first = path("out/two_watermarked.pdf");
        QTimer watch;
        // The timer fires while the wait below runs the event loop. It is stopped after the first
        // cancel so that the request is sent once.
        connect(&watch, &QTimer::timeout, &store, [&store, &watch, first] {
            if (std::filesystem::exists(first)) {
                store.exporter()->cancelExport();
                watch.stop();
            }
        });
        // Started before the export so that the first copy cannot be finished unseen.
        watch.start(5);
        store.exporter()->exportDocument();
        store.dialogs()->answerPanel({urlOf(path("out"))});
        waitForExport(store);
        QVERIFY(store.exporter()->exportResult()->cancelled);
        const std::size_t written = store.exporter()->exportResult()->files.size();
        // How many copies are done depends on the timing, so a range is checked: at least the one
        // that set off the cancel, and fewer than all three. Finished copies stay in the folder.
        QVERIFY(written >= 1 && written < 3);
        QVERIFY(std::filesystem::exists(path("out/two_watermarked.pdf")));
        QCOMPARE(store.exporter()->exportSummary(),
                 store.language()->text(
                     QStringLiteral("%@ %@ 个文件 · %@"),
                     {store.language()->text(QStringLiteral("已取消，已完成")),
                      static_cast<int>(written),
                      store.output()->formatSize(store.exporter()->exportedBytes())}));
    }

    // Recipients ----------------------------------------------------------------------------

    void recipientsCountCopiesAndAreSavedApartFromTheSettings() {
        {
            WatermarkStore store;
            store.language()->setLanguage(QStringLiteral("en"));
            store.watermark()->setSettings(validSettings());
            open(store, {jpeg("a.jpg"), pdf("b.pdf", 2)});
            // Without recipients there is one copy for each file, so the number of copies is 2 and
            // not 0.
            QCOMPARE(store.exporter()->copyCount(), 2);
            QCOMPARE(store.watermark()->recipientsCaption(),
                     store.language()->text(QStringLiteral("没有收件人：每个文件导出一份。")));

            QSignalSpy listChanged(store.watermark(), &WatermarkController::recipientsChanged);
            QSignalSpy copiesChanged(store.exporter(), &ExportController::copyCountChanged);
            // The lines are trimmed, empty ones are dropped and a repeated name counts once. The
            // four names and blanks typed here leave Ann and Ben, and 2 files × 2 recipients give
            // 4 copies.
            store.watermark()->setRecipientsText(QStringLiteral(" Ann \n\nBen\nAnn\n"));
            QCOMPARE(store.watermark()->recipients(),
                     (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
            QCOMPARE(store.exporter()->copyCount(), 4);
            QCOMPARE(listChanged.count(), 1);
            QCOMPARE(copiesChanged.count(), 1);
            // Typing on at the end of a line changes the text, not the list.
            store.watermark()->setRecipientsText(QStringLiteral(" Ann \n\nBen\nAnn\n "));
            QCOMPARE(listChanged.count(), 1);
            QCOMPARE(store.watermark()->recipientsText(), QStringLiteral(" Ann \n\nBen\nAnn\n "));
            // The text has no {name}: the caption says the copies are alike.
            QVERIFY(store.watermark()->recipientsCaption().contains(QStringLiteral("{name}")));
            WatermarkSettings named = validSettings();
            named.text = "For {name}";
            store.watermark()->setSettings(named);
            QCOMPARE(
                store.watermark()->recipientsCaption(),
                store.language()->text(
                    QStringLiteral("每次导出为每个文件写入 %@ 份副本，每位收件人一份。"), {2}));
            store.files()->clearSources();
            // The recipients are still there, but 0 files × 2 recipients leave nothing to export.
            QCOMPARE(store.exporter()->copyCount(), 0);
        }
        QCOMPARE(preferences().stringList("recipients"),
                 (std::optional<std::vector<std::string>>{{"Ann", "Ben"}}));
        // The watermark's JSON form is the same as ever: no recipients in it.
        QCOMPARE(WatermarkSettings::fromJson(*preferences().string("watermarkSettings"))->text,
                 std::string("For {name}"));
        QVERIFY(preferences().string("watermarkSettings")->find("Ann") == std::string::npos);
        WatermarkStore again;
        QCOMPARE(again.watermark()->recipients(),
                 (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
        // Only the cleaned list is saved, so a new store rebuilds the text from it with one name
        // to a line. The spaces, the empty line and the second Ann do not come back.
        QCOMPARE(again.watermark()->recipientsText(), QStringLiteral("Ann\nBen"));
        QCOMPARE(again.watermark()->previewRecipient(), 0);
    }

    void thePreviewAndTheLiveSizeShowTheChosenRecipient() {
        WatermarkStore store;
        WatermarkSettings named = validSettings();
        named.text = "{name}";
        named.opacity = 1;
        store.watermark()->setSettings(named);
        // The text is the name alone, at full opacity, and the two names differ greatly in length.
        // The two encodings are thus sure to differ visibly and in their bytes.
        store.watermark()->setRecipientsText(QStringLiteral("Al\nWWWWWWWWWWWW"));
        PreviewController preview;
        preview.setStore(&store);
        preview.setActive(true);
        open(store, {jpeg("photo.jpg", 320, 240)});
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        QCOMPARE(store.watermark()->previewRecipientName(), QStringLiteral("Al"));
        // The recipient is part of the key that says what a prepared image was made for. Without
        // it the image for Al would pass as the one for the other recipient.
        QCOMPARE(store.output()->currentPreparationKey().copy.recipient, std::string("Al"));
        const std::string first = store.output()->currentPreparedImage()->data();

        QSignalSpy shown(store.watermark(), &WatermarkController::previewRecipientChanged);
        store.watermark()->setPreviewRecipient(1);
        store.watermark()->setPreviewRecipient(5); // no such recipient: nothing changes
        QCOMPARE(shown.count(), 1);
        QCOMPARE(store.watermark()->previewRecipientName(), QStringLiteral("WWWWWWWWWWWW"));
        QVERIFY(!store.output()->currentPreparedImage()); // made for the other recipient
        QTRY_VERIFY_WITH_TIMEOUT(store.output()->currentPreparedImage().has_value(), patience);
        const std::string second = store.output()->currentPreparedImage()->data();
        QVERIFY(first != second);
        // The size shown is the size written: the export of that recipient's copy.
        WatermarkEngine::exportFile(*store.files()->selectedSource(), path("export.jpg"),
                                    store.watermark()->settings(), store.output()->imageFormat(),
                                    store.output()->imageOptions(), PDFCompressionMode::standard,
                                    {}, {}, PDFWatermarkMode::annotation,
                                    store.watermark()->previewCopy());
        QCOMPARE(readFile(path("export.jpg")), second);

        // The shown recipient stays shown while listed; removed, the first is shown.
        store.watermark()->setRecipientsText(QStringLiteral("Zoe\nAl\nWWWWWWWWWWWW"));
        // The choice follows the name and not the position: the long name was at 1 and moves to 2
        // when Zoe is put in front.
        QCOMPARE(store.watermark()->previewRecipient(), 2);
        store.watermark()->setRecipientsText(QStringLiteral("Zoe\nAl"));
        QCOMPARE(store.watermark()->previewRecipientName(), QStringLiteral("Zoe"));
        store.watermark()->setRecipientsText(QString());
        // With no recipients there is none to show, and the index says so with -1. Position 0
        // would point into an empty list.
        QCOMPARE(store.watermark()->previewRecipient(), -1);
    }

    void recipientsExportOneCopyEachAndCountThemInTheSummary() {
        WatermarkStore store;
        store.language()->setLanguage(QStringLiteral("en"));
        WatermarkSettings named = validSettings();
        named.text = "{name}";
        store.watermark()->setSettings(named);
        // The third name holds a slash, which would be read as a folder in a path. The file name
        // has an underscore in its place, while the result keeps the name as it was typed.
        store.watermark()->setRecipientsText(QStringLiteral("Ann\nBen\nlegal/hr"));
        open(store, {jpeg("a.jpg"), pdf("b.pdf", 2)});
        QDir(folder_->path()).mkdir(QStringLiteral("out"));
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("folder"));
        QCOMPARE(store.dialogs()->panel().acceptLabel,
                 store.language()->text(QStringLiteral("导出 %@ 份副本"), {6}));
        store.dialogs()->answerPanel({urlOf(path("out"))});
        waitForExport(store);
        // Two files for three recipients make six copies, which is also the number the button of
        // the panel announced.
        QCOMPARE(store.exporter()->exportResult()->files.size(), 6u);
        QVERIFY(std::filesystem::exists(path("out/a_watermarked_Ann.jpg")));
        QVERIFY(std::filesystem::exists(path("out/b_watermarked_legal_hr.pdf")));
        QCOMPARE(store.exporter()->exportSummary(),
                 store.language()->text(
                     QStringLiteral("%@ %@ 份副本（%@ 个文件 × %@ 位收件人）· %@"),
                     {store.language()->text(QStringLiteral("已导出")), 6, 2, 3,
                      store.output()->formatSize(store.exporter()->exportedBytes())}));
        QVERIFY(store.exporter()->exportSummary().contains(
            QStringLiteral("6 copies of 2 files for 3 recipients")));

        // One file with recipients also asks for a folder, and writes one copy each.
        QDir(folder_->path()).mkdir(QStringLiteral("single"));
        // A single file without recipients asks for a file name. Here it leads to three copies, so
        // a folder is needed, and that folder is what the result points to.
        store.exporter()->exportDocument(urlOf(path("b.pdf")));
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("folder"));
        store.dialogs()->answerPanel({urlOf(path("single"))});
        waitForExport(store);
        QCOMPARE(store.exporter()->exportResult()->files.size(), 3u);
        QCOMPARE(store.exporter()->exportResult()->recipients,
                 (std::vector<std::string>{"Ann", "Ben", "legal/hr"}));
        QCOMPARE(store.exporter()->exportedUrl(), urlOf(path("single")));
    }

    void theSourceIsNeverTheDestination() {
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        const std::filesystem::path source = jpeg("photo.jpg");
        // The bytes are taken before the export so that the last line can show the source was not
        // touched, not even by writing the same picture again.
        const std::string before = readFile(source);
        open(store, {source});
        store.exporter()->exportDocument();
        // The panel accepts the source as an answer; it is the export that refuses it. The refusal
        // leaves no result and no exported file, so the window has nothing to offer as finished.
        store.dialogs()->answerPanel({urlOf(source)});
        waitForExport(store);
        QCOMPARE(store.dialogs()->error(),
                 QString::fromStdString(errorDescription(WatermarkError::originalFile)));
        QVERIFY(!store.exporter()->exportResult());
        QVERIFY(store.exporter()->exportedUrl().isEmpty());
        QCOMPARE(readFile(source), before);
    }
};

// Hands the class to the runner shared with the other store tests. It sets the private folders and
// the offscreen platform before the application starts, and its result is the exit code.
int main(int argc, char** argv) {
    return quillary::app::test::runStoreTests<WatermarkStoreTests>(argc, argv);
}

#include "WatermarkStoreTests.moc"
