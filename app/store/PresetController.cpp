/*
 * Keeps the list of saved set-ups read from the preset folder and moves them between that folder
 * and the window's controllers. apply() pushes a preset into the watermark, output and protection
 * controllers; currentSetUp() gathers the same state back for saving and comparing. The chosen
 * preset is held by name, so its index and entry are looked up afresh after refresh() replaces the
 * list. Saving, renaming and importing write the file, re-read the folder, then choose by name.
 * Signals from the three controllers lead to refreshChanged(), which decides whether the window
 * has drifted from the chosen preset.
 */
#include "app/store/PresetController.h"

#include "app/store/LocalPaths.h"
#include "core/errors/Failure.h"
#include "core/model/Recipients.h"
#include "core/support/Unicode.h"
#include "localization/AtomicFile.h"
#include "localization/PreferencesStore.h"

#include <QDir>
#include <QVariantMap>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace quillary::app {
namespace {

// showFailure() passes the preset's name first and the reason second, so a failure text needs its
// two %@ in that order.
constexpr const char* changedKey = "%@（已更改）";
constexpr const char* damagedKey = "%@（已损坏）";
constexpr const char* noPresetKey = "未选择预设";
constexpr const char* cannotUseKey = "无法使用预设“%@”：%@";
constexpr const char* cannotSaveKey = "无法保存预设“%@”：%@";
constexpr const char* noLogoKey = "先选择标志图片，再保存预设。";
constexpr const char* nameTakenKey = "已有名为“%@”的预设。";
constexpr const char* presetFilesKey = "Quillary 预设";
// The chosen preset's name, so that the picker names it again at the next start.
constexpr std::string_view chosenPreferenceKey = "preset";

// Exact equality is tried first and spares the conversion; otherwise two names count as one when
// their canonical forms match. Lookup, renaming and importing share this test, so they agree on
// which names are taken.
bool sameName(std::string_view left, std::string_view right) {
    return left == right || canonicalForm(left) == canonicalForm(right);
}

// While resizing is off, the window keeps the selected picture's size in the width and
// height; they shape no copy then and do not count.
ImageExportOptions comparable(ImageExportOptions options) {
    // With resizing off, 800 by 600 in the window and 1024 by 768 in the preset both become the
    // default size and compare equal. With it on, the sizes stay and count as a difference.
    if (!options.resize) {
        options.width = ImageExportOptions().width;
        options.height = ImageExportOptions().height;
        options.keepAspectRatio = true;
    }
    return options;
}

} // namespace

PresetController::PresetController(const LanguageController& language, DialogController& dialogs,
                                   WatermarkController& watermark, OutputController& output,
                                   ProtectionController& protection, QObject* parent)
    : QObject(parent), language_(language), dialogs_(dialogs), watermark_(watermark),
      output_(output), protection_(protection) {
    // isReadingLogoChanged belongs here because refreshChanged() does nothing while a logo is read
    // and has to run again when the reading ends.
    for (auto signal :
         {&WatermarkController::settingsChanged, &WatermarkController::watermarkKindChanged,
          &WatermarkController::logoChanged, &WatermarkController::recipientsChanged,
          &WatermarkController::isReadingLogoChanged})
        connect(&watermark_, signal, this, &PresetController::refreshChanged);
    for (auto signal :
         {&OutputController::imageFormatChanged, &OutputController::imageOptionsChanged,
          &OutputController::pdfCompressionChanged, &OutputController::pdfWatermarkChanged})
        connect(&output_, signal, this, &PresetController::refreshChanged);
    connect(&protection_, &ProtectionController::protectionChanged, this,
            &PresetController::refreshChanged);
    // Read before refresh() below, so that the first comparison already knows the name. It may
    // match no listed preset; currentIndex() then gives -1.
    currentName_ = PreferencesStore::standard().string(chosenPreferenceKey).value_or("");
    // Labels, damage reasons and the title are put into the interface language when they are read,
    // so a new language has to announce them although no preset changed.
    connect(&language_, &LanguageController::languageChanged, this, [this] {
        Q_EMIT presetsChanged();
        refreshChanged();
        Q_EMIT titleChanged();
    });
    refresh();
}

