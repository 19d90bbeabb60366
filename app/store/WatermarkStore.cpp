#include "app/store/WatermarkStore.h"

#include "app/store/FileManager.h"
#include "app/store/QtLanguage.h"
#include "core/errors/Failure.h"
#include "core/image/ImageFormat.h"
#include "localization/PreferencesStore.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QThread>
#include <QVariantMap>

#include <cmath>
#include <system_error>
#include <unicode/numberformatter.h>

namespace quillary::app {
namespace {

constexpr std::string_view settingsPreferenceKey = "watermarkSettings";
constexpr std::string_view kindPreferenceKey = "watermarkKind";
constexpr std::string_view logoPreferenceKey = "logo";
// Alerts list at most this many failure lines after their heading.
constexpr std::size_t alertLineLimit = 10;

WatermarkSettings savedSettings() {
    std::optional<std::string> stored = PreferencesStore::standard().string(settingsPreferenceKey);
    if (stored) {
        std::optional<WatermarkSettings> decoded = WatermarkSettings::fromJson(*stored);
        if (decoded && decoded->isValid())
            return std::move(*decoded);
    }
    return WatermarkSettings();
}

WatermarkStore::WatermarkKind savedWatermarkKind() {
    return PreferencesStore::standard().string(kindPreferenceKey) == "logo"
               ? WatermarkStore::LogoWatermark
               : WatermarkStore::TextWatermark;
}

QString argumentText(const QVariant& argument) {
    switch (argument.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = argument.toDouble();
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'g', 15);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(argument.toLongLong());
    default:
        return argument.toString();
    }
}

std::string joinedAlert(const std::string& heading, const std::vector<std::string>& lines) {
    std::string text = heading;
    const std::size_t count = std::min(lines.size(), alertLineLimit);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// Dot segments removed, then links resolved as far as the path exists.
std::filesystem::path normalisedLocation(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path.lexically_normal(), error);
    return error ? path.lexically_normal() : resolved;
}

// Name patterns for a dialog filter, in lower and upper case (some desktop dialogs match
// case-sensitively).
QStringList bothCases(const QStringList& patterns) {
    QStringList all;
    for (const QString& pattern : patterns) {
        all << pattern;
        if (pattern.toUpper() != pattern)
            all << pattern.toUpper();
    }
    return all;
}

QVariantList choiceList(const WatermarkStore& store, const std::vector<std::pair<int, std::string_view>>& cases) {
    QVariantList list;
    for (const auto& [value, raw] : cases) {
        list << QVariantMap{{QStringLiteral("value"), value},
                            {QStringLiteral("label"), store.text(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())))}};
    }
    return list;
}

template <typename Enum, std::size_t N>
std::vector<std::pair<int, std::string_view>> casesOf(const std::array<Enum, N>& all) {
    std::vector<std::pair<int, std::string_view>> cases;
    for (Enum value : all)
        cases.emplace_back(static_cast<int>(value), rawValue(value));
    return cases;
}

} // namespace

WatermarkStore::WatermarkStore(QObject* parent)
    : QObject(parent), language_(AppLanguage::current()), settings_(savedSettings()),
      watermarkKind_(savedWatermarkKind()), sourceRevision_(QUuid::createUuid()),
      pdfWatermark_(savedPDFWatermarkMode(PreferencesStore::standard())) {
    // Loading, exporting and a cancelled run still finishing never need more.
    workers_.setMaxThreadCount(3);
    settingsSave_.setSingleShot(true);
    settingsSave_.setInterval(500);
    connect(&settingsSave_, &QTimer::timeout, this, &WatermarkStore::writeSettings);
    applyToolkitLanguage(language_);
    connect(&sources_, &SourceListModel::countChanged, this, &WatermarkStore::sourcesChanged);
    connect(this, &WatermarkStore::languageChanged, this, &WatermarkStore::formatChoicesChanged);
    for (auto signal : {&WatermarkStore::sourcesChanged, &WatermarkStore::settingsChanged,
                        &WatermarkStore::languageChanged, &WatermarkStore::recipientsChanged,
                        &WatermarkStore::watermarkKindChanged})
        connect(this, signal, this, &WatermarkStore::refreshRecipientValues);
    connect(this, &WatermarkStore::languageChanged, this,
            &WatermarkStore::pdfWatermarkCaptionChanged);
    logoMissing_ = logoMissing();
    refreshDerived();
    refreshRecipientValues();
    if (std::optional<std::string> saved = PreferencesStore::standard().string(logoPreferenceKey))
        startLogoRead(*saved, false);
}

void WatermarkStore::findWritableFormats() {
    if (formatsAsked_)
        return;
    formatsAsked_ = true;
    workers_.start([self = this] {
        // Trying the encoders (x265's start-up above all) costs a fifth of a second of
        // processor time: only on a core nothing else wants, so the window's start never waits.
        QThread::currentThread()->setPriority(QThread::IdlePriority);
        std::vector<ImageFormat> formats;
        try {
            formats = availableImageFormats();
        } catch (const std::exception&) {
            formats.clear(); // no picture library: loading a picture will say so
        }
        QThread::currentThread()->setPriority(QThread::NormalPriority);
        if (formats.empty())
            return;
        QMetaObject::invokeMethod(
            self,
            [self, formats = std::move(formats)] {
                self->writableFormats_ = formats;
                Q_EMIT self->formatChoicesChanged();
            },
            Qt::QueuedConnection);
    });
}

