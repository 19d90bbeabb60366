// The views under Qt Quick Test: each tests/app/views/tst_*.qml builds a view on a real store
// and drives it as a user would, with files made at test time.

#include "app/shell/QmlTypes.h"
#include "app/store/WatermarkStore.h"
#include "core/platform/Vips.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <cairo-pdf.h>
#include <filesystem>
#include <fstream>

using namespace quillary;
using namespace quillary::app;

namespace {

QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

/// Files for the view tests, made in a temporary folder: `fixtures` in every test.
class Fixtures : public QObject {
    Q_OBJECT

public:
    /// A photo-like JPEG of width × height at `quality` (1–100).
    Q_INVOKABLE QUrl jpeg(const QString& name, int width, int height, int quality = 90) const {
        const std::filesystem::path file = path(name);
        picture(width, height).jpegsave(file.c_str(), vips::VImage::option()->set("Q", quality));
        return urlOf(file);
    }

    Q_INVOKABLE QUrl png(const QString& name, int width, int height) const {
        const std::filesystem::path file = path(name);
        picture(width, height).pngsave(file.c_str());
        return urlOf(file);
    }

    /// A PDF of A4 pages, each with a filled square.
    Q_INVOKABLE QUrl pdf(const QString& name, int pages) const {
        const std::filesystem::path file = path(name);
        cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
        cairo_t* cairo = cairo_create(surface);
        for (int page = 0; page < pages; ++page) {
            cairo_set_source_rgb(cairo, 0.2, 0.3, 0.8);
            cairo_rectangle(cairo, 60, 60, 200, 200);
            cairo_fill(cairo);
            cairo_show_page(cairo);
        }
        cairo_destroy(cairo);
        cairo_surface_destroy(surface);
        return urlOf(file);
    }

    /// A copy of the file at `source` made `bytes` long with zeros after its end, which
    /// picture decoders never read: the same picture in a file of a chosen size.
    Q_INVOKABLE QUrl padded(const QUrl& source, const QString& name, qint64 bytes) const {
        const std::filesystem::path file = path(name);
        std::filesystem::copy_file(source.toLocalFile().toStdString(), file,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(file, static_cast<std::uintmax_t>(bytes));
        return urlOf(file);
    }

private:
    std::filesystem::path path(const QString& name) const {
        return std::filesystem::path(folder_.path().toStdString()) / name.toStdString();
    }

    static vips::VImage picture(int width, int height) {
        ensureVipsStarted();
        std::vector<vips::VImage> bands;
        for (int seed = 1; seed <= 3; ++seed)
            bands.push_back(vips::VImage::perlin(width, height,
                                                 vips::VImage::option()
                                                     ->set("cell_size", 96 * seed)
                                                     ->set("uchar", true)
                                                     ->set("seed", seed)));
        return vips::VImage::bandjoin(bands).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }

    QTemporaryDir folder_;
};

class ViewTestSetup : public QObject {
    Q_OBJECT

public:
    ViewTestSetup() {
        // The user's preferences stay untouched: every test writes into a private folder.
        qputenv("XDG_CONFIG_HOME", configuration_.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        prepareEngine(*engine);
        // Tests make their own stores, each a real one.
        qmlRegisterType<WatermarkStore>("Quillary.Testing", 1, 0, "TestStore");
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &fixtures_);
    }

private:
    QTemporaryDir configuration_;
    Fixtures fixtures_;
};

QUICK_TEST_MAIN_WITH_SETUP(views, ViewTestSetup)

#include "PaneTests.moc"
