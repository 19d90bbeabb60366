/*
 * Holds the protection choices and derives from them the captions and whether an export may go
 * ahead. A setter ignores an unchanged value, otherwise stores it and calls changed, which signals
 * the choice and then has refreshCaptions work out the texts. Language and recipient changes lead
 * to refreshCaptions too, because the captions are stored strings. The typed passwords are kept
 * apart from protection_ and join it only in the copy that protection() returns.
 */
#include "app/store/ProtectionController.h"

#include "core/support/Passwords.h"

#include <algorithm>

namespace quillary::app {

ProtectionController::ProtectionController(const LanguageController& language,
                                           const WatermarkController& watermark, QObject* parent)
    : QObject(parent), language_(language), watermark_(watermark) {
    // The choice lists are built when read, so a new language needs only the signal to have them
    // read again.
    connect(&language, &LanguageController::languageChanged, this,
            &ProtectionController::choicesChanged);
    connect(&language, &LanguageController::languageChanged, this,
            &ProtectionController::refreshCaptions);
    // Recipients matter to the captions because the recipient source needs a password for each of
    // them.
    connect(&watermark, &WatermarkController::recipientsChanged, this,
            &ProtectionController::refreshCaptions);
    // Fills the captions for the default choices, before any change has been signalled.
    refreshCaptions();
}

void ProtectionController::setEnabled(bool enabled) {
    if (enabled == protection_.enabled)
        return;
    protection_.enabled = enabled;
    changed();
}

void ProtectionController::setOpenPasswordIndex(int index) {
    // The range is checked before the cast, so the enum never gets a value outside its choices: -1
    // or 4 is ignored without a signal.
    if (index < NoOpenPassword || index > GeneratedPasswords || index == openPasswordIndex())
        return;
    protection_.openPassword = static_cast<OpenPasswordSource>(index);
    changed();
}

void ProtectionController::setPassword(const QString& password) {
    if (password == password_)
        return;
    password_ = password;
    changed();
}

void ProtectionController::setPasswordAgain(const QString& password) {
    if (password == passwordAgain_)
        return;
    passwordAgain_ = password;
    changed();
}

void ProtectionController::setPrintIndex(int index) {
    if (index < NoPrinting || index > FullPrinting || index == printIndex())
        return;
    protection_.permissions.print = static_cast<PrintPermission>(index);
    changed();
}

// One body serves the five permission flags; the pointer to member says which one is compared and
// set.
void ProtectionController::setFlag(bool PDFPermissions::*flag, bool allowed) {
    if (protection_.permissions.*flag == allowed)
        return;
    protection_.permissions.*flag = allowed;
    changed();
}

void ProtectionController::changed() {
    // Slots of protectionChanged run before the captions are refreshed; the new readiness is
    // announced by captionsChanged.
    Q_EMIT protectionChanged();
    refreshCaptions();
}

QVariantList ProtectionController::openPasswordChoices() const {
    return language_.choices({{NoOpenPassword, "无"},
                              {SharedPassword, "同一密码"},
                              {RecipientPasswords, "收件人的密码"},
                              {GeneratedPasswords, "自动生成"}});
}

QVariantList ProtectionController::printChoices() const {
    return language_.choices(
        {{NoPrinting, "不允许"}, {LowResolutionPrinting, "低分辨率"}, {FullPrinting, "高分辨率"}});
}

PresetProtection ProtectionController::presetChoices() const {
    return {protection_.enabled, protection_.openPassword, protection_.permissions};
}

void ProtectionController::applyPresetChoices(const PresetProtection& choices) {
    // Comparing the three choices together and calling changed once gives one signal for a whole
    // preset.
    if (presetChoices() == choices)
        return;
    protection_.enabled = choices.enabled;
    protection_.openPassword = choices.openPassword;
    protection_.permissions = choices.permissions;
    changed();
}

PDFProtection ProtectionController::protection() const {
    PDFProtection protection = protection_;
    // The typed password is left out under any other source, even if the fields are still filled.
    // Whether it was repeated correctly is not checked here; isReady tells that.
    if (protection.openPassword == OpenPasswordSource::shared)
        protection.sharedPassword = password_.toStdString();
    return protection;
}

void ProtectionController::refreshCaptions() {
    const PDFPermissions& allowed = protection_.permissions;
    QStringList items;
    if (allowed.print == PrintPermission::full)
        items << language_.text(QStringLiteral("高分辨率打印"));
    else if (allowed.print == PrintPermission::lowResolution)
        items << language_.text(QStringLiteral("低分辨率打印"));
    const std::pair<bool, const char*> flags[] = {{allowed.copy, "复制内容"},
                                                  {allowed.edit, "编辑"},
                                                  {allowed.comment, "批注"},
                                                  {allowed.forms, "填表"},
                                                  {allowed.assemble, "页面组合"}};
    for (const auto& [on, key] : flags)
        if (on)
            items << language_.text(QString::fromUtf8(key));
    QString permissions;
    if (items.isEmpty()) {
        permissions = language_.text(QStringLiteral("副本只能阅读，不允许其他操作。"));
    } else {
        // The list is joined pair by pair through a translated pattern, so the language decides
        // the separator. Items A, B and C become "A、B", then "A、B、C"; a single item skips the
        // loop.
        QString list = items.front();
        for (qsizetype index = 1; index < items.size(); ++index)
            list = language_.text(QStringLiteral("%@、%@"), {list, items[index]});
        permissions = language_.text(QStringLiteral("副本允许：%@。"), {list});
    }

    QString password;
    bool problem = false;
    // Without protection the password caption stays empty and no problem is raised, whatever was
    // typed.
    if (protection_.enabled) {
        switch (protection_.openPassword) {
        case OpenPasswordSource::none:
            break;
        case OpenPasswordSource::shared:
            // A difference is reported before the password's form: "abc" against "ab" gives the
            // mismatch. An empty first field skips this test and is judged by isUsablePassword,
            // even if the second is filled.
            if (!password_.isEmpty() && password_ != passwordAgain_) {
                password = language_.text(QStringLiteral("两次输入的密码不一致。"));
                // The check below takes UTF-8, where one character can be several bytes, so a
                // password can be too long with fewer than 128 characters.
                problem = true;
            } else if (!isUsablePassword(password_.toStdString())) {
                password = language_.text(QStringLiteral("密码须为 1～127 字节，且不含控制字符。"));
                problem = true;
            }
            break;
        case OpenPasswordSource::recipients: {
            const std::vector<Recipient> recipients = watermark_.recipientList();
            const auto without =
                std::count_if(recipients.begin(), recipients.end(), [](const Recipient& recipient) {
                    return recipient.password.empty();
                });
            // An empty list is a problem as well, but has no count to report. With three
            // recipients, one lacking a password, the caption gets a second sentence with the
            // number 1.
            if (recipients.empty() || without > 0) {
                password = language_.text(
                    QStringLiteral("每位收件人的密码来自载入的表格（password 列）。"));
                if (without > 0)
                    password +=
                        QLatin1Char(' ') + language_.text(QStringLiteral("%@ 位收件人没有密码。"),
                                                          {QVariant::fromValue(without)});
                problem = true;
            } else {
                password = language_.text(
                    QStringLiteral("每位收件人的密码来自载入的表格（password 列）。"));
            }
            break;
        }
        case OpenPasswordSource::generated:
            // Nothing has to be typed or loaded for this source, so it cannot raise a problem.
            password = language_.text(QStringLiteral("每份副本生成一个密码，导出后只显示一次。"));
            break;
        }
    }
    const bool ready = !protection_.enabled || !problem;
    // A recipient change that alters none of the four values ends here without a signal.
    if (permissions == permissionsCaption_ && password == passwordCaption_ &&
        problem == passwordProblem_ && ready == ready_)
        return;
    permissionsCaption_ = permissions;
    passwordCaption_ = password;
    passwordProblem_ = problem;
    ready_ = ready;
    Q_EMIT captionsChanged();
}

} // namespace quillary::app