QVariantList PresetController::presets() const {
    QVariantList list;
    // Damaged entries stay in the list, so that a position here is the same position in entries_,
    // which apply() and currentIndex() use.
    for (const PresetEntry& entry : entries_) {
        const QString name = QString::fromStdString(entry.name);
        QString reason;
        if (entry.isDamaged())
            reason = QString::fromStdString(entry.damage->description(language_.appLanguage()));
        list << QVariantMap{{QStringLiteral("name"), name},
                            {QStringLiteral("label"),
                             entry.isDamaged() ? language_.text(damagedKey, {name}) : name},
                            {QStringLiteral("damaged"), entry.isDamaged()},
                            {QStringLiteral("reason"), reason}};
    }
    return list;
}

// A damaged entry is passed over even when its name matches. Methods that go through
// currentEntry() rely on this when they dereference the entry's preset.
int PresetController::currentIndex() const {
    if (currentName_.empty())
        return -1;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        if (!entries_[index].isDamaged() && sameName(entries_[index].name, currentName_))
            return static_cast<int>(index);
    }
    return -1;
}

// The pointer leads into entries_ and holds until refresh() replaces the list; a caller that
// refreshes has to copy what it needs first.
const PresetEntry* PresetController::currentEntry() const {
    const int index = currentIndex();
    return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)];
}

// Uses changed_ as last computed, so refreshChanged() calls this again after altering that flag.
QString PresetController::title() const {
    if (!currentEntry())
        return language_.text(noPresetKey);
    return changed_ ? language_.text(changedKey, {currentName()}) : currentName();
}

QString PresetController::deletedName() const {
    return deleted_ ? QString::fromStdString(deleted_->name) : QString();
}

// The list is replaced before the signals go out, so listeners read the new one. The chosen name
// is kept even when the folder no longer holds it: the index is then -1 until a preset of that
// name turns up again.
void PresetController::refresh() {
    try {
        entries_ = PresetFolder::standard().list();
    } catch (const std::exception&) {
        entries_.clear(); // a folder that cannot be listed holds no preset to offer
    }
    Q_EMIT presetsChanged();
    Q_EMIT currentChanged();
    refreshChanged();
    Q_EMIT titleChanged();
}

// Does not check that the name is listed. Callers that pass a name have refreshed beforehand, so
// the comparison in refreshChanged() finds the entry. An empty name means no choice and removes
// the preference.
void PresetController::choose(const std::string& name) {
    currentName_ = name;
    if (name.empty())
        PreferencesStore::standard().remove(chosenPreferenceKey);
    else
        PreferencesStore::standard().setString(chosenPreferenceKey, name);
    Q_EMIT currentChanged();
    refreshChanged();
    // Announced here as well because refreshChanged() returns early while a logo is being read,
    // though the new name already alters the title.
    Q_EMIT titleChanged();
}

void PresetController::showFailure(const std::string& key, const std::string& name,
                                   const std::string& reason) {
    dialogs_.setError(
        language_.text(QString::fromStdString(key),
                       {QString::fromStdString(name), QString::fromStdString(reason)}));
}

