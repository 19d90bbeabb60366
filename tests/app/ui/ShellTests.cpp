// The shell's own decisions: reading the desktop's dark preference from GTK's settings,
// and where a picture is painted in the preview.

#include "app/shell/DesktopPalette.h"
#include "app/shell/PictureItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using quillary::app::DesktopPalette;
using quillary::app::PictureItem;

// Lets QTest::addColumn and QFETCH carry a std::optional<bool>, since test data travels through
// Qt's metatype system.
Q_DECLARE_METATYPE(std::optional<bool>)

class ShellTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected value has three states: dark, light, and empty when the files say nothing about
    // it.
    void gtkPreference_data() {
        QTest::addColumn<QString>("gtk3");
        QTest::addColumn<QString>("gtk4");
        QTest::addColumn<std::optional<bool>>("expected");
        // A null string, not an empty one: gtkPreference() skips null texts, so these rows test a
        // file that is absent rather than one without content.
        const QString none; // no such file
        QTest::newRow("no settings files") << none << none << std::optional<bool>();
        QTest::newRow("prefers dark, 1")
            << "[Settings]\ngtk-application-prefer-dark-theme=1\n" << none
            << std::optional<bool>(true);
        QTest::newRow("prefers dark, true")
            << "[Settings]\ngtk-application-prefer-dark-theme=true\n" << none
            << std::optional<bool>(true);
        QTest::newRow("dark theme name")
            << "[Settings]\ngtk-theme-name=Adwaita-dark\n" << none << std::optional<bool>(true);
        QTest::newRow("light theme")
            << "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n"
            << none << std::optional<bool>(false);
        QTest::newRow("settings without a preference")
            << "[Settings]\ngtk-font-name=Cantarell 11\n" << none << std::optional<bool>();
        // The two files disagree, so the row passes only if the GTK 4 answer is the one taken.
        QTest::newRow("GTK 4 wins over GTK 3")
            << "[Settings]\ngtk-application-prefer-dark-theme=1\n"
            << "[Settings]\ngtk-application-prefer-dark-theme=0\n" << std::optional<bool>(false);
        QTest::newRow("malformed file")
            << "\x01\x02 not an ini file [[[" << none << std::optional<bool>();
    }

    void gtkPreference() {
        QFETCH(QString, gtk3);
        QFETCH(QString, gtk4);
        QFETCH(std::optional<bool>, expected);
        QTemporaryDir home;
        // QVERIFY returns from the function it stands in, without a value, so this lambda has to
        // return nothing.
        const auto write = [&](const char* folder, const QString& text) {
            if (text.isNull())
                return;
            // QFile does not create missing folders, so the folder must exist before the open.
            QDir(home.path()).mkpath(QString::fromLatin1(folder));
            // The file is closed when the lambda returns, which flushes the text to disk before
            // gtkPrefersDark() reads it.
            QFile file(QDir(home.path()).filePath(QString::fromLatin1(folder) + "/settings.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        write("gtk-3.0", gtk3);
        write("gtk-4.0", gtk4);
        QCOMPARE(DesktopPalette::gtkPrefersDark(home.path()), expected);
    }

    void darkPaletteReadsAsDark() {
        const QPalette dark = DesktopPalette::darkPalette();
        QVERIFY(DesktopPalette::isDarkPalette(dark));
        // The opposite case: a check that called every palette dark would fail here.
        QVERIFY(!DesktopPalette::isDarkPalette(QPalette(Qt::white)));
        // Text stands out from every background it is drawn on, enabled or not.
        for (auto [text, background] : {std::pair{QPalette::WindowText, QPalette::Window},
                                        std::pair{QPalette::Text, QPalette::Base},
                                        std::pair{QPalette::ButtonText, QPalette::Button},
                                        std::pair{QPalette::HighlightedText, QPalette::Highlight}}) {
            // Lightness runs from 0 to 255. Enabled text must be lighter by more than 100, while
            // disabled text only has to be lighter at all.
            QVERIFY(dark.color(text).lightness() - dark.color(background).lightness() > 100);
            QVERIFY(dark.color(QPalette::Disabled, text).lightness() >
                    dark.color(QPalette::Disabled, background).lightness());
        }
    }

    void fittedRect_data() {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QRectF>("expected");
        // The scale is the smaller of 100/400 and 100/200, so 0.25 gives 100 × 50, and (100 − 50)
        // / 2 = 25 centres it vertically.
        QTest::newRow("wide picture in a square")
            << QSizeF(400, 200) << QRectF(0, 0, 100, 100) << QRectF(0, 25, 100, 50);
        // The height limits here: 100/600 gives 50 × 100, and the left edge is 10 + (200 − 50) / 2
        // = 85, so the box's own offset counts.
        QTest::newRow("tall picture in a wide box, offset")
            << QSizeF(300, 600) << QRectF(10, 20, 200, 100) << QRectF(85, 20, 50, 100);
        // The scale is the smaller of 8 and 4, giving 40 × 40.
        QTest::newRow("small picture is enlarged")
            << QSizeF(10, 10) << QRectF(0, 0, 80, 40) << QRectF(20, 0, 40, 40);
        QTest::newRow("same shape fills the box")
            << QSizeF(1600, 900) << QRectF(0, 0, 320, 180) << QRectF(0, 0, 320, 180);
        // A default QSizeF is invalid (−1 × −1), which must give a null rectangle rather than a
        // negative one.
        QTest::newRow("no picture") << QSizeF() << QRectF(0, 0, 80, 40) << QRectF();
        QTest::newRow("no room") << QSizeF(10, 10) << QRectF(0, 0, 0, 40) << QRectF();
    }

    void fittedRect() {
        QFETCH(QSizeF, picture);
        QFETCH(QRectF, bounds);
        QFETCH(QRectF, expected);
        QCOMPARE(PictureItem::fittedRect(picture, bounds), expected);
    }
};

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(ShellTests)

#include "ShellTests.moc"