WatermarkStore::~WatermarkStore() {
    if (settingsSave_.isActive())
        writeSettings();
    if (exportStop_)
        exportStop_->request_stop();
    workers_.waitForDone();
    // Logos chosen whose reads never came back: their copies are named nowhere.
    for (const std::filesystem::path& place : importPlaces_)
        LogoLibrary::discardPlace(place);
}

// Language and texts ----------------------------------------------------------------------

void WatermarkStore::setLanguage(const QString& id) {
    for (const AppLanguage& language : AppLanguage::allCases()) {
        if (QString::fromStdString(language.id) == id) {
            setAppLanguage(language);
            return;
        }
    }
}

void WatermarkStore::setAppLanguage(const AppLanguage& language) {
    const bool changed = !(language == language_);
    language_ = language;
    PreferencesStore::standard().setString(AppLanguage::preferenceKey, language_.id);
    applyToolkitLanguage(language_);
    if (changed) {
        Q_EMIT languageChanged();
        refreshDerived();
    }
}

QString WatermarkStore::localeName() const { return qtLocaleName(language_); }

QVariantList WatermarkStore::languages() const {
    QVariantList list;
    for (const AppLanguage& language : AppLanguage::allCases()) {
        list << QVariantMap{{QStringLiteral("id"), QString::fromStdString(language.id)},
                            {QStringLiteral("name"), QString::fromStdString(language.name)},
                            {QStringLiteral("rtl"), language.isRightToLeft()}};
    }
    return list;
}

QString WatermarkStore::websiteUrl() const { return QString::fromStdString(language_.websiteURL()); }

QString WatermarkStore::text(const QString& key, const QVariantList& arguments) const {
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QVariant& argument : arguments)
        strings.push_back(argumentText(argument).toStdString());
    return QString::fromStdString(language_.text(key.toStdString(), strings));
}

// The watermark and the output choices ----------------------------------------------------

void WatermarkStore::setSettings(const WatermarkSettings& settings) {
    WatermarkSettings assigned = settings;
    assigned.logo = watermarkKind_ == LogoWatermark ? logo_.logo : nullptr;
    const bool changed = !(assigned == settings_);
    settings_ = std::move(assigned);
    saveSettings();
    if (changed) {
        Q_EMIT settingsChanged();
        refreshDerived();
    }
}

void WatermarkStore::saveSettings() { settingsSave_.start(); }

void WatermarkStore::writeSettings() const {
    // A record that cannot be encoded (a number that is not finite) leaves the stored one.
    if (std::optional<std::string> json = settings_.toJson())
        PreferencesStore::standard().setString(settingsPreferenceKey, *json);
}

void WatermarkStore::resetSettings() { setSettings(WatermarkSettings()); }

void WatermarkStore::setSnappedAngle(double degrees) {
    WatermarkSettings settings = settings_;
    settings.angle = std::round(degrees); // halves away from zero
    setSettings(settings);
}

// The logo ----------------------------------------------------------------------------------

void WatermarkStore::setWatermarkKindIndex(int kind) {
    if (kind != TextWatermark && kind != LogoWatermark)
        return;
    if (kind == watermarkKind_)
        return;
    watermarkKind_ = static_cast<WatermarkKind>(kind);
    PreferencesStore::standard().setString(kindPreferenceKey,
                                           watermarkKind_ == LogoWatermark ? "logo" : "text");
    Q_EMIT watermarkKindChanged();
    applyLogo();
}

QVariantList WatermarkStore::watermarkKindChoices() const {
    return choiceList(*this, {{TextWatermark, "文字"}, {LogoWatermark, "标志"}});
}

QString WatermarkStore::logoName() const {
    return logo_.copy.empty() ? QString() : displayText(logo_.copy.filename());
}

void WatermarkStore::chooseLogo() {
    PanelRequest request;
    request.kind = QStringLiteral("openFile");
    request.title = text(QStringLiteral("选择标志图片"));
    request.acceptLabel = text(QStringLiteral("选择"));
    QStringList patterns;
    for (std::string_view pattern : logoFilePatterns)
        patterns << QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    request.nameFilters = {text(QStringLiteral("标志图片")) + QStringLiteral(" (") +
                           bothCases(patterns).join(u' ') + u')'};
    askPanel(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty() && urls.front().isLocalFile())
            chooseLogoPath(localPath(urls.front()));
    });
}

void WatermarkStore::chooseLogoPath(const std::filesystem::path& path) {
    startLogoRead(path, true);
}

void WatermarkStore::removeLogo() {
    if (!hasLogo())
        return;
    PreferencesStore::standard().remove(logoPreferenceKey);
    LogoLibrary::discard(logo_.copy);
    logo_ = KeptLogo();
    // A read still running for the saved copy must not bring it back.
    appliedLogoGeneration_ = logoGeneration_;
    Q_EMIT logoChanged();
    applyLogo();
}

void WatermarkStore::startLogoRead(const std::filesystem::path& path, bool import) {
    const std::uint64_t generation = ++logoGeneration_;
    // Where a chosen file's copy goes, known here so that a store going away before the
    // read comes back can delete it.
    std::filesystem::path place;
    if (import) {
        place = LogoLibrary::newPlace();
        importPlaces_.push_back(place);
    }
    setReadingLogo(+1);
    workers_.start([this, path, place, import, generation] {
        std::optional<KeptLogo> kept;
        std::exception_ptr failure;
        try {
            kept = import ? LogoLibrary::import(path, place) : LogoLibrary::open(path);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, path, place, import, generation, kept = std::move(kept), failure]() mutable {
                std::erase(importPlaces_, place);
                setReadingLogo(-1);
                finishLogoRead(path, import, generation, std::move(kept), failure);
            },
            Qt::QueuedConnection);
    });
}

