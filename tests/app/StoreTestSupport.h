#pragma once

// What the store's Qt tests share: the bound of their waits, files as bytes, and opening files
// and exporting through a store against the real engine.

#include "app/store/WatermarkStore.h"
#include "localization/PreferencesStore.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillary::app::test {

// Milliseconds a background step may take on a loaded machine under the sanitizers. A wait
// ends as soon as its step is done: the bound only makes a step that never ends fail.
inline constexpr int patience = 60000;

inline PreferencesStore preferences() {
    return PreferencesStore::standard();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

inline QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Opens the files and waits until the load run has ended.
inline void open(WatermarkStore& store, const std::vector<std::filesystem::path>& files) {
    QList<QUrl> urls;
    for (const std::filesystem::path& file : files)
        urls << urlOf(file);
    store.files()->enqueue(urls);
    QTRY_VERIFY_WITH_TIMEOUT(!store.files()->isLoading(), patience);
}

inline void waitForExport(WatermarkStore& store) {
    QTRY_VERIFY_WITH_TIMEOUT(!store.exporter()->isExporting(), patience);
}

// Runs the store tests of `Tests` with private preferences, presets and data folder (the
// record of copies sent) for the whole run, and no window system.
template <typename Tests> int runStoreTests(int argc, char** argv) {
    QTemporaryDir configuration;
    QTemporaryDir data;
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    Tests tests;
    return QTest::qExec(&tests, argc, argv);
}

} // namespace quillary::app::test
