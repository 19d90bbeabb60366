#pragma once

#include "app/store/DialogController.h"
#include "app/store/LanguageController.h"
#include "app/store/LogoLibrary.h"
#include "app/store/RecipientList.h"
#include "app/store/StoreValues.h"
#include "core/model/WatermarkSettings.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace quillary::app {

/// The watermark being edited: `store.watermark`. The watermark record, whether it is the
/// typed text or a logo, the chosen logo and its kept copy, and the recipients whose copies
/// the exports write (the fields of the text are filled in for each by the engine).
///
/// Saved in the user's preferences: the record ("watermarkSettings", written once edits pause
/// for half a second), the kind ("watermarkKind", "text" or "logo") and the logo copy's place
/// ("logo"); the recipients keep their own key (RecipientList).
///
/// Lives on the interface thread; logos are read on the store's worker pool and come back
/// through queued calls. Depends on the language (texts, the default record's text) and the
/// dialogs (the logo's open dialog, the alert for a refused logo).
class WatermarkController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillary::app::SettingsValue settings READ settingsValue WRITE setSettingsValue
                   NOTIFY settingsChanged)
    Q_PROPERTY(int watermarkKind READ watermarkKindIndex WRITE setWatermarkKindIndex NOTIFY
                   watermarkKindChanged)
    Q_PROPERTY(QVariantList watermarkKindChoices READ watermarkKindChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList layoutChoices READ layoutChoices NOTIFY choicesChanged)
    Q_PROPERTY(bool hasLogo READ hasLogo NOTIFY logoChanged)
    Q_PROPERTY(QString logoName READ logoName NOTIFY logoChanged)
    Q_PROPERTY(QImage logoPreview READ logoPreview NOTIFY logoChanged)
    Q_PROPERTY(bool isReadingLogo READ isReadingLogo NOTIFY isReadingLogoChanged)
    Q_PROPERTY(bool logoMissing READ logoMissing NOTIFY logoMissingChanged)
    Q_PROPERTY(QString recipientsText READ recipientsText WRITE setRecipientsText NOTIFY
                   recipientsTextChanged)
    Q_PROPERTY(QStringList recipients READ recipients NOTIFY recipientsChanged)
    Q_PROPERTY(int recipientCount READ recipientCount NOTIFY recipientsChanged)
    Q_PROPERTY(QVariantList recipientRows READ recipientRows NOTIFY recipientsChanged)
    Q_PROPERTY(bool hasRecipientTable READ hasRecipientTable NOTIFY recipientsChanged)
    Q_PROPERTY(QString recipientsCaption READ recipientsCaption NOTIFY recipientsCaptionChanged)
    Q_PROPERTY(int previewRecipient READ previewRecipient WRITE setPreviewRecipient NOTIFY
                   previewRecipientChanged)
    Q_PROPERTY(
        QString previewRecipientName READ previewRecipientName NOTIFY previewRecipientChanged)