void WatermarkStore::finishLogoRead(const std::filesystem::path& path, bool import,
                                    std::uint64_t generation, std::optional<KeptLogo> kept,
                                    const std::exception_ptr& failure) {
    // Reads end in any order: a result older than the logo shown is dropped (and a copy it
    // made goes), a failure never takes the logo shown away.
    const bool latest = generation > appliedLogoGeneration_;
    if (kept) {
        if (!latest) {
            if (import)
                LogoLibrary::discard(kept->copy);
            return;
        }
        appliedLogoGeneration_ = generation;
        // The copy shown goes, and the one the preferences named, which a logo chosen while
        // the saved one was still being read replaces before it is ever shown.
        std::vector<std::filesystem::path> replaced{logo_.copy};
        if (import) {
            if (std::optional<std::string> named =
                    PreferencesStore::standard().string(logoPreferenceKey))
                replaced.emplace_back(*named);
            PreferencesStore::standard().setString(logoPreferenceKey, kept->copy.string());
        }
        logo_ = std::move(*kept);
        for (const std::filesystem::path& previous : replaced) {
            if (!previous.empty() && previous != logo_.copy)
                LogoLibrary::discard(previous);
        }
        Q_EMIT logoChanged();
        applyLogo();
        return;
    }
    const Failure captured = Failure::capture(failure);
    if (captured.isCancellation())
        return;
    if (import) {
        if (latest)
            setError(QString::fromStdString(captured.message()));
        return;
    }
    // The saved copy is gone or no longer a logo: it is forgotten. Other failures (memory,
    // no picture library) may pass, so the copy stays named for the next start.
    if (captured.kind == Failure::Kind::watermark &&
        PreferencesStore::standard().string(logoPreferenceKey) == path.string()) {
        PreferencesStore::standard().remove(logoPreferenceKey);
        LogoLibrary::discard(path);
    }
}

void WatermarkStore::setReadingLogo(int delta) {
    const bool before = isReadingLogo();
    logoReads_ += delta;
    if (isReadingLogo() != before)
        Q_EMIT isReadingLogoChanged();
}

void WatermarkStore::applyLogo() {
    std::shared_ptr<const WatermarkLogo> drawn =
        watermarkKind_ == LogoWatermark ? logo_.logo : nullptr;
    if (drawn != settings_.logo) {
        settings_.logo = std::move(drawn);
        Q_EMIT settingsChanged();
    }
    if (logoMissing() != logoMissing_) {
        logoMissing_ = logoMissing();
        Q_EMIT logoMissingChanged();
    }
    refreshDerived();
}

void WatermarkStore::setImageFormat(ImageFormat format) {
    if (format == imageFormat_)
        return;
    imageFormat_ = format;
    Q_EMIT imageFormatChanged();
    refreshDerived();
}

void WatermarkStore::setImageFormatIndex(int index) {
    if (index >= 0 && index < static_cast<int>(allImageFormats.size()))
        setImageFormat(allImageFormats[static_cast<std::size_t>(index)]);
}

void WatermarkStore::setImageOptions(const ImageExportOptions& options) {
    if (options == imageOptions_)
        return;
    imageOptions_ = options;
    Q_EMIT imageOptionsChanged();
    refreshDerived();
}

void WatermarkStore::setPdfCompressionIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allPDFCompressionModes.size()))
        return;
    const PDFCompressionMode mode = allPDFCompressionModes[static_cast<std::size_t>(index)];
    if (mode == pdfCompression_)
        return;
    pdfCompression_ = mode;
    Q_EMIT pdfCompressionChanged();
}

void WatermarkStore::setPdfWatermarkIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allPDFWatermarkModes.size()))
        return;
    const PDFWatermarkMode mode = allPDFWatermarkModes[static_cast<std::size_t>(index)];
    if (mode == pdfWatermark_)
        return;
    pdfWatermark_ = mode;
    savePDFWatermarkMode(PreferencesStore::standard(), pdfWatermark_);
    Q_EMIT pdfWatermarkChanged();
    Q_EMIT pdfWatermarkCaptionChanged();
}

QString WatermarkStore::pdfWatermarkCaption() const {
    return text(QString::fromUtf8(captionKey(pdfWatermark_)));
}

void WatermarkStore::setDisplayUnitIndex(int index) {
    if (index < 0 || index >= static_cast<int>(allFileSizeUnits.size()))
        return;
    const FileSizeUnit unit = allFileSizeUnits[static_cast<std::size_t>(index)];
    if (unit == displayUnit_)
        return;
    displayUnit_ = unit;
    Q_EMIT displayUnitChanged();
    refreshDerived();
}

void WatermarkStore::syncResizeToSource() {
    if (imageOptions_.resize)
        return;
    std::optional<SourceDocument> source = selectedSource();
    if (!source || source->isPDF)
        return;
    double width = source->size.width;
    double height = source->size.height;
    if (imageOptions_.quarterTurns % 2 != 0)
        std::swap(width, height);
    ImageExportOptions options = imageOptions_;
    options.width = static_cast<std::int64_t>(std::trunc(width));
    options.height = static_cast<std::int64_t>(std::trunc(height));
    setImageOptions(options);
}

void WatermarkStore::rotate(int delta) {
    ImageExportOptions options = imageOptions_;
    options.quarterTurns = (((options.quarterTurns + delta) % 4) + 4) % 4;
    setImageOptions(options);
    syncResizeToSource();
}

void WatermarkStore::resetImageOptions() {
    setImageOptions(ImageExportOptions());
    setImageFormat(ImageFormat::original);
    syncResizeToSource();
}

