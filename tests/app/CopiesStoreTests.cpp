// The copies made for recipients in the application store: tracing a file to whose copy it
// is, the list of copies sent with its search, and the caption saying where the record is
// kept. Against the real engine and a record in a private data folder.

#include "app/store/WatermarkStore.h"
#include "core/platform/Vips.h"
#include "localization/PreferencesStore.h"
#include "tests/app/StoreTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cairo-pdf.h>
#include <map>

using namespace quillary;
using namespace quillary::app;
using namespace quillary::app::test;

namespace {

// A photograph's hard case for an invisible mark: a smooth bright sky over a dark, detailed
// foreground.
vips::VImage landscape(int width, int height) {
    // libvips has to be running before the first image operation below.
    ensureVipsStarted();
    // Band 1 of xyz is the y coordinate, so each pixel holds the number of its row.
    vips::VImage rows = vips::VImage::xyz(width, height)[1];
    // Brightness falls evenly from 220 in the top row to 166 at the horizon: at 60% of the height,
    // 220 - 90 * 0.6.
    vips::VImage sky = rows * (-90.0 / height) + 220.0;
    // Perlin noise lies between -1 and 1, which gives values from -5 to 55; the cast to bytes
    // below clips the negative ones to 0.
    vips::VImage ground =
        vips::VImage::perlin(width, height, vips::VImage::option()->set("cell_size", 24)) * 30.0 +
        25.0;
    vips::VImage picture = (rows > height * 0.6).ifthenelse(ground, sky);
    // Three weighted copies of the one grey band make a bluish picture. The copy changes no pixel,
    // it only labels the bands as sRGB.
    return vips::VImage::bandjoin({picture * 0.8, picture * 0.9, picture})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// One text of all the evidence lines, so that a part can be looked for without knowing which line
// holds it.
QString evidenceText(const CopiesController& copies) {
    return copies.traceEvidence().join(u'\n');
}

} // namespace

// Each test makes its own store, while the record and the files are shared. initTestCase writes
// six copies, and the list test adds a seventh for Dmitri, so a test that exports more changes the
// counts expected there.
class CopiesStoreTests : public QObject {
    Q_OBJECT

    // The sources, the copies exported once for Alice, Bob and Carol, and files made from
    // them; kept for the whole run, as is the record they were written to.
    QTemporaryDir folder_;
    // The copy of each "source/recipient".
    std::map<std::string, std::filesystem::path> copies_;

