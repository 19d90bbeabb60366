/*
 * Holds the watermark settings, the logo and the recipients for the interface, and saves their
 * changes. Settings pass through setSettings, which puts in the logo that fits the current kind
 * and starts a delayed save. A logo is read on a worker by startLogoRead and comes back through a
 * queued call to finishLogoRead, where generation numbers decide whether it is still wanted;
 * applyLogo then carries it into the settings. Recipient edits go to RecipientList, whose answers
 * decide which signals are sent. Signals for settings, kind, recipients and language lead to
 * refreshCaption.
 */
#include "app/store/WatermarkController.h"

#include "app/store/LocalPaths.h"
#include "core/errors/Failure.h"
#include "localization/PreferencesStore.h"

#include <QFile>
#include <QMetaObject>
#include <cmath>

namespace quillary::app {
namespace {

constexpr std::string_view settingsPreferenceKey = "watermarkSettings";
constexpr std::string_view kindPreferenceKey = "watermarkKind";
constexpr std::string_view logoPreferenceKey = "logo";

// An absent, undecodable or invalid record gives the defaults, so a damaged entry is not carried
// into the session.
WatermarkSettings savedSettings() {
    std::optional<std::string> stored = PreferencesStore::standard().string(settingsPreferenceKey);
    if (stored) {
        std::optional<WatermarkSettings> decoded = WatermarkSettings::fromJson(*stored);
        if (decoded && decoded->isValid())
            return std::move(*decoded);
    }
    return WatermarkSettings();
}

WatermarkController::WatermarkKind savedWatermarkKind() {
    return PreferencesStore::standard().string(kindPreferenceKey) == "logo"
               ? WatermarkController::LogoWatermark
               : WatermarkController::TextWatermark;
}

} // namespace

WatermarkController::WatermarkController(const LanguageController& language,
                                         DialogController& dialogs, QThreadPool& workers,
                                         QObject* parent)
    : QObject(parent), language_(language), dialogs_(dialogs), workers_(workers),
      settings_(savedSettings()), watermarkKind_(savedWatermarkKind()) {
    settingsSave_.setSingleShot(true);
    // Calling start() on a running timer begins the wait again, so a series of quick changes is
    // written once, after the last.
    settingsSave_.setInterval(500);
    connect(&settingsSave_, &QTimer::timeout, this, &WatermarkController::writeSettings);
    connect(&language, &LanguageController::languageChanged, this,
            &WatermarkController::choicesChanged);
    for (auto signal :
         {&WatermarkController::settingsChanged, &WatermarkController::recipientsChanged,
          &WatermarkController::watermarkKindChanged})
        connect(this, signal, this, &WatermarkController::refreshCaption);
    connect(&language, &LanguageController::languageChanged, this,
            &WatermarkController::refreshCaption);
    logoMissing_ = logoMissing();
    refreshCaption();
    // The stored path already is the kept copy, so it is opened where it lies instead of being
    // imported, and a failure shows no dialog.
    if (std::optional<std::string> saved = PreferencesStore::standard().string(logoPreferenceKey))
        startLogoRead(*saved, false);
}

WatermarkController::~WatermarkController() {
    if (settingsSave_.isActive())
        writeSettings();
    // Logos chosen whose reads never came back: their copies are named nowhere.
    for (const std::filesystem::path& place : importPlaces_)
        LogoLibrary::discardPlace(place);
}

// The caller's logo field is ignored: the logo follows from the kind and logo_ alone. That lets
// resetSettings pass a default record without losing the chosen logo, and an older copy of the
// settings cannot bring back a logo since replaced.
void WatermarkController::setSettings(const WatermarkSettings& settings) {
    WatermarkSettings assigned = settings;
    assigned.logo = watermarkKind_ == LogoWatermark ? logo_.logo : nullptr;
    const bool changed = !(assigned == settings_);
    settings_ = std::move(assigned);
    settingsSave_.start();
    if (changed)
        Q_EMIT settingsChanged();
}

void WatermarkController::writeSettings() const {
    // A record that cannot be encoded (a number that is not finite) leaves the stored one.
    if (std::optional<std::string> json = settings_.toJson())
        PreferencesStore::standard().setString(settingsPreferenceKey, *json);
}

void WatermarkController::resetSettings() {
    setSettings(WatermarkSettings());
}

void WatermarkController::setSnappedAngle(double degrees) {
    WatermarkSettings settings = settings_;
    settings.angle = std::round(degrees); // halves away from zero
    setSettings(settings);
}

QVariantList WatermarkController::layoutChoices() const {
    return language_.choices(casesOf(allWatermarkLayouts));
}

// The logo ----------------------------------------------------------------------------------

void WatermarkController::setWatermarkKindIndex(int kind) {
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

QVariantList WatermarkController::watermarkKindChoices() const {
    return language_.choices({{TextWatermark, "文字"}, {LogoWatermark, "标志"}});
}

QString WatermarkController::logoName() const {
    return logo_.copy.empty() ? QString() : displayText(logo_.copy.filename());
}

void WatermarkController::chooseLogo() {
    PanelRequest request;
    request.kind = QStringLiteral("openFile");
    request.title = language_.text(QStringLiteral("选择标志图片"));
    request.acceptLabel = language_.text(QStringLiteral("选择"));
    QStringList patterns;
    for (std::string_view pattern : logoFilePatterns)
        patterns << QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    request.nameFilters = {
        DialogController::nameFilter(language_.text(QStringLiteral("标志图片")), patterns)};
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty() && urls.front().isLocalFile())
            chooseLogoPath(localPath(urls.front()));
    });
}