void WatermarkStore::changeSizeUnit(int unit) {
    if (unit < 0 || unit >= static_cast<int>(allFileSizeUnits.size()))
        return;
    ImageExportOptions options = imageOptions_;
    options.changeSizeUnit(allFileSizeUnits[static_cast<std::size_t>(unit)]);
    setImageOptions(options);
}

void WatermarkStore::chooseCompression(int mode) {
    if (mode < 0 || mode >= static_cast<int>(allCompressionModes.size()))
        return;
    const CompressionMode chosen = allCompressionModes[static_cast<std::size_t>(mode)];
    if (chosen == imageOptions_.compression)
        return;
    ImageExportOptions options = imageOptions_;
    options.compression = chosen;
    setImageOptions(options);
    if (chosen != CompressionMode::lossless)
        return;
    if (std::optional<SourceDocument> source = selectedSource())
        setImageFormat(imageOptions_.outputFormat(imageFormat_, *source));
}

void WatermarkStore::setResizeEnabled(bool resize) {
    ImageExportOptions options = imageOptions_;
    options.resize = resize;
    setImageOptions(options);
    if (!resize)
        syncResizeToSource();
}

QString WatermarkStore::formatSize(qint64 bytes) const {
    return QString::fromStdString(format(displayUnit_, bytes, language_.locale()));
}

namespace {

// The toolkit's current locale, as fields show numbers: without digit grouping.
QLocale fieldLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString WatermarkStore::wholeNumberText(qint64 value) const {
    return fieldLocale().toString(value);
}

QVariant WatermarkStore::parseWholeNumber(const QString& text) const {
    bool ok = false;
    const qint64 value = fieldLocale().toLongLong(text.trimmed(), &ok);
    return ok ? QVariant(value) : QVariant();
}

QString WatermarkStore::decimalText(double value) const {
    constexpr int fractionLimit = 20;
    const QLocale locale = fieldLocale();
    QString text = locale.toString(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(locale.decimalPoint());
    if (point >= 0 && text.size() - point - 1 > fractionLimit) {
        // More digits than a field shows: round, then drop the zeros rounding left.
        text = locale.toString(value, 'f', fractionLimit);
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    return text;
}

QVariant WatermarkStore::parseDecimal(const QString& text) const {
    bool ok = false;
    const double value = fieldLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? QVariant(value) : QVariant();
}

// Files and selection ---------------------------------------------------------------------

QUrl WatermarkStore::selectedUrl() const {
    return selectedURL_ ? fileUrl(*selectedURL_) : QUrl();
}

void WatermarkStore::setSelectedUrl(const QUrl& url) {
    if (url.isEmpty())
        setSelectedPath(std::nullopt);
    else
        setSelectedPath(localPath(url));
}

void WatermarkStore::setSelectedPath(const std::optional<std::filesystem::path>& url) {
    const bool changed = url != selectedURL_;
    selectedURL_ = url;
    if (changed)
        Q_EMIT selectedUrlChanged();
    selectionChanged();
}

void WatermarkStore::selectionChanged() {
    sourceRevision_ = QUuid::createUuid();
    Q_EMIT sourceRevisionChanged();
    setPage(0);
    setShowOriginal(false);
    syncResizeToSource();
    refreshDerived();
}

int WatermarkStore::selectedRow() const {
    return selectedURL_ ? sources_.indexOf(*selectedURL_) : -1;
}

std::optional<SourceDocument> WatermarkStore::selectedSource() const {
    const int row = selectedRow();
    if (row < 0)
        return std::nullopt;
    return documents()[static_cast<std::size_t>(row)];
}

void WatermarkStore::setPage(qint64 page) {
    if (page == page_)
        return;
    page_ = page;
    Q_EMIT pageChanged();
}

void WatermarkStore::setShowOriginal(bool show) {
    if (show == showOriginal_)
        return;
    showOriginal_ = show;
    Q_EMIT showOriginalChanged();
}

void WatermarkStore::openFiles() {
    PanelRequest request;
    request.kind = QStringLiteral("open");
    request.title = text(QStringLiteral("选择图片或 PDF（可多选）"));
    request.acceptLabel = text(QStringLiteral("选择"));
    const QStringList patterns = bothCases(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),
         QStringLiteral("*.png"), QStringLiteral("*.gif"), QStringLiteral("*.tif"),
         QStringLiteral("*.tiff"), QStringLiteral("*.webp"), QStringLiteral("*.heic"),
         QStringLiteral("*.heif"), QStringLiteral("*.hif"), QStringLiteral("*.avif"),
         QStringLiteral("*.jp2"), QStringLiteral("*.j2k"), QStringLiteral("*.jpf"),
         QStringLiteral("*.jpx"), QStringLiteral("*.jxl"), QStringLiteral("*.bmp"),
         QStringLiteral("*.dib"), QStringLiteral("*.pdf")});
    request.nameFilters = {text(QStringLiteral("图片与 PDF")) + QStringLiteral(" (") +
                           patterns.join(u' ') + u')'};
    askPanel(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            enqueue(urls);
    });
}

void WatermarkStore::enqueue(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths.push_back(localPath(url));
    }
    enqueuePaths(paths);
}

void WatermarkStore::enqueuePaths(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        if (!path.is_absolute())
            continue;
        std::filesystem::path location = normalisedLocation(path);
        if (std::find(pendingURLs_.begin(), pendingURLs_.end(), location) == pendingURLs_.end())
            pendingURLs_.push_back(std::move(location));
    }
    startLoadingIfNeeded();
}