bool PresetController::apply(int index) {
    // The folder is read again before the index is checked, so the range is that of the list just
    // read. An index outside it returns false without an alert.
    refresh();
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return false;
    const PresetEntry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.isDamaged()) {
        showFailure(cannotUseKey, entry.name, entry.damage->description(language_.appLanguage()));
        return false;
    }
    const Preset preset = *entry.preset;
    if (preset.logo) {
        // The same picture is not read again: the kept copy already holds these bytes.
        if (!watermark_.hasLogo() || currentLogoBytes() != preset.logo->bytes)
            watermark_.chooseLogoBytes(preset.logo->fileName, preset.logo->bytes);
        watermark_.setWatermarkKindIndex(WatermarkController::LogoWatermark);
    } else {
        watermark_.setWatermarkKindIndex(WatermarkController::TextWatermark);
    }
    watermark_.setSettings(preset.settings);
    output_.setImageFormat(preset.format);
    ImageExportOptions options = preset.imageOptions;
    if (!options.resize) {
        // The picture's own size stays in the fields, as the window keeps it.
        options.width = output_.imageOptions().width;
        options.height = output_.imageOptions().height;
    }
    output_.setImageOptions(options);
    // The enum values are handed over as indexes, so the order of the choices has to match the
    // order of the enums.
    output_.setPdfCompressionIndex(static_cast<int>(preset.pdf.compression));
    output_.setPdfWatermarkIndex(static_cast<int>(preset.pdf.watermark));
    protection_.applyPresetChoices(preset.pdf.protection);
    if (preset.recipients)
        watermark_.setRecipientsText(QString::fromStdString(recipientLines(*preset.recipients)));
    // Chosen last: the setters above each may trigger a comparison, and until now that was with
    // the previous preset. The one made here sees the applied values, or waits for the logo if it
    // is still being read.
    choose(preset.name);
    return true;
}

QString PresetController::nameProblem(const QString& name) const {
    if (isValidPresetName(name.toStdString()))
        return {};
    return language_.text(
        QStringLiteral("预设名称须为 1 到 100 个字符，不能为空白，也不能包含控制字符。"));
}

bool PresetController::exists(const QString& name) const {
    const std::string wanted = name.toStdString();
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const PresetEntry& entry) { return sameName(entry.name, wanted); });
}

// The comparison runs at every change of a setting, so the file is read once per path and its
// bytes are kept. An empty path, or a file that cannot be opened, gives empty bytes.
const std::string& PresetController::currentLogoBytes() const {
    if (watermark_.logoCopy() != logoBytesCopy_) {
        logoBytesCopy_ = watermark_.logoCopy();
        logoBytes_.clear();
        if (!logoBytesCopy_.empty()) {
            std::ifstream stream(logoBytesCopy_, std::ios::binary);
            std::ostringstream content;
            content << stream.rdbuf();
            logoBytes_ = content.str();
        }
    }
    return logoBytes_;
}

std::optional<Preset> PresetController::currentSetUp(const std::string& name,
                                                     bool withRecipients) const {
    Preset preset;
    preset.name = name;
    preset.settings = watermark_.settings();
    if (watermark_.watermarkKind() == WatermarkController::LogoWatermark) {
        if (!watermark_.hasLogo())
            return std::nullopt;
        // The logo goes in twice: as the loaded picture in the settings, and as its name and file
        // bytes, which apply() needs to load it again.
        preset.settings.logo = watermark_.logo();
        preset.logo = PresetLogo{watermark_.logoName().toStdString(), currentLogoBytes()};
    } else {
        // Drops any logo the settings still carry, so that a text set-up does not hold a picture
        // it does not use.
        preset.settings.logo = nullptr;
    }
    preset.format = output_.imageFormat();
    preset.imageOptions = output_.imageOptions();
    preset.pdf.compression = output_.pdfCompression();
    preset.pdf.watermark = output_.pdfWatermark();
    preset.pdf.protection = protection_.presetChoices();
    if (withRecipients)
        preset.recipients = watermark_.recipientNames();
    return preset;
}

// Turns every exception into an alert and false, so callers can stop before they touch the list or
// the choice. PresetDamage is caught first because it can describe itself in the interface
// language.
bool PresetController::save(const Preset& preset) {
    try {
        PresetFolder::standard().save(preset);
        return true;
    } catch (const PresetDamage& damage) {
        showFailure(cannotSaveKey, preset.name, damage.description(language_.appLanguage()));
    } catch (...) {
        showFailure(cannotSaveKey, preset.name,
                    Failure::capture(std::current_exception()).message());
    }
    return false;
}

