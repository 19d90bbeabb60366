// The views' Qt Quick tests (tst_*.qml), each file against a real store of its own, with the
// user's preferences in a private temporary folder and input files made at test time.

#include "app/shell/QmlTypes.h"
#include "app/shell/ThemeIconProvider.h"
#include "app/store/WatermarkStore.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

/// Files for the tests, made on request in a temporary folder.
class Fixtures : public QObject {
    Q_OBJECT

public:
    explicit Fixtures(QObject* parent = nullptr) : QObject(parent) {}

    /// A picture of `width` × `height` (JPEG or PNG by the name's extension); a JPEG at
    /// `quality` (0–100, −1 for Qt's default).
    Q_INVOKABLE QUrl image(const QString& name, int width, int height, int quality = -1) const {
        QImage picture(width, height, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(0x2a, 0x6f, 0xdb));
        gradient.setColorAt(1, QColor(0xf5, 0xc2, 0x11));
        painter.fillRect(picture.rect(), gradient);
        painter.end();
        const QString path = directory_.filePath(name);
        if (!picture.save(path, nullptr, quality))
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

    /// A PDF of `pages` A4 pages, each with a line of text.
    Q_INVOKABLE QUrl pdf(const QString& name, int pages) const {
        const QString path = directory_.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.drawText(QPointF(400, 400), QStringLiteral("Page %1").arg(page + 1));
        }
        painter.end();
        return QUrl::fromLocalFile(path);
    }

    /// A copy of the file at `source` made `bytes` long with zeros after its end, which
    /// picture decoders never read: the same picture in a file of a chosen size.
    Q_INVOKABLE QUrl padded(const QUrl& source, const QString& name, qint64 bytes) const {
        const QString path = directory_.filePath(name);
        QFile::remove(path);
        QFile copy(path);
        if (!QFile::copy(source.toLocalFile(), path) || !copy.resize(bytes))
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

    /// An empty folder.
    Q_INVOKABLE QUrl folder(const QString& name) const {
        QDir(directory_.path()).mkpath(name);
        return QUrl::fromLocalFile(directory_.filePath(name));
    }

    /// The names of the files in a folder made by folder().
    Q_INVOKABLE QStringList filesIn(const QString& name) const {
        return QDir(directory_.filePath(name)).entryList(QDir::Files, QDir::Name);
    }

private:
    QTemporaryDir directory_;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        // The store reads and writes the preferences there; set before any store exists.
        qputenv("XDG_CONFIG_HOME", configuration_.path().toUtf8());
        qputenv("XDG_DATA_HOME", data_.path().toUtf8()); // the copies of chosen logos
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        quillary::app::configureIcons();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        quillary::app::prepareEngine(*engine);
        auto* store = new quillary::app::WatermarkStore(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testStore"), store);
        // Tests that need a store of their own, fresh for each case, make one.
        static const int storeType = qmlRegisterType<quillary::app::WatermarkStore>(
            "Quillary.Testing", 1, 0, "TestStore");
        Q_UNUSED(storeType)
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"),
                                                  new Fixtures(engine));
    }

private:
    QTemporaryDir configuration_;
    QTemporaryDir data_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "ViewTests.moc"