void WatermarkStore::startLoadingIfNeeded() {
    if (pendingURLs_.empty() || loadRun_ || isExporting_)
        return;
    setLoading(true);
    setExportedUrl(std::nullopt);
    setExportResult(std::nullopt);
    loadRun_.emplace();
    loadNextBatch();
}

namespace {

struct InspectedBatch {
    std::vector<SourceDocument> documents;
    std::vector<std::string> failures;
};

InspectedBatch inspectBatch(const std::vector<std::filesystem::path>& batch) {
    InspectedBatch inspected;
    for (const std::filesystem::path& location : batch) {
        try {
            inspected.documents.push_back(WatermarkEngine::inspect(location));
        } catch (...) {
            const Failure failure = Failure::capture(std::current_exception());
            inspected.failures.push_back(location.filename().string() + "：" + failure.message());
        }
    }
    return inspected;
}

} // namespace

void WatermarkStore::loadNextBatch() {
    if (pendingURLs_.empty()) {
        finishLoading();
        return;
    }
    std::vector<std::filesystem::path> batch = std::move(pendingURLs_);
    pendingURLs_.clear();
    workers_.start([this, batch = std::move(batch)] {
        InspectedBatch inspected = inspectBatch(batch);
        QMetaObject::invokeMethod(
            this,
            [this, inspected = std::move(inspected)] {
                for (const SourceDocument& document : inspected.documents)
                    sources_.merge(document);
                if (!inspected.documents.empty()) {
                    Q_EMIT sourcesChanged();
                    refreshDerived();
                }
                if (!loadRun_->firstNew && !inspected.documents.empty())
                    loadRun_->firstNew = inspected.documents.front().url;
                loadRun_->failures.insert(loadRun_->failures.end(), inspected.failures.begin(),
                                          inspected.failures.end());
                loadNextBatch();
            },
            Qt::QueuedConnection);
    });
}

void WatermarkStore::finishLoading() {
    LoadRun run = std::move(*loadRun_);
    loadRun_.reset();
    if (run.firstNew)
        setSelectedPath(run.firstNew);
    setLoading(false);
    if (!run.failures.empty())
        setError(QString::fromStdString(
            joinedAlert(text(QStringLiteral("部分文件未能打开：\n")).toStdString(), run.failures)));
}

void WatermarkStore::remove(const QUrl& url) {
    const std::filesystem::path path = localPath(url);
    if (sources_.remove(path)) {
        Q_EMIT sourcesChanged();
        refreshDerived();
    }
    if (selectedURL_ == path) {
        if (documents().empty())
            setSelectedPath(std::nullopt);
        else
            setSelectedPath(documents().front().url);
    }
}

void WatermarkStore::clearSources() {
    sources_.clear();
    Q_EMIT sourcesChanged();
    setSelectedPath(std::nullopt);
}

bool WatermarkStore::drop(const QList<QUrl>& urls) {
    if (urls.isEmpty() || isExporting_)
        return false;
    enqueue(urls);
    return true;
}

void WatermarkStore::setLoading(bool loading) {
    if (loading == isLoading_)
        return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
    refreshDerived();
}

// Live preparation ------------------------------------------------------------------------

ImagePreparationKey WatermarkStore::currentPreparationKey() const {
    return {sourceRevision_, settings_, imageOptions_, imageFormat_, recipients_.previewCopy()};
}

std::optional<PreparedImage> WatermarkStore::currentPreparedImage() const {
    std::optional<SourceDocument> source = selectedSource();
    if (!source || source->isPDF || logoMissing() || !preparedKey_ || !preparedImage_ ||
        !(*preparedKey_ == currentPreparationKey()))
        return std::nullopt;
    return preparedImage_;
}

PreparedValue WatermarkStore::currentPreparedValue() const { return currentPrepared_; }

void WatermarkStore::setPrepared(std::optional<PreparedImage> image,
                                 std::optional<ImagePreparationKey> key) {
    preparedImage_ = std::move(image);
    preparedKey_ = std::move(key);
    refreshDerived();
}

void WatermarkStore::setCalculating(bool calculating) {
    if (calculating == isCalculating_)
        return;
    isCalculating_ = calculating;
    Q_EMIT isCalculatingChanged();
}

void WatermarkStore::setCalculationError(const QString& message) {
    if (message == calculationError_)
        return;
    calculationError_ = message;
    Q_EMIT calculationErrorChanged();
}

// Export ----------------------------------------------------------------------------------

void WatermarkStore::setError(const QString& message) {
    if (message == error_)
        return;
    error_ = message;
    Q_EMIT errorChanged();
}

QUrl WatermarkStore::exportedUrl() const {
    return exportedURL_ ? fileUrl(*exportedURL_) : QUrl();
}

QString WatermarkStore::exportSummary() const { return exportSummary_; }

bool WatermarkStore::canExport(const std::vector<SourceDocument>& documents) const {
    if (documents.empty() || isLoading_ || isExporting_ || !settings_.isValid() || logoMissing())
        return false;
    if (imageOptions_.isValid())
        return true;
    return std::all_of(documents.begin(), documents.end(),
                       [](const SourceDocument& document) { return document.isPDF; });
}

bool WatermarkStore::canExportDocument(const QUrl& url) const {
    const int row = sources_.indexOf(localPath(url));
    return row >= 0 && canExport({documents()[static_cast<std::size_t>(row)]});
}

void WatermarkStore::exportDocument(const QUrl& url) {
    if (url.isEmpty()) {
        exportDocuments(std::nullopt);
        return;
    }
    const int row = sources_.indexOf(localPath(url));
    if (row >= 0)
        exportDocuments(documents()[static_cast<std::size_t>(row)]);
}

