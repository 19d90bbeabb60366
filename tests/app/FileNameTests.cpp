// File names that are not UTF-8 (Latin-1 names from older systems, stray bytes) through the
// application: command-line arguments, file: URLs from dialogs, drops and D-Bus, the store's
// list and both kinds of export. Linux names are bytes; what the user reads is UTF-8 with
// U+FFFD for the bytes that are not, and what is opened and written is the original.

#include "app/store/LocalPaths.h"
#include "app/store/WatermarkStore.h"
#include "core/platform/Vips.h"
#include "localization/PreferencesStore.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>

using namespace quillary;
using namespace quillary::app;

namespace {

// Milliseconds a background step (inspecting, exporting) may take on a loaded machine under
// the sanitizers; waits end as soon as the step is done.
constexpr int patience = 60000;

using Bytes = std::string;

// A temporary folder removed through std::filesystem: QTemporaryDir removes by names read
// as text and leaves names that are not UTF-8 behind.
class TemporaryFolder {
public:
    // QTemporaryDir serves only to create a folder with a unique name. Removal is switched off
    // because `made` ends with this constructor and would take the folder with it.
    TemporaryFolder() {
        QTemporaryDir made;
        made.setAutoRemove(false);
        path_ = made.path().toStdString();
    }
    // The overload with an error code reports a failure there instead of throwing, and an
    // exception must not leave a destructor. The result is ignored.
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // A copy would share the folder, and the first of the two to go would remove it while the
    // other still used it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The black image lends its size of 64 by 48; new_from_image fills that size with one colour in
// three bands. The suffix of the path chooses the format, so callers must pass a .jpg name.
void writeJpeg(const std::filesystem::path& path) {
    ensureVipsStarted();
    vips::VImage::black(64, 48)
        .new_from_image({90, 140, 200})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(path.c_str());
}

// Compares names as bytes, so two that read alike remain two entries. Comparing the whole set
// finds an unwanted file as well as a missing one.
std::set<Bytes> namesIn(const std::filesystem::path& folder) {
    std::set<Bytes> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// How a dialog, a drop or a D-Bus caller writes a file's URL: its path's bytes
// percent-encoded, as GLib does.
QUrl encodedFileUrl(const std::filesystem::path& path) {
    return QUrl::fromEncoded("file://" +
                                 QByteArray::fromStdString(path.native()).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

// The path from a parser fed the way main() feeds it.
QStringList positionalArguments(const std::vector<Bytes>& argv) {
    // The pointers lead into the strings of `argv`, which outlive the call. The first entry has to
    // be the program's name, since the parser skips it.
    std::vector<const char*> pointers;
    for (const Bytes& argument : argv)
        pointers.push_back(argument.c_str());
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    // An option with a value, whose value must not be taken for a file of the same reading.
    parser.addOption(
        QCommandLineOption(QStringLiteral("language"), QString(), QStringLiteral("id")));
    parser.addPositionalArgument(QStringLiteral("files"), QString());
    // Qt Test's own checks return without a value, which a function with a result cannot do, so a
    // refusal ends the program.
    if (!parser.parse(argumentTexts(static_cast<int>(pointers.size()), pointers.data())))
        qFatal("the parser refused the arguments: %s", qPrintable(parser.errorText()));
    return parser.positionalArguments();
}

// Set by the tests that export; removingByTheRowsUrl writes no copy and goes without.
WatermarkSettings validSettings() {
    WatermarkSettings settings;
    settings.text = "Draft";
    return settings;
}

} // namespace

// Lets byte strings and lists of them be used as columns with addColumn and QFETCH. Bytes is
// std::string, so the first line covers it.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

class FileNameTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so that settings or a language stored
    // by one do not reach the next store.
    void init() {
        PreferencesStore::standard().remove("watermarkSettings");
        PreferencesStore::standard().remove("appLanguage");
    }

    // A name's bytes survive every form its URL takes on the way.
    void urlsKeepTheNameBytes_data() {
        // `name` holds the bytes on disk, `shown` the text a user reads for them.
        QTest::addColumn<Bytes>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << Bytes("plain.jpg") << QStringLiteral("plain.jpg");
        QTest::newRow("UTF-8") << Bytes("caf\xc3\xa9.jpg") << QStringLiteral("café.jpg");
        QTest::newRow("Latin-1") << Bytes("caf\xe9.jpg") << QStringLiteral("caf\uFFFD.jpg");
        // None of the three bytes can begin a character or continue one here, so each gets a
        // U+FFFD of its own.
        QTest::newRow("stray bytes")
            << Bytes("\xff\xfe\x80 x.png") << QStringLiteral("\uFFFD\uFFFD\uFFFD x.png");
        // The pair c3 a9 is a valid é and is kept; the e9 after it has no continuation and is
        // replaced alone.
        QTest::newRow("valid and invalid")
            << Bytes("caf\xc3\xa9\xe9.pdf") << QStringLiteral("café\uFFFD.pdf");
        // The first two bytes of a three-byte character: two replacements are expected, one per
        // byte, not one for the broken character.
        QTest::newRow("a truncated sequence")
            << Bytes("\xe2\x82.jpg") << QStringLiteral("\uFFFD\uFFFD.jpg");
        // Unescaped, '#' would begin a fragment and '?' a query, and the name would end there.
        QTest::newRow("URL delimiters")
            << Bytes("100% #1?a=b&c;d.jpg") << QStringLiteral("100% #1?a=b&c;d.jpg");
        // The name really contains the characters %E9. Its '%' must be escaped in the URL, or
        // reading it back would give the single byte e9.
        QTest::newRow("an escape look-alike")
            << Bytes("caf%E9.jpg") << QStringLiteral("caf%E9.jpg");
        QTest::newRow("newline and quotes")
            << Bytes("a\nb \"c\" 'd'.jpg") << QStringLiteral("a\nb \"c\" 'd'.jpg");
    }

    void urlsKeepTheNameBytes() {
        QFETCH(Bytes, name);
        QFETCH(QString, shown);
        // The folder has a Latin-1 byte too, so even the plain names are tested within a path that
        // is not UTF-8.
        const std::filesystem::path path = std::filesystem::path("/tmp/fold\xe9r") / name;

        const QUrl url = fileUrl(path);
        QVERIFY(url.isValid());
        QVERIFY(url.isLocalFile());
        QCOMPARE(localPath(url).native(), path.native());
        // Over D-Bus, in a text/uri-list, through QML's string form, from GLib's encoding.
        QCOMPARE(localPath(QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode)).native(),
                 path.native());
        QCOMPARE(localPath(QUrl::fromEncoded(url.toEncoded())).native(), path.native());
        // The readable form of a URL decodes what it can, but leaves bytes that are not UTF-8
        // percent-encoded, so they survive this way too.
        QCOMPARE(localPath(QUrl(url.toString())).native(), path.native());
        QCOMPARE(localPath(encodedFileUrl(path)).native(), path.native());
        // The URLs must be equal and not merely lead to the same path, because the store's
        // selection and removal are given URLs.
        QCOMPARE(encodedFileUrl(path), url);

        QCOMPARE(displayText(path.filename()), shown);
        QCOMPARE(displayText(path), QStringLiteral("/tmp/fold\uFFFDr/") + shown);
    }

    // For names in UTF-8 the result must be the one Qt gives, so URLs from Qt and from fileUrl can
    // be compared. An empty path gives an empty URL, and a URL that is no local file gives an
    // empty path.
    void aUtf8NameGivesQtsOwnUrl() {
        const QString path = QStringLiteral("/tmp/Ünïcode files/café 100%#?.jpg");
        QCOMPARE(fileUrl(std::filesystem::path(path.toStdString())), QUrl::fromLocalFile(path));
        QCOMPARE(QString::fromStdString(localPath(QUrl::fromLocalFile(path)).native()), path);
        QVERIFY(fileUrl({}).isEmpty());
        QVERIFY(localPath(QUrl(QStringLiteral("https://example.org/a.jpg"))).empty());
    }

    void argumentTextsGiveTheBytesBack_data() {
        QTest::addColumn<Bytes>("argument");
        QTest::newRow("ASCII") << Bytes("--help");
        QTest::newRow("UTF-8 with a four-byte character") << Bytes("\xf0\x9f\x92\x80 caf\xc3\xa9");
        QTest::newRow("Latin-1") << Bytes("caf\xe9.jpg");
        // The bytes 80 to ff in rising order, 128 in all. No lead byte is followed by a
        // continuation byte, so not one valid character comes about.
        QTest::newRow("every high byte alone") << [] {
            Bytes all;
            for (int byte = 0x80; byte <= 0xff; ++byte)
                all += static_cast<char>(byte);
            return all;
        }();
        // Both forms look like UTF-8 but are invalid: c0 af is '/' written in two bytes, and ed a0
        // 80 is the surrogate U+D800. A lenient decoder would accept them and lose the original
        // bytes.
        QTest::newRow("overlong and surrogate forms") << Bytes("\xc0\xaf \xed\xa0\x80");
        // The text ends within the character, so a decoder that waits for its fourth byte must
        // still give back the three it has seen.
        QTest::newRow("a four-byte character cut short") << Bytes("x\xf0\x9f\x92");
    }

    // Does not fix how the text of an odd argument looks, only that argumentBytes recovers the
    // original from it. The program's name is plain ASCII and must come through unchanged.
    void argumentTextsGiveTheBytesBack() {
        QFETCH(Bytes, argument);
        const char* argv[] = {"quillary", argument.c_str()};
        const QStringList texts = argumentTexts(2, argv);
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("quillary"));
        QCOMPARE(argumentBytes(texts[1]).toStdString(), argument);
    }