    // Only builds the name; the file need not exist, as with "missing.png".
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder_.path().toStdString()) / name;
    }
    // One page of 300 by 400 points with a filled rectangle. Cairo completes the file when the
    // surface is released, so both destroy calls must come before anyone reads it.
    std::filesystem::path pdf(const std::string& name) const {
        cairo_surface_t* surface = cairo_pdf_surface_create(path(name).c_str(), 300, 400);
        cairo_t* context = cairo_create(surface);
        cairo_set_source_rgb(context, 0.2, 0.3, 0.6);
        cairo_rectangle(context, 30, 30, 120, 80);
        cairo_fill(context);
        cairo_show_page(context);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return path(name);
    }

    // Exports every open file of `store` into the folder `out`, once per recipient.
    static BatchExportResult exportCopies(WatermarkStore& store, const std::filesystem::path& out,
                                          const QString& recipients) {
        // The folder exists before the panel is answered with it.
        std::filesystem::create_directories(out);
        store.watermark()->setRecipientsText(recipients);
        store.exporter()->exportDocument();
        if (store.dialogs()->panel().kind != QStringLiteral("folder"))
            return {};
        // Reached only when the folder panel is open. In the other case the empty result makes the
        // callers' checks on the number of files fail at once, without waiting for an export that
        // never began.
        store.dialogs()->answerPanel({urlOf(out)});
        waitForExport(store);
        return store.exporter()->exportResult().value_or(BatchExportResult());
    }

    // The wait runs the event loop, through which a background outcome arrives. When it times out,
    // the macro marks the test as failed but returns from this helper only, so the caller goes on
    // to its next line.
    static void waitForTrace(CopiesController& copies) {
        QTRY_VERIFY_WITH_TIMEOUT(!copies.isTracing(), patience);
    }
    static void waitForList(CopiesController& copies) {
        QTRY_VERIFY_WITH_TIMEOUT(!copies.isLoadingCopies(), patience);
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them all if it fails, so they can count on
    // the six copies being there.
    void initTestCase() {
        QVERIFY(folder_.isValid());
        // Done before the first store is made, so that no list of recipients from the preferences
        // is there to begin with.
        preferences().remove("recipients");
        landscape(900, 600).write_to_file(path("harbour.png").c_str());
        // Mirrored and of another size, so that it is a different picture from the harbour. It is
        // not exported here; the list test does that later for Dmitri.
        landscape(640, 480).flip(VIPS_DIRECTION_HORIZONTAL).write_to_file(path("other.png").c_str());
        pdf("brief.pdf");

        WatermarkStore store;
        open(store, {path("harbour.png"), path("brief.pdf")});
        QVERIFY(store.exporter()->canExportAll());
        // Two sources for three recipients give six copies.
        const BatchExportResult result =
            exportCopies(store, path("out"), QStringLiteral("Alice\nBob\nCarol"));
        QVERIFY2(result.failures.empty(), result.failures.empty() ? "" : result.failures[0].c_str());
        QCOMPARE(result.files.size(), 6u);
        QCOMPARE(result.copyIds.size(), 6u);
        // `files` and `recipients` run in parallel, one entry per copy. With one PDF and one
        // picture as sources, the extension is enough to tell them apart: a .pdf for Bob is stored
        // as "brief/Bob".
        for (std::size_t index = 0; index < result.files.size(); ++index) {
            const std::string source =
                result.files[index].extension() == ".pdf" ? "brief" : "harbour";
            copies_[source + "/" + result.recipients[index]] = result.files[index];
        }
        // A source and recipient met twice would have overwritten an entry and left fewer than
        // six.
        QCOMPARE(copies_.size(), 6u);

        // Alice's picture as it is passed on: decoded and saved again as a JPEG.
        vips::VImage::new_from_file(copies_.at("harbour/Alice").c_str())
            .write_to_file((path("passed-on.jpg").string() + "[Q=85]").c_str());
        // Readable, but neither a picture nor a PDF, for the row that expects "failed".
        writeFile(path("notes.txt"), "Meeting notes, nothing else.\n");
    }

    // The record exists because initTestCase exported through an earlier store; making a store is
    // not enough to create it, as aMissingRecordListsNothingCreatesNothingAndCannotTrace shows.
    // The location is compared as a full path here, whereas that test expects the short form with
    // "~".
    void theRecordIsKeptInThePrivateDataFolderAndTheCaptionSaysWhere() {
        WatermarkStore store;
        const std::filesystem::path expected =
            std::filesystem::path(qgetenv("XDG_DATA_HOME").toStdString()) / "quillary" /
            "copies.sqlite";
        QCOMPARE(store.copies()->recordLocation(), QString::fromStdString(expected.string()));
        QVERIFY(std::filesystem::exists(expected));
        const QString caption = store.copies()->recordCaption();
        QVERIFY(caption.contains(QStringLiteral("recorded and invisibly marked")));
        QVERIFY(caption.contains(store.copies()->recordLocation()));
    }

    // Qt Test calls this first and then runs the test once for each row. `file` is either a key of
    // copies_ ("harbour/Bob") or a name in the shared folder ("notes.txt"). `recipient` stays
    // empty in the rows where no copy is recognised.
    void tracingSaysWhoseCopyAFileIsOrWhyItCannot_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("recipient");
        // A part of the evidence lines (traced) or of the detail (otherwise).
        QTest::addColumn<QString>("explanation");

        QTest::newRow("picture copy as written")
            << "harbour/Bob" << "traced" << "Bob" << "byte for byte";
        // Saving as JPEG changed the bytes, so comparing files cannot find this copy; the evidence
        // has to come from the mark in the pixels.
        QTest::newRow("picture copy saved again as JPEG")
            << "passed-on.jpg" << "traced" << "Alice" << "the invisible mark (score";
        QTest::newRow("PDF copy") << "brief/Carol" << "traced" << "Carol" << "document identifier";
        // The same scene as the marked copies. Naming someone here would mean that the likeness of
        // the picture was taken for a mark.
        QTest::newRow("the unmarked source picture")
            << "harbour.png" << "noMark" << "" << "No one is named";
        QTest::newRow("a picture never sent") << "other.png" << "noMark" << "" << "No one is named";
        QTest::newRow("the unmarked source PDF")
            << "brief.pdf" << "noMark" << "" << "No one is named";
        // "failed" means that the file could not be examined, unlike "noMark", where it was
        // examined and nothing was found.
        QTest::newRow("a file that is neither picture nor PDF")
            << "notes.txt" << "failed" << "" << "cannot be read";
        QTest::newRow("a file that is not there")
            << "missing.png" << "failed" << "" << "No such file or directory";
    }
    void tracingSaysWhoseCopyAFileIsOrWhyItCannot() {
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(QString, recipient);
        QFETCH(QString, explanation);
        // A name that is no key of copies_ falls back to a path in the folder, which is how
        // "missing.png" becomes a path without a file.
        const auto copy = copies_.find(file.toStdString());
        const std::filesystem::path traced =
            copy != copies_.end() ? copy->second : path(file.toStdString());

        WatermarkStore store;
        CopiesController& copies = *store.copies();
        // Connected before the trace starts, or the first of the two signals counted at the end
        // would be missed.
        QSignalSpy changes(&copies, &CopiesController::traceChanged);
        QVERIFY(copies.trace(urlOf(traced)));
        // The state changes within the call to trace, while the outcome comes later through the
        // event loop, so this holds before waitForTrace runs.
        QCOMPARE(copies.traceStatus(), QStringLiteral("tracing"));
        QVERIFY(copies.isTracing());
        waitForTrace(copies);

        QCOMPARE(copies.traceStatus(), status);
        QCOMPARE(copies.tracedFileName(), QString::fromStdString(traced.filename().string()));
        QCOMPARE(copies.traceRecipient(), recipient);
        QVERIFY(!copies.traceHeadline().isEmpty());
        if (status == QStringLiteral("traced")) {
            QCOMPARE(copies.traceHeadline(), QStringLiteral("This is the copy sent to ") + recipient);
            QVERIFY2(evidenceText(copies).contains(explanation), qPrintable(evidenceText(copies)));
            // The identifier of a copy is shown as 16 characters.
            QCOMPARE(copies.traceCopyId().size(), 16);
            // The source named is the file the copy was made from, not the one traced: for
            // "passed-on.jpg" it still ends in .png.
            QVERIFY(copies.traceSource().endsWith(QStringLiteral(".png")) ||
                    copies.traceSource().endsWith(QStringLiteral(".pdf")));
            QVERIFY(!copies.traceDate().isEmpty());
            // The explanation is in the evidence when a copy is found and in the detail when not;
            // the other one stays empty.
            QVERIFY(copies.traceDetail().isEmpty());
        } else {
            // Nobody is named, and the outcome says so in words.
            QVERIFY(copies.traceEvidence().isEmpty());
            QVERIFY(copies.traceCopyId().isEmpty());
            QVERIFY(copies.traceDate().isEmpty());
            QVERIFY2(copies.traceDetail().contains(explanation), qPrintable(copies.traceDetail()));
            if (status == QStringLiteral("noMark"))
                QCOMPARE(copies.traceHeadline(), QStringLiteral("No mark found"));
            else
                QCOMPARE(copies.traceHeadline(), QStringLiteral("This file cannot be traced"));
        }
        // Started, then finished: one announcement each.
        QCOMPARE(changes.count(), 2);
        // Nothing was shown as the window's error alert: the outcome is the dialog's.
        QVERIFY(store.dialogs()->error().isEmpty());
    }

    // Goes through the life of a trace in one store: replaced while running, kept when a dialog is
    // cancelled, cancelled while running, and cleared when finished. The files belong to different
    // recipients, so that an outcome of the wrong run shows in the name.
    void theFileDialogChoosesWhatIsTracedAndAnotherTraceReplacesTheFirst() {
        WatermarkStore store;
        CopiesController& copies = *store.copies();
        copies.chooseTraceFile();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("openFile"));
        QVERIFY(store.dialogs()->panel().nameFilters.size() >= 2);
        store.dialogs()->answerPanel({urlOf(copies_.at("brief/Alice"))});
        QVERIFY(copies.isTracing());
        // A drop while it runs: only the dropped file's outcome is shown.
        QVERIFY(!copies.traceFiles({QUrl(QStringLiteral("https://example.org/a.png"))}));
        // This second run starts while the one for Alice's PDF may still be working. The web
        // address just before was refused, as it names no local file.
        QVERIFY(copies.traceFiles({urlOf(copies_.at("harbour/Carol"))}));
        waitForTrace(copies);
        QCOMPARE(copies.traceRecipient(), QStringLiteral("Carol"));
        QCOMPARE(copies.tracedFileName(),
                 QString::fromStdString(copies_.at("harbour/Carol").filename().string()));
        // The first run's outcome, arriving late, changes nothing.
        QTest::qWait(200);
        // The first run would have said Alice, so a late outcome taken by mistake would show here.
        QCOMPARE(copies.traceRecipient(), QStringLiteral("Carol"));

        // A dialog cancelled traces nothing and keeps the last outcome.
        copies.chooseTraceFile();
        // An empty answer stands for the cancelled dialog.
        store.dialogs()->answerPanel({});
        QCOMPARE(copies.traceStatus(), QStringLiteral("traced"));

        // Cancelled while running: back to nothing, and the late outcome is dropped.
        QVERIFY(copies.trace(urlOf(path("passed-on.jpg"))));
        // The state is reset within the call, without waiting for the background work to stop.
        copies.cancelTrace();
        QCOMPARE(copies.traceStatus(), QStringLiteral("none"));
        QVERIFY(!copies.isTracing());
        // Runs the event loop for 200 ms, so that the cancelled run has time to deliver; accepted
        // by mistake, it would turn the status into "traced" and name Alice.
        QTest::qWait(200);
        QCOMPARE(copies.traceStatus(), QStringLiteral("none"));
        QVERIFY(copies.traceRecipient().isEmpty());
        // Closing the dialog forgets a finished outcome too.
        QVERIFY(copies.trace(urlOf(copies_.at("brief/Bob"))));
        waitForTrace(copies);
        QCOMPARE(copies.traceRecipient(), QStringLiteral("Bob"));
        // Here nothing is running any more, unlike at cancelTrace above; the finished outcome
        // itself is dropped.
        copies.clearTrace();
        QCOMPARE(copies.traceStatus(), QStringLiteral("none"));
        QVERIFY(copies.tracedFileName().isEmpty());
    }

    // The seven rows are three copies of the harbour, three of the brief, and Dmitri's copy of
    // "other.png". "bob" finds his picture and his PDF; "brief" finds one copy for each of the
    // three recipients.
    void theCopiesSentAreListedNewestFirstAndFollowTheSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("rows");

        QTest::newRow("all") << "" << 7;
        QTest::newRow("a recipient, any letter case") << "bob" << 2;
        QTest::newRow("a recipient of one copy") << "Dmitri" << 1;
        QTest::newRow("a file") << "brief" << 3;
        QTest::newRow("nothing matching") << "nobody-at-all" << 0;
    }
    // The first row to run finds six copies and makes the seventh; the later rows find it in the
    // shared record. Each row therefore also passes when run alone, and the number of copies does
    // not grow with the rows.
    void theCopiesSentAreListedNewestFirstAndFollowTheSearch() {
        QFETCH(QString, search);
        QFETCH(int, rows);

        WatermarkStore store;
        CopiesController& copies = *store.copies();
        copies.refreshCopies();
        waitForList(copies);
        QCOMPARE(copies.copiesError(), QString());
        // The later export, for one more recipient, joins the list shown without asking.
        if (copies.copies()->count() == 6) {
            open(store, {path("other.png")});
            const BatchExportResult later =
                exportCopies(store, path("later"), QStringLiteral("Dmitri"));
            QCOMPARE(later.files.size(), 1u);
            // refreshCopies is not called again: the list has to follow the export by itself.
            QTRY_COMPARE_WITH_TIMEOUT(copies.copies()->count(), 7, patience);
        }
        QCOMPARE(copies.copies()->count(), 7);
        CopyRecordModel& model = *copies.copies();
        // The last export is first.
        QCOMPARE(model.data(model.index(0), CopyRecordModel::RecipientRole).toString(),
                 QStringLiteral("Dmitri"));

        copies.setSearch(search);
        // A new text starts loading within the call. The empty text is what a new store already
        // has, so setting it starts nothing.
        QCOMPARE(copies.isLoadingCopies(), !search.isEmpty());
        waitForList(copies);
        QCOMPARE(model.count(), rows);
        // The search ignores letter case, so both sides are lowered before comparing. An empty
        // needle is contained in any text and lets all rows pass.
        const QString needle = search.toLower();
        for (int row = 0; row < model.count(); ++row) {
            const QModelIndex index = model.index(row);
            const QString recipient = model.data(index, CopyRecordModel::RecipientRole).toString();
            const QString file = model.data(index, CopyRecordModel::FilePathRole).toString();
            const QString source = model.data(index, CopyRecordModel::SourcePathRole).toString();
            QVERIFY2(recipient.toLower().contains(needle) || file.toLower().contains(needle) ||
                         source.toLower().contains(needle),
                     qPrintable(recipient + " " + file));
            // The exported files still lie in the shared folder, so each row must report its copy
            // as present.
            QVERIFY(model.data(index, CopyRecordModel::CopyPresentRole).toBool());
            QVERIFY(model.data(index, CopyRecordModel::FileUrlRole).toUrl().isLocalFile());
            QVERIFY(!model.data(index, CopyRecordModel::DateRole).toString().isEmpty());
            // Equal times are allowed, since copies of one export can be recorded at the same
            // moment; a row may only not be newer than the one above it.
            if (row > 0)
                QVERIFY(model.rows()[std::size_t(row) - 1].record.created >=
                        model.rows()[std::size_t(row)].record.created);
        }
        QCOMPARE(copies.copiesError(), QString());
    }

    // A record that is missing is an empty list without an error, but a trace has nothing to look
    // the file up in and fails. Neither may create the file or its folders.
    void aMissingRecordListsNothingCreatesNothingAndCannotTrace() {
        // The default place under a home folder of its own, shown the way shells write it.
        QTemporaryDir home;
        // Both variables are saved before they are changed, because the tests that follow need the
        // shared record again.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        {
            // The environment is set before the store is made. The inner block ends the store's
            // life before the variables are put back and the home folder is removed.
            WatermarkStore store;
            CopiesController& copies = *store.copies();
            // Without XDG_DATA_HOME the data folder is .local/share in the home folder, as the XDG
            // convention has it.
            QCOMPARE(copies.recordLocation(), QStringLiteral("~/.local/share/quillary/copies.sqlite"));
            copies.refreshCopies();
            waitForList(copies);
            QCOMPARE(copies.copies()->count(), 0);
            QCOMPARE(copies.copiesError(), QString());

            // This copy is traceable with the shared record, so the failure comes from the missing
            // record and not from the file.
            QVERIFY(copies.trace(urlOf(copies_.at("harbour/Alice"))));
            waitForTrace(copies);
            QCOMPARE(copies.traceStatus(), QStringLiteral("failed"));
            QVERIFY2(copies.traceDetail().contains(QStringLiteral("cannot be used")),
                     qPrintable(copies.traceDetail()));
            QVERIFY(copies.traceRecipient().isEmpty());
            // Checks the top folder, so that an empty folder left behind would be noticed as well
            // as a record.
            QVERIFY(!std::filesystem::exists(home.path().toStdString() + "/.local"));
        }
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedData);
    }

    // Differs from a missing record: the list is empty in both cases, but here copiesError must
    // say why.
    void aDamagedRecordIsAnErrorInTheList() {
        QTemporaryDir damaged;
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", damaged.path().toUtf8());
        std::filesystem::create_directories(damaged.path().toStdString() + "/quillary");
        // 4096 bytes of 'x' lack the header that an SQLite database starts with, so the file is
        // there but cannot be opened as one.
        writeFile(damaged.path().toStdString() + "/quillary/copies.sqlite",
                  std::string(4096, 'x'));
        {
            WatermarkStore store;
            CopiesController& copies = *store.copies();
            copies.refreshCopies();
            waitForList(copies);
            QCOMPARE(copies.copies()->count(), 0);
            QVERIFY2(copies.copiesError().contains(QStringLiteral("cannot be used")),
                     qPrintable(copies.copiesError()));
        }
        qputenv("XDG_DATA_HOME", saved);
    }
};

// A Q_OBJECT class in a source file needs its generated moc code included below it; without that
// include the program does not link.
int main(int argc, char** argv) {
    return quillary::app::test::runStoreTests<CopiesStoreTests>(argc, argv);
}

#include "CopiesStoreTests.moc"