void WatermarkController::chooseLogoPath(const std::filesystem::path& path) {
    startLogoRead(path, true);
}

// The preference goes before the file, so the key does not name a deleted copy, and logo_ is reset
// last because its path is needed for the deletion. If read 3 is still under way, the applied
// number becomes 3, and the test 3 > 3 fails when it returns.
void WatermarkController::removeLogo() {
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

void WatermarkController::chooseLogoBytes(const std::string& fileName, std::string bytes) {
    startLogoRead(fileName, true, std::make_shared<const std::string>(std::move(bytes)));
}

// Starts a read and returns at once; the outcome reaches finishLogoRead later. Given bytes, the
// content is imported from memory; with import alone, from the file at path; with neither, path is
// opened as the kept copy. Call it on this object's own thread, as the members it changes have no
// lock.
void WatermarkController::startLogoRead(const std::filesystem::path& path, bool import,
                                        std::shared_ptr<const std::string> bytes) {
    const std::uint64_t generation = ++logoGeneration_;
    // Where a chosen file's copy goes, known here so that a store going away before the
    // read comes back can delete it.
    std::filesystem::path place;
    if (import) {
        place = LogoLibrary::newPlace();
        importPlaces_.push_back(place);
    }
    setReadingLogo(+1);
    // The worker uses its own copies and needs this only as the target of the queued call; members
    // are touched back on this object's thread.
    workers_.start([this, path, place, import, generation, bytes] {
        std::optional<KeptLogo> kept;
        std::exception_ptr failure;
        try {
            kept = bytes    ? LogoLibrary::importBytes(path.string(), *bytes, place)
                   : import ? LogoLibrary::import(path, place)
                            : LogoLibrary::open(path);
        } catch (...) {
            failure = std::current_exception();
        }
        // Once queued, the call is dropped by Qt if the receiver is destroyed before it runs; the
        // place is then still listed for the destructor.
        QMetaObject::invokeMethod(
            this,
            [this, path, place, import, generation, kept = std::move(kept), failure]() mutable {
                // From here finishLogoRead decides what becomes of the copy. Were the place left
                // listed, the destructor would delete the copy of a logo in use.
                std::erase(importPlaces_, place);
                setReadingLogo(-1);
                finishLogoRead(path, import, generation, std::move(kept), failure);
            },
            Qt::QueuedConnection);
    });
}

// With reads 2 and 3 started and 3 back first, the applied number is 3, so 2 is dropped when it
// arrives; in the other order 2 is shown until 3 replaces it. A failure leaves the applied number
// alone, so an older read can still be shown after a newer one failed.
void WatermarkController::finishLogoRead(const std::filesystem::path& path, bool import,
                                         std::uint64_t generation, std::optional<KeptLogo> kept,
                                         const std::exception_ptr& failure) {
    // Reads end in any order: a result older than the logo shown is dropped (and a copy it
    // made goes), a failure never takes the logo shown away.
    const bool latest = generation > appliedLogoGeneration_;
    if (kept) {
        if (!latest) {
            // Only an import made a copy of its own; a late read of the saved logo must leave the
            // file alone.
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
            // The new name is stored before the old copies are deleted below, so the key does not
            // point at a deleted one.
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
        // A choice that fails after a newer logo is already shown stays silent.
        if (latest)
            dialogs_.setError(QString::fromStdString(captured.message()));
        return;
    }
    // The saved copy is gone or no longer a logo: it is forgotten. Other failures (memory,
    // no picture library) may pass, so the copy stays named for the next start.
    if (captured.kind == Failure::Kind::watermark &&
        PreferencesStore::standard().string(logoPreferenceKey) == path.string()) {
        // The key still names this path here; had another logo been chosen meanwhile, it would
        // name that one and has to stay.
        PreferencesStore::standard().remove(logoPreferenceKey);
        LogoLibrary::discard(path);
    }
}

// Counts the reads under way, as several can overlap, and signals only when the answer of
// isReadingLogo() flips.
void WatermarkController::setReadingLogo(int delta) {
    const bool before = isReadingLogo();
    logoReads_ += delta;
    if (isReadingLogo() != before)
        Q_EMIT isReadingLogoChanged();
}

// Has to run after a change of watermarkKind_ or logo_, or the settings would go on drawing the
// former logo. It writes to settings_ directly and does not start the save timer.
void WatermarkController::applyLogo() {
    std::shared_ptr<const WatermarkLogo> drawn =
        watermarkKind_ == LogoWatermark ? logo_.logo : nullptr;
    // Compares pointers, not pictures, so the same logo read again counts as a change.
    if (drawn != settings_.logo) {
        settings_.logo = std::move(drawn);
        Q_EMIT settingsChanged();
    }
    if (logoMissing() != logoMissing_) {
        logoMissing_ = logoMissing();
        Q_EMIT logoMissingChanged();
    }
}

// Recipients ------------------------------------------------------------------------------

QVariantList WatermarkController::recipientRows() const {
    // Typed names without a table give no rows, and of a password the view learns only whether
    // there is one.
    QVariantList rows;
    for (const Recipient& recipient : recipients_.table())
        rows << QVariantMap{{QStringLiteral("name"), QString::fromStdString(recipient.name)},
                            {QStringLiteral("email"), QString::fromStdString(recipient.email)},
                            {QStringLiteral("hasPassword"), !recipient.password.empty()}};
    return rows;
}

void WatermarkController::loadRecipientsFile() {
    PanelRequest request;
    request.kind = QStringLiteral("openFile");
    request.title = language_.text(QStringLiteral("从文件载入…"));
    request.acceptLabel = language_.text(QStringLiteral("选择"));
    request.nameFilters = {DialogController::nameFilter(
        language_.text(QStringLiteral("收件人")),
        {QStringLiteral("*.csv"), QStringLiteral("*.tsv"), QStringLiteral("*.txt")})};
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty() && urls.front().isLocalFile())
            loadRecipientsPath(localPath(urls.front()));
    });
}