    // The files main() hands to the store, from the raw argv.
    void commandLineArgumentsKeepTheirBytes_data() {
        // `arguments` leaves out the program's name. In `expected`, relative names have been
        // joined to the working folder "/home/u".
        QTest::addColumn<std::vector<Bytes>>("arguments");
        QTest::addColumn<std::vector<Bytes>>("expected");
        QTest::newRow("a relative Latin-1 name")
            << std::vector<Bytes>{"caf\xe9.jpg"} << std::vector<Bytes>{"/home/u/caf\xe9.jpg"};
        QTest::newRow("two names that read alike")
            << std::vector<Bytes>{"/a/caf\xe9.jpg", "/a/caf\xe8.jpg"}
            << std::vector<Bytes>{"/a/caf\xe9.jpg", "/a/caf\xe8.jpg"};
        // The language's value and the file read alike, too. Looking up the bytes by the readable
        // text would find the value first and open e8 in place of e9.
        QTest::newRow("an option's value reads like the name")
            << std::vector<Bytes>{"--language", "caf\xe8.jpg", "caf\xe9.jpg"}
            << std::vector<Bytes>{"/home/u/caf\xe9.jpg"};
        // After "--" a word with a dash is a file, and the separator itself must not appear among
        // the files.
        QTest::newRow("a name starting with a dash after --")
            << std::vector<Bytes>{"--", "-caf\xe9.jpg"}
            << std::vector<Bytes>{"/home/u/-caf\xe9.jpg"};
        // The escapes are decoded to bytes: %E9 to e9 and %20 to a space.
        QTest::newRow("a file URL with escapes") << std::vector<Bytes>{"file:///a/caf%E9%20x.jpg"}
                                                 << std::vector<Bytes>{"/a/caf\xe9 x.jpg"};
        QTest::newRow("a file URL with raw bytes")
            << std::vector<Bytes>{"file:///a/caf\xe9.jpg"} << std::vector<Bytes>{"/a/caf\xe9.jpg"};
        QTest::newRow("a web address is not a local file")
            << std::vector<Bytes>{"https://example.org/a.jpg", "b.jpg"}
            << std::vector<Bytes>{"/home/u/b.jpg"};
    }