bool PresetController::saveAs(const QString& name, bool withRecipients) {
    const std::string wanted = name.toStdString();
    if (!isValidPresetName(wanted)) {
        dialogs_.setError(nameProblem(name));
        return false;
    }
    // Gathered before anything is written: a Logo set-up without a logo ends here and leaves an
    // existing preset of that name as it was.
    std::optional<Preset> preset = currentSetUp(wanted, withRecipients);
    if (!preset) {
        dialogs_.setError(language_.text(noLogoKey));
        return false;
    }
    if (!save(*preset))
        return false;
    // A successful save ends the offer to undo a deletion; a failed one has returned above and
    // keeps it. The refresh comes before the choice so that the new entry can be found.
    setDeleted(std::nullopt);
    refresh();
    choose(wanted);
    return true;
}

bool PresetController::update() {
    const PresetEntry* entry = currentEntry();
    if (!entry)
        return false;
    // The name is copied into the argument, since saveAs() refreshes the list that entry points
    // into.
    return saveAs(QString::fromStdString(entry->name), entry->preset->recipients.has_value());
}

bool PresetController::rename(const QString& name) {
    const PresetEntry* entry = currentEntry();
    if (!entry)
        return false;
    const std::string wanted = name.toStdString();
    if (!isValidPresetName(wanted)) {
        dialogs_.setError(nameProblem(name));
        return false;
    }
    // A name that differs in spelling but not in canonical form counts as unchanged: nothing is
    // written and the call succeeds.
    if (sameName(wanted, entry->name))
        return true;
    if (exists(name)) {
        dialogs_.setError(language_.text(nameTakenKey, {name}));
        return false;
    }
    // Preset and path are copied before the refresh below invalidates entry. The stored preset is
    // renamed, not the window's set-up, so unsaved changes in the window stay unsaved.
    Preset renamed = *entry->preset;
    const std::filesystem::path oldFile = entry->file;
    renamed.name = wanted;
    // The new file is written before the old one is removed, so a failed write leaves the preset
    // under its old name.
    if (!save(renamed))
        return false;
    std::error_code ignored;
    std::filesystem::remove(oldFile, ignored);
    refresh();
    choose(wanted);
    return true;
}

void PresetController::setDeleted(std::optional<Preset> preset) {
    const bool had = deleted_.has_value();
    deleted_ = std::move(preset);
    // Signals also when one deleted preset replaces another, since deletedName() then changes;
    // going from none to none is silent.
    if (had || deleted_)
        Q_EMIT deletedChanged();
}

void PresetController::deleteCurrent() {
    const PresetEntry* entry = currentEntry();
    if (!entry)
        return;
    // Copied while the entry exists: this copy in memory is what undoDelete() writes back.
    Preset removed = *entry->preset;
    try {
        std::filesystem::remove(entry->file);
    } catch (...) {
        showFailure(cannotSaveKey, removed.name,
                    Failure::capture(std::current_exception()).message());
        return;
    }
    setDeleted(std::move(removed));
    // The name is cleared before the list is read again, so the refresh does not look for a preset
    // that has just gone.
    choose({});
    refresh();
}

void PresetController::undoDelete() {
    if (!deleted_)
        return;
    // A copy, because setDeleted() below empties deleted_ while the name is still needed. If
    // saving fails, deleted_ stays and the undo can be tried again.
    const Preset restored = *deleted_;
    if (!save(restored))
        return;
    setDeleted(std::nullopt);
    refresh();
    choose(restored.name);
}

void PresetController::exportCurrent() {
    const PresetEntry* entry = currentEntry();
    if (!entry)
        return;
    PanelRequest request;
    request.kind = QStringLiteral("save");
    request.title = language_.text(QStringLiteral("导出预设"));
    request.acceptLabel = language_.text(QStringLiteral("导出"));
    request.nameFilters = {
        DialogController::nameFilter(language_.text(presetFilesKey), {QStringLiteral("*.json")})};
    request.suggestedName = QString::fromStdString(entry->file.filename().string());
    request.folder = fileUrl(std::filesystem::path(QDir::homePath().toStdString()));
    request.suggestedFile = fileUrl(localPath(request.folder) / entry->file.filename());
    // The answer may come after the list was replaced, so the callback captures no entry and
    // exportTo() looks up the chosen one again. An empty list of files writes nothing.
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            exportTo(localPath(urls.front()));
    });
}