void WatermarkStore::exportDocuments(std::optional<SourceDocument> document) {
    ExportJob job;
    job.documents = document ? std::vector<SourceDocument>{*document} : documents();
    if (!canExport(job.documents))
        return;
    // Fixed now: what the user changes while a dialog is open or the export runs does not
    // reach this export.
    job.settings = settings_;
    job.format = imageFormat_;
    job.options = imageOptions_;
    job.pdfCompression = pdfCompression_;
    job.recipients = recipients_.names();
    job.pdfWatermark = pdfWatermark_;

    // Several files, or copies for recipients, go into a folder.
    if (job.documents.size() >= 2 || !job.recipients.empty()) {
        PanelRequest request;
        request.kind = QStringLiteral("folder");
        request.title = text(QStringLiteral("选择批量导出文件夹"));
        request.acceptLabel =
            job.recipients.empty()
                ? text(QStringLiteral("导出全部 %@ 个文件"),
                       {QVariant::fromValue(job.documents.size())})
                : text(QStringLiteral("导出 %@ 份副本"),
                       {QVariant::fromValue(job.documents.size() * job.recipients.size())});
        askPanel(request, [this, job = std::move(job)](const QList<QUrl>& urls) mutable {
            if (urls.isEmpty() || !urls.front().isLocalFile())
                return;
            job.destination = localPath(urls.front());
            startExport(std::move(job));
        });
        return;
    }

    const SourceDocument& source = job.documents.front();
    if (source.url == selectedURL_)
        job.reusable = currentPreparedImage();
    const ImageFormat outputFormat = job.options.outputFormat(job.format, source);
    std::string type;
    std::string extension;
    try {
        type = contentType(outputFormat, source);
        extension = fileExtension(outputFormat, source);
    } catch (...) {
        setError(QString::fromStdString(Failure::capture(std::current_exception()).message()));
        return;
    }

    PanelRequest request;
    request.kind = QStringLiteral("save");
    request.title = text(QStringLiteral("导出水印副本"));
    request.acceptLabel = text(QStringLiteral("保存"));
    // The suggestion keeps the source name's bytes; the dialog shows its readable form.
    std::filesystem::path suggested =
        source.url.parent_path() / (source.url.stem().native() + "_watermarked." + extension);
    request.suggestedName = displayText(suggested.filename());
    request.folder = fileUrl(source.url.parent_path());
    request.suggestedFile = fileUrl(suggested);
    const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
    QStringList patterns = mime.isValid() ? mime.globPatterns() : QStringList();
    const QString proposed = QStringLiteral("*.") + QString::fromStdString(extension);
    if (!patterns.contains(proposed))
        patterns.prepend(proposed);
    const QString label = mime.isValid() && !mime.comment().isEmpty()
                              ? mime.comment()
                              : QString::fromStdString(extension).toUpper();
    request.nameFilters = {label + QStringLiteral(" (") + bothCases(patterns).join(u' ') + u')'};

    askPanel(request, [this, job = std::move(job), patterns, extension,
                       suggested = std::move(suggested)](const QList<QUrl>& urls) mutable {
        if (urls.isEmpty() || !urls.front().isLocalFile())
            return;
        // A dialog that handed the suggestion back as text lost the bytes that are not
        // UTF-8: what reads as the suggestion is the suggestion.
        std::filesystem::path chosen = restoreSuggestedBytes(localPath(urls.front()), suggested);
        // The one allowed type: a name typed without one of its extensions gets the
        // proposed extension, as the dialog's filter promised.
        const QString fileName = displayText(chosen.filename());
        const bool hasExtension =
            std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
                return fileName.endsWith(pattern.mid(1), Qt::CaseInsensitive);
            });
        if (!hasExtension)
            chosen += "." + extension;
        job.destination = std::move(chosen);
        startExport(std::move(job));
    });
}

void WatermarkStore::startExport(ExportJob job) {
    setExporting(true);
    setProgress(0);
    setExportedUrl(std::nullopt);
    setExportResult(std::nullopt);
    exportedSources_ = job.documents.size();
    exportedRecipients_ = job.recipients.size();
    exportStop_.emplace();
    const std::stop_token stop = exportStop_->get_token();

    workers_.start([this, job = std::move(job), stop] {
        const ProgressCallback progress = [this](double fraction) {
            QMetaObject::invokeMethod(this, [this, fraction] { setProgress(fraction); },
                                      Qt::QueuedConnection);
        };
        std::optional<BatchExportResult> result;
        std::exception_ptr failure;
        try {
            if (job.documents.size() == 1 && job.recipients.empty()) {
                const SourceDocument& source = job.documents.front();
                if (job.reusable) {
                    WatermarkEngine::writePreparedImage(*job.reusable, source, job.destination,
                                                        stop);
                    progress(1.0);
                } else {
                    WatermarkEngine::exportFile(source, job.destination, job.settings, job.format,
                                                job.options, job.pdfCompression, progress, stop,
                                                job.pdfWatermark);
                }
                result = BatchExportResult{{job.destination}, {}, false, {}};
            } else {
                result = WatermarkEngine::exportBatch(
                    job.documents, job.destination, job.settings, job.format, job.options,
                    job.pdfCompression, progress, stop, BatchConcurrency{}, job.pdfWatermark,
                    job.recipients);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const bool batch = job.documents.size() > 1 || !job.recipients.empty();
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), failure, batch,
             destination = job.destination] { finishExport(result, failure, batch, destination); },
            Qt::QueuedConnection);
    });
}

