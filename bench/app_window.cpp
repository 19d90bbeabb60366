// The application's window as the user starts it: the same set-up, store, views and
// single-instance claim as the quillary program, with a clock and a memory reading added.
//
//   bench_app_window --launched-at NS FILE...
//       Prints the milliseconds from NS (nanoseconds of the real-time clock, read by the
//       caller just before starting this program) to the first frame that shows every FILE
//       in the list, and the processor time used until then (all threads), then quits.
//   bench_app_window --memory FILE...
//       Once every FILE is listed and the preview of the first has settled (3 s later),
//       prints the resident and the peak memory in MB, then quits.
//   bench_app_window --make-pdf OUT PAGES
//       Writes a PDF of PAGES text pages, an input for the two above.
//
// Run it under a display (xvfb-run) and a session bus (dbus-run-session); bench/app-window.sh
// does both and reports medians.

#include "app/shell/Shell.h"
#include "app/shell/SingleInstance.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

qint64 realTimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Processor time this process has used so far, all threads, in milliseconds.
double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// VmRSS and VmHWM of this process, in MB.
void printMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            std::printf("%s %.1f MB\n", fields[0].constData(), fields[1].toDouble() / 1024);
        }
    }
}

int makePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 40; ++line)
            painter.drawText(QPointF(600, 600 + line * 300),
                             QStringLiteral("Page %1, line %2: the quick brown fox jumps over "
                                            "the lazy dog.").arg(page + 1).arg(line + 1));
    }
    return painter.end() ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--make-pdf"))
        return makePdf(arguments[1], arguments[2].toInt());
    const bool memory = !arguments.isEmpty() && arguments[0] == QLatin1String("--memory");
    const bool startup = arguments.size() >= 2 && arguments[0] == QLatin1String("--launched-at");
    if (!memory && !startup) {
        std::fprintf(stderr, "usage: bench_app_window --launched-at NS FILE... | --memory FILE..."
                             " | --make-pdf OUT PAGES\n");
        return 2;
    }
    const qint64 launchedAt = startup ? arguments[1].toLongLong() : 0;
    QList<QUrl> files;
    for (const QString& file : arguments.mid(startup ? 2 : 1))
        files << QUrl::fromLocalFile(file);

    quillary::app::setUpApplication();
    quillary::app::SingleInstance instance;
    if (instance.handOverToRunningInstance(files))
        return 1; // another window is open: not a fresh start
    quillary::app::Shell shell;
    quillary::app::WatermarkStore& store = shell.store();
    store.files()->enqueue(files);
    if (!shell.load())
        return 1;

    const auto listed = [&] {
        return store.files()->sourceCount() == static_cast<int>(files.size()) && !store.files()->isLoading();
    };
    QTimer settle;
    if (startup) {
        // The frame after the list is complete is the first one that shows every row.
        bool complete = listed();
        bool reported = false;
        QObject::connect(store.files(), &quillary::app::FilesController::isLoadingChanged, [&] {
            complete = listed();
        });
        QObject::connect(
            shell.mainWindow(), &QQuickWindow::frameSwapped, &application,
            [&] {
                if (!complete || reported)
                    return;
                reported = true;
                std::printf("%.1f %.1f\n",
                            static_cast<double>(realTimeNanoseconds() - launchedAt) / 1e6,
                            processorMilliseconds());
                QGuiApplication::quit();
            },
            Qt::QueuedConnection);
    } else {
        settle.setSingleShot(true);
        settle.setInterval(3000);
        QObject::connect(&settle, &QTimer::timeout, [] {
            printMemory();
            QGuiApplication::quit();
        });
        const auto startSettling = [&] {
            if (listed() && !settle.isActive())
                settle.start();
        };
        QObject::connect(store.files(), &quillary::app::FilesController::isLoadingChanged, startSettling);
        startSettling();
    }
    return QGuiApplication::exec();
}