bool PresetController::exportTo(const std::filesystem::path& file) {
    const PresetEntry* entry = currentEntry();
    if (!entry)
        return false;
    try {
        writeFileAtomically(file, presetToJson(*entry->preset));
        return true;
    } catch (const PresetDamage& damage) {
        showFailure(cannotSaveKey, entry->name, damage.description(language_.appLanguage()));
    } catch (...) {
        showFailure(cannotSaveKey, entry->name,
                    Failure::capture(std::current_exception()).message());
    }
    return false;
}

void PresetController::importPreset() {
    PanelRequest request;
    request.kind = QStringLiteral("openFile");
    request.title = language_.text(QStringLiteral("导入预设"));
    request.acceptLabel = language_.text(QStringLiteral("导入"));
    request.nameFilters = {
        DialogController::nameFilter(language_.text(presetFilesKey), {QStringLiteral("*.json")})};
    dialogs_.ask(request, [this](const QList<QUrl>& urls) {
        if (!urls.isEmpty())
            importFrom(localPath(urls.front()));
    });
}

bool PresetController::importFrom(const std::filesystem::path& file) {
    PresetEntry entry = readPresetFile(file);
    if (entry.isDamaged()) {
        showFailure(cannotUseKey, entry.name, entry.damage->description(language_.appLanguage()));
        return false;
    }
    Preset preset = std::move(*entry.preset);
    refresh();
    // A preset of that name with another set-up is kept: the imported one takes a free name.
    const std::string base = preset.name;
    // Tries the plain name, then numbered ones. With other set-ups held as "A" and "A 2", the
    // first pass proposes "A 2", the second "A 3", and the third finds that free and stops. A held
    // preset with the same set-up also stops the search, so importing it twice adds no second
    // copy; a damaged one counts as taken.
    for (int number = 2;; ++number) {
        auto same = std::find_if(entries_.begin(), entries_.end(), [&](const PresetEntry& held) {
            return sameName(held.name, preset.name);
        });
        if (same == entries_.end() || (!same->isDamaged() && same->preset->sameSetUp(preset)))
            break;
        // Starts from the base each time, so numbers do not pile up as "A 2 3". For a base of 100
        // plain letters, two are cut to make room for " 2".
        std::string candidate = base;
        // Room for the number within the name limit.
        while (!candidate.empty() && !isValidPresetName(candidate + " " + std::to_string(number)))
            candidate.pop_back();
        preset.name = candidate + " " + std::to_string(number);
    }
    if (!save(preset))
        return false;
    refresh();
    choose(preset.name);
    return true;
}

void PresetController::refreshChanged() {
    // A logo being read is on its way in: the state is told once it is there.
    if (watermark_.isReadingLogo())
        return;
    bool changed = false;
    if (const PresetEntry* entry = currentEntry()) {
        const Preset& chosen = *entry->preset;
        // Recipients are gathered only if the chosen preset holds them; otherwise editing them
        // would not count as a change.
        std::optional<Preset> current = currentSetUp(chosen.name, chosen.recipients.has_value());
        if (!current) {
            // Logo without a logo gives no set-up to compare, which cannot equal a saved one.
            changed = true;
        } else {
            current->imageOptions = comparable(current->imageOptions);
            Preset reference = chosen;
            reference.imageOptions = comparable(reference.imageOptions);
            changed = !current->sameSetUp(reference);
        }
    }
    // title() depends on changed_, so it is built again once the flag is updated. Comparing with
    // the text held before means one titleChanged at most, even if both flag and name changed.
    const QString before = title_;
    title_ = title();
    if (changed != changed_) {
        changed_ = changed;
        title_ = title();
        Q_EMIT changedChanged();
    }
    if (title_ != before)
        Q_EMIT titleChanged();
}

} // namespace quillary::app