public:
    // Indexes of the core's enumerations, in the order of their lists of all cases.
    enum Layout { SingleLayout, TiledLayout };
    Q_ENUM(Layout)
    /// What the watermark is: the typed text or the chosen logo picture.
    enum WatermarkKind { TextWatermark, LogoWatermark };
    Q_ENUM(WatermarkKind)

    /// Reads the saved watermark and kind (defaults when missing or not valid; nothing is
    /// written back). The saved logo copy is read in the background on `workers`
    /// (isReadingLogo meanwhile); a copy that is gone or no longer reads as a logo is
    /// forgotten, and Logo stays chosen without a logo. The owner of `workers` waits for it
    /// before this object goes.
    WatermarkController(const LanguageController& language, DialogController& dialogs,
                        QThreadPool& workers, QObject* parent = nullptr);
    /// Writes a watermark not yet saved, and deletes the copies of logos still being read.
    ~WatermarkController() override;

    /// The watermark as the engine draws it: the edited record with, while Logo is chosen
    /// and a logo is present, that logo (WatermarkSettings::logo); no logo otherwise.
    const WatermarkSettings& settings() const { return settings_; }
    /// Assigns and saves the watermark, also when it equals the current one. A dragged
    /// slider assigns it many times a second, so the preferences file is written once the
    /// assignments pause for half a second, and when the store goes away. The record's
    /// `logo` is ignored: it follows the watermark kind and the chosen logo.
    void setSettings(const WatermarkSettings& settings);
    SettingsValue settingsValue() const { return SettingsValue(settings_); }
    void setSettingsValue(const SettingsValue& value) { setSettings(value.record); }
    /// Assigns the default watermark (its text in the current language).
    Q_INVOKABLE void resetSettings();
    /// Assigns the watermark's angle rounded to the nearest whole degree (halves away from
    /// zero), as the angle slider writes it.
    Q_INVOKABLE void setSnappedAngle(double degrees);
    /// {value, label} for "Single" and "Tiled".
    QVariantList layoutChoices() const;

    // The logo: a copy in the application's data folder (LogoLibrary).

    WatermarkKind watermarkKind() const { return watermarkKind_; }
    int watermarkKindIndex() const { return static_cast<int>(watermarkKind_); }
    /// Chooses text or logo (a WatermarkKind) and saves the choice at once; the typed text
    /// and the chosen logo are both kept. Another value is ignored.
    void setWatermarkKindIndex(int kind);
    /// {value, label} for "Text" and "Logo".
    QVariantList watermarkKindChoices() const;
    bool hasLogo() const { return logo_.logo != nullptr; }
    const std::shared_ptr<const WatermarkLogo>& logo() const { return logo_.logo; }
    /// The kept copy of the chosen logo; empty without one.
    const std::filesystem::path& logoCopy() const { return logo_.copy; }
    /// The chosen logo's file name as the user reads it; empty without one.
    QString logoName() const;
    /// The chosen logo at most LogoLibrary::previewPixels a side; null without one.
    QImage logoPreview() const { return logo_.preview; }
    /// True while a logo is read (the one saved, at start, or one being chosen).
    bool isReadingLogo() const { return logoReads_ > 0; }
    /// True while Logo is chosen without a logo: nothing can be exported and the preview
    /// shows the pictures without a watermark.
    bool logoMissing() const { return watermarkKind_ == LogoWatermark && !hasLogo(); }
    /// Asks for a logo file with the open dialog, then reads and keeps it in the background.
    /// A file that is refused (unreadable, too large) sets the dialogs' error and changes
    /// nothing else. The logo replaces the chosen one, whose copy is deleted; the kind stays.
    Q_INVOKABLE void chooseLogo();
    /// Reads and keeps the logo at `path` as chooseLogo() does after the dialog.
    void chooseLogoPath(const std::filesystem::path& path);
    /// Keeps `bytes`, a logo file named `fileName` (a preset's logo), as the chosen logo, as
    /// chooseLogoPath() does with a file: read in the background, refused ones reported.
    void chooseLogoBytes(const std::string& fileName, std::string bytes);
    /// Forgets the chosen logo and deletes its copy.
    Q_INVOKABLE void removeLogo();

    // Recipients: one copy of every file per recipient (RecipientList).

    /// The recipients editor's text as typed, one recipient per line.
    QString recipientsText() const { return recipients_.text(); }
    void setRecipientsText(const QString& text);
    /// The recipients the exports write copies for, in order.
    QStringList recipients() const { return recipients_.nameList(); }
    int recipientCount() const { return recipients_.count(); }
    const std::vector<std::string>& recipientNames() const { return recipients_.names(); }
    /// The recipients with their e-mail addresses and passwords when a table is loaded.
    std::vector<Recipient> recipientList() const { return recipients_.recipients(); }
    /// The rows of a loaded table for the view: {name, email, hasPassword} each (never the
    /// password itself); empty when none is loaded.
    QVariantList recipientRows() const;
    bool hasRecipientTable() const { return !recipients_.table().empty(); }
    /// Asks for a CSV, TSV or text file of recipients and loads it (loadRecipientsPath).
    Q_INVOKABLE void loadRecipientsFile();
    /// Reads the recipients file at `path` (a table by its extension, .csv or .tsv; else one
    /// name per line) and makes it the list. A file that cannot be used changes nothing and
    /// shows the error alert naming the line at fault.
    void loadRecipientsPath(const std::filesystem::path& path);
    /// Keeps the names of a loaded table as typed lines, without addresses and passwords.
    Q_INVOKABLE void clearRecipientTable();
    /// The line under the recipients editor: how many copies each export writes of every
    /// file, and a warning when the text's {name} and the list do not go together.
    QString recipientsCaption() const { return recipientsCaption_; }
    /// The recipient the preview and the live size show (0-based; -1 without recipients).
    int previewRecipient() const { return recipients_.previewIndex(); }
    void setPreviewRecipient(int index);
    QString previewRecipientName() const { return recipients_.previewName(); }
    /// The copy the preview shows: its recipient and today.
    CopyContext previewCopy() const { return recipients_.previewCopy(); }

Q_SIGNALS:
    void settingsChanged();
    void watermarkKindChanged();
    void choicesChanged();
    void logoChanged();
    void isReadingLogoChanged();
    void logoMissingChanged();
    void recipientsTextChanged();
    void recipientsChanged();
    void recipientsCaptionChanged();
    void previewRecipientChanged();

private:
    /// Attaches the logo to the settings when Logo is chosen, and announces what changed.
    void applyLogo();
    /// Reads a logo on a worker: the file the user chose, copied into the library
    /// (`import`), or the saved copy.
    void startLogoRead(const std::filesystem::path& path, bool import,
                       std::shared_ptr<const std::string> bytes = nullptr);
    void finishLogoRead(const std::filesystem::path& path, bool import, std::uint64_t generation,
                        std::optional<KeptLogo> kept, const std::exception_ptr& failure);
    void setReadingLogo(int delta);
    void writeSettings() const;
    /// Recomputes the recipients' caption and announces a change.
    void refreshCaption();

    const LanguageController& language_;
    DialogController& dialogs_;
    QThreadPool& workers_;
    WatermarkSettings settings_;
    WatermarkKind watermarkKind_ = TextWatermark;
    KeptLogo logo_;
    int logoReads_ = 0;
    // Numbers the reads of a logo in the order they start, and the one whose logo is shown
    // (or that removing the logo overtook).
    std::uint64_t logoGeneration_ = 0;
    std::uint64_t appliedLogoGeneration_ = 0;
    bool logoMissing_ = false; // as last announced
    // The places of the copies of chosen logos whose reads have not come back.
    std::vector<std::filesystem::path> importPlaces_;
    QTimer settingsSave_;
    RecipientList recipients_;
    QString recipientsCaption_;
};

} // namespace quillary::app