    void commandLineArgumentsKeepTheirBytes() {
        QFETCH(std::vector<Bytes>, arguments);
        QFETCH(std::vector<Bytes>, expected);
        std::vector<Bytes> argv{"quillary"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<Bytes> paths;
        // Web addresses are passed over here, so the last row passes whether or not
        // commandLineFiles returns them. The comparison is of paths alone; none of these files is
        // created.
        for (const QUrl& url : commandLineFiles(positionalArguments(argv), "/home/u")) {
            if (url.isLocalFile())
                paths.push_back(localPath(url).native());
        }
        QCOMPARE(paths, expected);
    }

    // The store opens, lists and exports a Latin-1 name however it arrives, and the copy's
    // name keeps the source's bytes.
    void theStoreKeepsTheBytesFromOpeningToExport_data() {
        // `arrival` chooses how the file reaches the store, and the flag whether the save dialog
        // answers with readable text or with the URL it was offered.
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<bool>("dialogAnswersWithText");
        QTest::newRow("command line, dialog gives the bytes back")
            << QStringLiteral("command line") << false;
        QTest::newRow("command line, dialog gives text") << QStringLiteral("command line") << true;
        QTest::newRow("URL from the open dialog") << QStringLiteral("open dialog") << true;
        QTest::newRow("drop") << QStringLiteral("drop") << false;
    }

    // Follows one file from its arrival through the list and the selection to the save dialog and
    // the written copy, comparing bytes where the file is meant and text where the user reads.
    void theStoreKeepsTheBytesFromOpeningToExport() {
        QFETCH(QString, arrival);
        QFETCH(bool, dialogAnswersWithText);
        TemporaryFolder temporary;
        // A hex escape goes on as long as hex digits follow, so the character after it in these
        // names must not be a digit or a letter from a to f. The space ends \xc4 here, the dot
        // ends \xe9 below.
        const std::filesystem::path folder = temporary.path() / "Photos \xc4 archive";
        std::filesystem::create_directory(folder);
        const std::filesystem::path source = folder / "caf\xe9.jpg";
        writeJpeg(source);

        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        if (arrival == QLatin1String("command line")) {
            const std::string working = folder.native();
            const char* argv[] = {"quillary", "caf\xe9.jpg"};
            // No parser is involved, so mid(1) takes off the program's name. The relative name is
            // resolved against the photo folder.
            store.files()->enqueue(commandLineFiles(argumentTexts(2, argv).mid(1), working));
        } else if (arrival == QLatin1String("open dialog")) {
            store.files()->openFiles();
            QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("open"));
            store.dialogs()->answerPanel({encodedFileUrl(source)});
        } else {
            QVERIFY(store.files()->drop({encodedFileUrl(source)}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!store.files()->isLoading(), patience);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        QCOMPARE(store.files()->sourceCount(), 1);

        // Listed under its readable name, opened and selected by its bytes.
        QCOMPARE(store.files()->documents().front().url.native(), source.native());
        // The row carries both forms: the name and path roles give readable text, the URL role
        // gives the bytes back.
        const QModelIndex row = store.files()->sources()->index(0);
        QCOMPARE(row.data(SourceListModel::NameRole).toString(), QStringLiteral("caf\uFFFD.jpg"));
        QCOMPARE(row.data(SourceListModel::PathRole).toString(), displayText(source));
        QCOMPARE(localPath(row.data(SourceListModel::UrlRole).toUrl()).native(), source.native());
        QCOMPARE(store.files()->selectedRow(), 0);
        QCOMPARE(localPath(store.files()->selectedUrl()).native(), source.native());
        QCOMPARE(store.files()->selectedSourceValue().name(), QStringLiteral("caf\uFFFD.jpg"));
        // The view selects a row by handing back the row's URL.
        store.files()->setSelectedUrl(row.data(SourceListModel::UrlRole).toUrl());
        // Selecting by the row's own URL must find the same row; a URL that had lost the byte
        // would match none.
        QCOMPARE(store.files()->selectedRow(), 0);
        QVERIFY(store.exporter()->canExportDocument(store.files()->selectedUrl()));

        store.exporter()->exportDocument(store.files()->selectedUrl());
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("save"));
        // The name is offered as text, so it has U+FFFD, while the folder and the suggested file
        // next to it must keep their bytes.
        QCOMPARE(store.dialogs()->panel().suggestedName,
                 QStringLiteral("caf\uFFFD_watermarked.jpg"));
        QCOMPARE(localPath(store.dialogs()->panel().folder).native(), folder.native());
        // The ending goes before the extension: "caf\xe9.jpg" becomes "caf\xe9_watermarked.jpg".
        const std::filesystem::path expected = folder / "caf\xe9_watermarked.jpg";
        QCOMPARE(localPath(store.dialogs()->panel().suggestedFile).native(), expected.native());
        // A desktop dialog that works on text hands back the readable form of the folder
        // and the name; the copy still gets the source's bytes.
        store.dialogs()->answerPanel({dialogAnswersWithText
                                          ? QUrl::fromLocalFile(displayText(expected))
                                          : store.dialogs()->panel().suggestedFile});
        QTRY_VERIFY_WITH_TIMEOUT(!store.exporter()->isExporting(), patience);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        // Exactly the source and one copy: a file whose name had U+FFFD written out would appear
        // as another entry or in place of the copy.
        QCOMPARE(namesIn(folder), (std::set<Bytes>{"caf\xe9.jpg", "caf\xe9_watermarked.jpg"}));
        // Also checks the folder. In the text case the answer named a readable folder that does
        // not exist on disk, and the copy must still be in the real one.
        QCOMPARE(localPath(store.exporter()->exportedUrl()).native(), expected.native());
        QVERIFY(store.exporter()->exportedBytes() > 0);
    }

    // A name the user typed in the dialog is kept as typed; an extension is added to bytes.
    void aTypedNameIsKept() {
        TemporaryFolder temporary;
        const std::filesystem::path source = temporary.path() / "caf\xe9.jpg";
        writeJpeg(source);
        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        store.files()->enqueue({fileUrl(source)});
        QTRY_VERIFY_WITH_TIMEOUT(!store.files()->isLoading(), patience);
        QCOMPARE(store.files()->sourceCount(), 1);
        store.exporter()->exportDocument(store.files()->selectedUrl());
        // The typed byte e8 differs from the source's e9, so the check below can tell the user's
        // name from one derived from the source. There is no extension, and ".jpg" has to be
        // added.
        store.dialogs()->answerPanel({fileUrl(temporary.path() / "copy \xe8")});
        QTRY_VERIFY_WITH_TIMEOUT(!store.exporter()->isExporting(), patience);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        QVERIFY(std::filesystem::exists(temporary.path() / "copy \xe8.jpg"));
    }

    // The same three steps as with one file, but the store chooses the names of the copies itself
    // and the dialog asks for a folder.
    void batchNamesKeepTheSourcesBytes() {
        TemporaryFolder temporary;
        const std::filesystem::path root = temporary.path();
        const std::vector<std::filesystem::path> sources{root / "caf\xe9.jpg", root / "caf\xe8.jpg",
                                                         root / "plain.jpg"};
        QList<QUrl> urls;
        for (const std::filesystem::path& source : sources) {
            writeJpeg(source);
            urls << encodedFileUrl(source);
        }
        // The output folder's own name is not UTF-8 either.
        const std::filesystem::path out = root / "out \xe9";
        std::filesystem::create_directory(out);

        WatermarkStore store;
        store.watermark()->setSettings(validSettings());
        store.files()->enqueue(urls);
        QTRY_VERIFY_WITH_TIMEOUT(!store.files()->isLoading(), patience);
        QCOMPARE(store.files()->sourceCount(), 3);
        // Without a URL all open files are exported, which asks for a folder and not for a file
        // name.
        store.exporter()->exportDocument();
        QCOMPARE(store.dialogs()->panel().kind, QStringLiteral("folder"));
        store.dialogs()->answerPanel({encodedFileUrl(out)});
        QTRY_VERIFY_WITH_TIMEOUT(!store.exporter()->isExporting(), patience);
        QVERIFY2(store.dialogs()->error().isEmpty(), qPrintable(store.dialogs()->error()));
        // The two Latin-1 names read alike and still give two copies of their own.
        QCOMPARE(namesIn(out),
                 (std::set<Bytes>{"caf\xe9_watermarked.jpg", "caf\xe8_watermarked.jpg",
                                  "plain_watermarked.jpg"}));
        // After an export of several files the exported URL is the folder, not one of the copies.
        QCOMPARE(localPath(store.exporter()->exportedUrl()).native(), out.native());
    }

    // The names differ in one byte that cannot be read. Removing by the readable name could take
    // the wrong row or both.
    void removingByTheRowsUrl() {
        TemporaryFolder temporary;
        const std::filesystem::path first = temporary.path() / "caf\xe9.jpg";
        const std::filesystem::path second = temporary.path() / "caf\xe8.jpg";
        writeJpeg(first);
        writeJpeg(second);
        WatermarkStore store;
        store.files()->enqueue({fileUrl(first), fileUrl(second)});
        QTRY_VERIFY_WITH_TIMEOUT(!store.files()->isLoading(), patience);
        QCOMPARE(store.files()->sourceCount(), 2);
        // Row 1 is the second file, as files are listed in the order they were added.
        store.files()->remove(
            store.files()->sources()->index(1).data(SourceListModel::UrlRole).toUrl());
        QCOMPARE(store.files()->sourceCount(), 1);
        // The count alone would not show which of the two was removed.
        QCOMPARE(store.files()->documents().front().url.native(), first.native());
    }
};

int main(int argc, char** argv) {
    // Private preferences for the whole run, and no window system.
    QTemporaryDir configuration;
    // Set before the first use of the preferences, so that the tests neither read nor change the
    // user's own. `configuration` is declared first and is therefore removed last, after the
    // application and the tests.
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    // Qt picks its platform when the application object is made, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    FileNameTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "FileNameTests.moc"
