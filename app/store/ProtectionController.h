#pragma once

#include "app/store/LanguageController.h"
#include "app/store/WatermarkController.h"
#include "core/pdf/PDFProtection.h"
#include "core/presets/Preset.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace quillary::app {

/// Protected PDF copies: `store.protection`. Whether the PDF copies of the next export are
/// encrypted, where their open password comes from (none, one typed twice, each recipient's
/// from a loaded table, generated per copy), what the copies allow, and the captions that say
/// so. Pictures are never protected.
///
/// Nothing of it is saved: the typed password lives in this object's memory only, and the
/// choices start from the defaults (off; printing allowed) in every session.
///
/// Lives on the interface thread. Depends on the language (texts) and the watermark (the
/// recipients and whether each has a password); the export reads protection() when it starts.
class ProtectionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY protectionChanged)
    Q_PROPERTY(
        int openPassword READ openPasswordIndex WRITE setOpenPasswordIndex NOTIFY protectionChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY protectionChanged)
    Q_PROPERTY(
        QString passwordAgain READ passwordAgain WRITE setPasswordAgain NOTIFY protectionChanged)
    Q_PROPERTY(int print READ printIndex WRITE setPrintIndex NOTIFY protectionChanged)
    Q_PROPERTY(bool allowCopy READ allowCopy WRITE setAllowCopy NOTIFY protectionChanged)
    Q_PROPERTY(bool allowEdit READ allowEdit WRITE setAllowEdit NOTIFY protectionChanged)
    Q_PROPERTY(bool allowComment READ allowComment WRITE setAllowComment NOTIFY protectionChanged)
    Q_PROPERTY(bool allowForms READ allowForms WRITE setAllowForms NOTIFY protectionChanged)
    Q_PROPERTY(
        bool allowAssemble READ allowAssemble WRITE setAllowAssemble NOTIFY protectionChanged)
    Q_PROPERTY(QVariantList openPasswordChoices READ openPasswordChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList printChoices READ printChoices NOTIFY choicesChanged)
    Q_PROPERTY(QString permissionsCaption READ permissionsCaption NOTIFY captionsChanged)
    Q_PROPERTY(QString passwordCaption READ passwordCaption NOTIFY captionsChanged)
    Q_PROPERTY(bool passwordProblem READ passwordProblem NOTIFY captionsChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY captionsChanged)

public:
    /// Indexes of the open-password choices, in the order of OpenPasswordSource.
    enum OpenPassword { NoOpenPassword, SharedPassword, RecipientPasswords, GeneratedPasswords };
    Q_ENUM(OpenPassword)
    /// Indexes of the printing choices, in the order of PrintPermission.
    enum Print { NoPrinting, LowResolutionPrinting, FullPrinting };
    Q_ENUM(Print)

    ProtectionController(const LanguageController& language, const WatermarkController& watermark,
                         QObject* parent = nullptr);

    bool enabled() const { return protection_.enabled; }
    void setEnabled(bool enabled);
    int openPasswordIndex() const { return static_cast<int>(protection_.openPassword); }
    void setOpenPasswordIndex(int index);
    /// The password typed for every copy, and its repetition; only compared, never shown.
    QString password() const { return password_; }
    void setPassword(const QString& password);
    QString passwordAgain() const { return passwordAgain_; }
    void setPasswordAgain(const QString& password);
    int printIndex() const { return static_cast<int>(protection_.permissions.print); }
    void setPrintIndex(int index);
    bool allowCopy() const { return protection_.permissions.copy; }
    void setAllowCopy(bool allowed) { setFlag(&PDFPermissions::copy, allowed); }
    bool allowEdit() const { return protection_.permissions.edit; }
    void setAllowEdit(bool allowed) { setFlag(&PDFPermissions::edit, allowed); }
    bool allowComment() const { return protection_.permissions.comment; }
    void setAllowComment(bool allowed) { setFlag(&PDFPermissions::comment, allowed); }
    bool allowForms() const { return protection_.permissions.forms; }
    void setAllowForms(bool allowed) { setFlag(&PDFPermissions::forms, allowed); }
    bool allowAssemble() const { return protection_.permissions.assemble; }
    void setAllowAssemble(bool allowed) { setFlag(&PDFPermissions::assemble, allowed); }

    QVariantList openPasswordChoices() const;
    QVariantList printChoices() const;
    /// One sentence saying what a protected copy allows ("The copy allows: printing,
    /// copying."), or that it can only be read.
    QString permissionsCaption() const { return permissionsCaption_; }
    /// What the open-password choice means, or what keeps it from working (the passwords
    /// differ, a recipient has none); empty without protection.
    QString passwordCaption() const { return passwordCaption_; }
    /// True when passwordCaption() names a problem.
    bool passwordProblem() const { return passwordProblem_; }
    /// True when an export can use the protection as chosen: off, or an open password that
    /// is complete (typed twice alike and usable; every recipient has one).
    bool isReady() const { return ready_; }

    /// The protection of the next export, the typed password included.
    PDFProtection protection() const;
    /// The choices a preset keeps: on or off, the open password's source and the
    /// permissions; never the typed password.
    PresetProtection presetChoices() const;
    /// Makes a preset's choices the window's. The typed password stays: a preset never holds
    /// one, and a preset whose copies share one asks for it here.
    void applyPresetChoices(const PresetProtection& choices);

Q_SIGNALS:
    void protectionChanged();
    void choicesChanged();
    void captionsChanged();

private:
    void setFlag(bool PDFPermissions::*flag, bool allowed);
    void changed();
    void refreshCaptions();

    const LanguageController& language_;
    const WatermarkController& watermark_;
    PDFProtection protection_;
    QString password_;
    QString passwordAgain_;
    QString permissionsCaption_;
    QString passwordCaption_;
    bool passwordProblem_ = false;
    bool ready_ = true;
};

} // namespace quillary::app