void WatermarkStore::finishExport(const std::optional<BatchExportResult>& result,
                                  const std::exception_ptr& failure, bool batch,
                                  const std::filesystem::path& destination) {
    if (result) {
        if (result->files.empty())
            setExportedUrl(std::nullopt);
        else
            setExportedUrl(batch ? destination : result->files.front());
        qint64 bytes = 0;
        for (const std::filesystem::path& file : result->files) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(file, error);
            if (!error)
                bytes += static_cast<qint64>(size);
        }
        setExportedBytes(bytes);
        setExportResult(result);
        if (!result->failures.empty())
            setError(QString::fromStdString(joinedAlert(
                text(QStringLiteral("部分文件导出失败，成功的副本已保留：\n")).toStdString(),
                result->failures)));
    } else {
        const Failure captured = Failure::capture(failure);
        if (captured.isCancellation())
            setExportResult(BatchExportResult{{}, {}, true, {}});
        else
            setError(QString::fromStdString(captured.message()));
    }
    exportStop_.reset();
    setExporting(false);
    startLoadingIfNeeded();
}

void WatermarkStore::cancelExport() {
    if (exportStop_)
        exportStop_->request_stop();
}

void WatermarkStore::revealInFileManager(const QUrl& url) const {
    if (url.isLocalFile())
        revealFile(url);
}

void WatermarkStore::setExporting(bool exporting) {
    if (exporting == isExporting_)
        return;
    isExporting_ = exporting;
    Q_EMIT isExportingChanged();
    refreshDerived();
}

void WatermarkStore::setProgress(double progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    Q_EMIT progressChanged();
}

void WatermarkStore::setExportedUrl(const std::optional<std::filesystem::path>& url) {
    if (url == exportedURL_)
        return;
    exportedURL_ = url;
    Q_EMIT exportedUrlChanged();
}

void WatermarkStore::setExportResult(std::optional<BatchExportResult> result) {
    if (result == exportResult_)
        return;
    exportResult_ = std::move(result);
    Q_EMIT exportResultChanged();
    refreshDerived();
}

void WatermarkStore::setExportedBytes(qint64 bytes) {
    if (bytes == exportedBytes_)
        return;
    exportedBytes_ = bytes;
    Q_EMIT exportedBytesChanged();
    refreshDerived();
}

QString WatermarkStore::makeExportSummary() const {
    if (!exportResult_)
        return {};
    if (exportResult_->cancelled && exportResult_->files.empty())
        return text(QStringLiteral("已取消导出"));
    const QString verb = exportResult_->cancelled ? text(QStringLiteral("已取消，已完成"))
                                                  : text(QStringLiteral("已导出"));
    QString summary =
        exportedRecipients_ == 0
            ? text(QStringLiteral("%@ %@ 个文件 · %@"),
                   {verb, QVariant::fromValue(exportResult_->files.size()),
                    formatSize(exportedBytes_)})
            : text(QStringLiteral("%@ %@ 份副本（%@ 个文件 × %@ 位收件人）· %@"),
                   {verb, QVariant::fromValue(exportResult_->files.size()),
                    QVariant::fromValue(exportedSources_), QVariant::fromValue(exportedRecipients_),
                    formatSize(exportedBytes_)});
    if (!exportResult_->failures.empty())
        summary += text(QStringLiteral(" · %@ 个失败"),
                        {QVariant::fromValue(exportResult_->failures.size())});
    return summary;
}

// Recipients ------------------------------------------------------------------------------

void WatermarkStore::setRecipientsText(const QString& text) {
    if (text == recipients_.text())
        return;
    const int shownIndex = recipients_.previewIndex();
    const QString shownName = recipients_.previewName();
    const bool listChanged = recipients_.setText(text);
    Q_EMIT recipientsTextChanged();
    if (!listChanged)
        return;
    Q_EMIT recipientsChanged();
    if (recipients_.previewIndex() != shownIndex || recipients_.previewName() != shownName)
        Q_EMIT previewRecipientChanged();
    refreshDerived();
}

void WatermarkStore::setPreviewRecipient(int index) {
    if (!recipients_.setPreviewIndex(index))
        return;
    Q_EMIT previewRecipientChanged();
    refreshDerived();
}

int WatermarkStore::copyCount() const {
    return sourceCount() * std::max(1, recipients_.count());
}

void WatermarkStore::refreshRecipientValues() {
    const int copies = copyCount();
    if (copies != copyCount_) {
        copyCount_ = copies;
        Q_EMIT copyCountChanged();
    }
    const QString caption = recipients_.caption(
        settings_.text, watermarkKind_ == LogoWatermark,
        [this](const QString& key, const QVariantList& arguments) { return text(key, arguments); });
    if (caption != recipientsCaption_) {
        recipientsCaption_ = caption;
        Q_EMIT recipientsCaptionChanged();
    }
}

// Dialogs ---------------------------------------------------------------------------------

void WatermarkStore::askPanel(PanelRequest request,
                              std::function<void(const QList<QUrl>&)> answer) {
    // Only one dialog at a time: a request still open is answered as cancelled.
    if (panelAnswer_)
        answerPanel({});
    panel_ = std::move(request);
    panelAnswer_ = std::move(answer);
    Q_EMIT panelChanged();
}

void WatermarkStore::answerPanel(const QList<QUrl>& urls) {
    if (!panelAnswer_)
        return;
    std::function<void(const QList<QUrl>&)> answer = std::move(panelAnswer_);
    panelAnswer_ = nullptr;
    panel_ = PanelRequest();
    Q_EMIT panelChanged();
    answer(urls);
}