// Parses the whole file into local rows and touches the list only once that has worked, so an
// unreadable or faulty file leaves the recipients as they were.
void WatermarkController::loadRecipientsPath(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs_.setError(language_.text(QStringLiteral("无法读取这个文件。")));
        return;
    }
    const QByteArray content = file.readAll();
    std::vector<Recipient> rows;
    try {
        rows = readRecipients(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
            recipientFileFormat(path));
    } catch (const RecipientTableError& error) {
        // Indexed by the number of error.problem(), so the order here has to match that enum, and
        // a new problem needs its message at the same position.
        static const char* const problems[] = {
            "文件不是 UTF-8 文本",    "表头没有 name 列",
            "这一行没有姓名",         "引号没有正确闭合",
            "这个姓名前面已经出现过", "密码无法使用（须为 1～127 字节，不含控制字符）"};
        dialogs_.setError(language_.text(
            QStringLiteral("第 %@ 行：%@"),
            {QVariant::fromValue(error.line()),
             language_.text(QString::fromUtf8(problems[static_cast<int>(error.problem())]))}));
        return;
    }
    // Both are taken before the list changes, since either can change alone: the same name may
    // move from index 2 to 0, or index 0 may get another name.
    const int shownIndex = recipients_.previewIndex();
    const QString shownName = recipients_.previewName();
    recipients_.loadTable(std::move(rows));
    Q_EMIT recipientsTextChanged();
    // Sent even when the names are the same, because addresses and passwords may differ.
    Q_EMIT recipientsChanged();
    if (recipients_.previewIndex() != shownIndex || recipients_.previewName() != shownName)
        Q_EMIT previewRecipientChanged();
}

void WatermarkController::clearRecipientTable() {
    if (recipients_.table().empty())
        return;
    recipients_.clearTable();
    Q_EMIT recipientsChanged();
}

void WatermarkController::setRecipientsText(const QString& text) {
    // Also ends the round trip when an editor writes back the text it was just told of.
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
}

void WatermarkController::setPreviewRecipient(int index) {
    if (recipients_.setPreviewIndex(index))
        Q_EMIT previewRecipientChanged();
}

void WatermarkController::refreshCaption() {
    const QString caption =
        recipients_.caption(settings_.text, watermarkKind_ == LogoWatermark,
                            [this](const QString& key, const QVariantList& arguments) {
                                return language_.text(key, arguments);
                            });
    // One edit can lead here through more than one signal, so the caption is announced only when
    // its words differ.
    if (caption != recipientsCaption_) {
        recipientsCaption_ = caption;
        Q_EMIT recipientsCaptionChanged();
    }
}

} // namespace quillary::app
