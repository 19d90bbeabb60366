#pragma once

#include "app/store/DialogController.h"
#include "app/store/LanguageController.h"
#include "app/store/OutputController.h"
#include "app/store/ProtectionController.h"
#include "app/store/WatermarkController.h"
#include "core/presets/PresetFolder.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillary::app {

/// The preset picker at the top of the settings panel: `store.presets`. Lists the presets of
/// the user's preset folder (shared with the command line), applies one to the window,
/// saves the window's set-up as a preset, and updates, renames, deletes (with undo), exports
/// and imports them.
///
/// The set-up is what shapes a copy: the watermark with its logo, the image and PDF options
/// and, for a preset that holds them, the recipients. `changed` tells whether the window's
/// set-up differs from the chosen preset's; the picker then shows "Name (changed)".
///
/// Lives on the interface thread. Depends on the language (texts), the dialogs (file dialogs
/// and alerts), the watermark and the output options, which applying a preset assigns.
class PresetController : public QObject {
    Q_OBJECT
    /// [{name, label, damaged, reason}] in the folder's order; label is the name, with
    /// "(damaged)" for a damaged one.
    Q_PROPERTY(QVariantList presets READ presets NOTIFY presetsChanged)
    /// The chosen preset's index in `presets`; -1 for none.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentChanged)
    Q_PROPERTY(bool changed READ isChanged NOTIFY changedChanged)
    /// What the picker shows: "Name", "Name (changed)", or "No preset".
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    /// The name of the preset that was just deleted and can be restored; empty otherwise.
    Q_PROPERTY(QString deletedName READ deletedName NOTIFY deletedChanged)

public:
    /// Lists the user's presets. The preset chosen when the window last closed is chosen
    /// again (kept in the preferences as "preset"), not applied: the picker tells whether the
    /// window's set-up still is that preset's.
    PresetController(const LanguageController& language, DialogController& dialogs,
                     WatermarkController& watermark, OutputController& output,
                     ProtectionController& protection, QObject* parent = nullptr);

    QVariantList presets() const;
    int currentIndex() const;
    QString currentName() const { return QString::fromStdString(currentName_); }
    bool isChanged() const { return changed_; }
    QString title() const;
    QString deletedName() const;

    /// Reads the folder again (a preset saved by the command line appears).
    Q_INVOKABLE void refresh();
    /// Applies the preset at `index` and chooses it: the watermark (its logo read in the
    /// background), the image and PDF options (protection included; a password already typed
    /// stays) and, when it holds them, the recipients become the preset's. A damaged preset
    /// changes nothing and shows its reason in the alert.
    /// Returns whether it was applied.
    Q_INVOKABLE bool apply(int index);
    /// Why `name` cannot name a preset, in the interface language; empty when it can.
    Q_INVOKABLE QString nameProblem(const QString& name) const;
    /// True when a preset (damaged or not) is named `name`.
    Q_INVOKABLE bool exists(const QString& name) const;
    /// Saves the window's set-up as the preset `name` (replacing one of that name), with the
    /// recipients when `withRecipients`, and chooses it. Failures show in the alert.
    Q_INVOKABLE bool saveAs(const QString& name, bool withRecipients);
    /// Writes the window's set-up into the chosen preset, keeping whether it holds recipients.
    Q_INVOKABLE bool update();
    /// Renames the chosen preset; refused (alert) when another preset has the new name.
    Q_INVOKABLE bool rename(const QString& name);
    /// Deletes the chosen preset; deletedName then names it until undoDelete() or another
    /// change of the presets.
    Q_INVOKABLE void deleteCurrent();
    /// Restores the preset deleted last.
    Q_INVOKABLE void undoDelete();
    /// Asks where to write the chosen preset's file, then writes it.
    Q_INVOKABLE void exportCurrent();
    /// Asks for a preset file, then adds it to the folder and chooses it (without applying
    /// it). One whose name is taken by another set-up gets a free name ("Name 2"). A damaged
    /// file is refused with its reason.
    Q_INVOKABLE void importPreset();

    /// The window's set-up as a preset named `name`. Nothing when Logo is chosen without a
    /// logo (there is no set-up to keep).
    std::optional<Preset> currentSetUp(const std::string& name, bool withRecipients) const;
    /// Writes the chosen preset's file form to `file` (the export dialog's answer).
    bool exportTo(const std::filesystem::path& file);
    /// Adds the preset file `file` to the folder (the import dialog's answer).
    bool importFrom(const std::filesystem::path& file);

Q_SIGNALS:
    void presetsChanged();
    void currentChanged();
    void changedChanged();
    void titleChanged();
    void deletedChanged();

private:
    const PresetEntry* currentEntry() const;
    void choose(const std::string& name);
    bool save(const Preset& preset);
    void setDeleted(std::optional<Preset> preset);
    /// Recomputes `changed` and the title, announcing what changed.
    void refreshChanged();
    /// The bytes of the chosen logo's kept copy, read when the copy changes.
    const std::string& currentLogoBytes() const;
    void showFailure(const std::string& key, const std::string& name, const std::string& reason);

    const LanguageController& language_;
    DialogController& dialogs_;
    WatermarkController& watermark_;
    OutputController& output_;
    ProtectionController& protection_;
    std::vector<PresetEntry> entries_;
    std::string currentName_;
    bool changed_ = false;
    QString title_;
    std::optional<Preset> deleted_;
    mutable std::filesystem::path logoBytesCopy_;
    mutable std::string logoBytes_;
};

} // namespace quillary::app