// Choice lists ------------------------------------------------------------------------------

QVariantList WatermarkStore::layoutChoices() const {
    return choiceList(*this, casesOf(allWatermarkLayouts));
}

QVariantList WatermarkStore::formatChoices() {
    findWritableFormats();
    std::vector<std::pair<int, std::string_view>> cases;
    const std::vector<ImageFormat> all(allImageFormats.begin(), allImageFormats.end());
    for (ImageFormat format : writableFormats_.value_or(all))
        cases.emplace_back(static_cast<int>(format), rawValue(format));
    return choiceList(*this, cases);
}

QVariantList WatermarkStore::compressionChoices() const {
    return choiceList(*this, casesOf(allCompressionModes));
}

QVariantList WatermarkStore::sizeUnitChoices() const {
    return choiceList(*this, casesOf(allFileSizeUnits));
}

QVariantList WatermarkStore::inputUnitChoices() const {
    return choiceList(*this, casesOf(inputFileSizeUnits));
}

QVariantList WatermarkStore::pdfCompressionChoices() const {
    return choiceList(*this, casesOf(allPDFCompressionModes));
}

QVariantList WatermarkStore::pdfWatermarkChoices() const {
    return choiceList(*this, casesOf(allPDFWatermarkModes));
}

// Derived values ----------------------------------------------------------------------------

void WatermarkStore::refreshDerived() {
    const SourceValue selected = selectedSourceValue();
    const int row = selectedRow();
    if (!(selected == selectedSource_) || row != selectedRowCache_) {
        selectedSource_ = selected;
        selectedRowCache_ = row;
        Q_EMIT selectedSourceChanged();
    }

    PreparedValue prepared;
    if (std::optional<PreparedImage> image = currentPreparedImage()) {
        prepared.isPresent = true;
        prepared.bytes = static_cast<qint64>(image->data().size());
        prepared.pixelWidth = static_cast<qint64>(std::trunc(image->size().width));
        prepared.pixelHeight = static_cast<qint64>(std::trunc(image->size().height));
    }
    if (!(prepared == currentPrepared_)) {
        currentPrepared_ = prepared;
        Q_EMIT currentPreparedImageChanged();
    }

    const bool exportable = canExportAll();
    if (exportable != canExportAllCache_) {
        canExportAllCache_ = exportable;
        Q_EMIT canExportChanged();
    }

    const QString summary = makeExportSummary();
    if (summary != exportSummary_) {
        exportSummary_ = summary;
        Q_EMIT exportSummaryChanged();
    }

    refreshPaneValues(selected.document);
}

namespace {

// Assigns `value` to `field` and emits `changed` when they differ.
template <typename Value>
void update(WatermarkStore* store, Value& field, const Value& value,
            void (WatermarkStore::*changed)()) {
    if (field == value)
        return;
    field = value;
    Q_EMIT(store->*changed)();
}

} // namespace

void WatermarkStore::refreshPaneValues(const std::optional<SourceDocument>& source) {
    const bool picture = source && !source->isPDF;
    update(this, qualityAdjustable_,
           picture && imageOptions_.compression != CompressionMode::lossless &&
               supportsQuality(imageFormat_, *source),
           &WatermarkStore::qualityAdjustableChanged);

    QString extension;
    if (picture) {
        try {
            extension = QString::fromStdString(
                            fileExtension(imageOptions_.outputFormat(imageFormat_, *source), *source))
                            .toUpper();
        } catch (const WatermarkException&) {
            // No type to write: the status line shows no extension.
        }
    }
    update(this, outputExtension_, extension, &WatermarkStore::outputExtensionChanged);

    update(this, sourceSizeText_, source ? formatSize(source->fileSize) : QString(),
           &WatermarkStore::sourceSizeTextChanged);
    update(this, preparedSizeText_,
           currentPrepared_.isPresent ? formatSize(currentPrepared_.bytes) : QString(),
           &WatermarkStore::preparedSizeTextChanged);
    update(this, sizeChange_, makeSizeChange(source), &WatermarkStore::sizeChangeChanged);

    QString limitText;
    if (picture && imageOptions_.compression == CompressionMode::relativeSize) {
        try {
            if (std::optional<std::int64_t> limit = imageOptions_.byteLimit(source->fileSize))
                limitText = formatSize(*limit);
        } catch (const WatermarkException&) {
            // No valid limit (options out of range, an empty source): no caption.
        }
    }
    update(this, relativeSizeLimit_, limitText, &WatermarkStore::relativeSizeLimitChanged);
}

WatermarkStore::SizeChange
WatermarkStore::makeSizeChange(const std::optional<SourceDocument>& source) const {
    if (!currentPrepared_.isPresent || !source || source->fileSize < 1)
        return {};
    const double change = (1.0 - static_cast<double>(currentPrepared_.bytes) /
                                     static_cast<double>(source->fileSize)) *
                          100.0;
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString formatted = NumberFormatter::withLocale(language_.locale())
                                             .precision(Precision::fixedFraction(1))
                                             .formatDouble(std::abs(change), status)
                                             .toString(status);
    std::string number;
    if (U_SUCCESS(status))
        formatted.toUTF8String(number);
    else // ICU without locale data: plain digits are still right
        number = QString::number(std::abs(change), 'f', 1).toStdString();
    const bool reduced = change >= 0;
    return {text(reduced ? QStringLiteral("减少") : QStringLiteral("增加")) + u' ' +
                QString::fromStdString(number) + u'%',
            reduced};
}

} // namespace quillary::app
