#pragma once

#include "core/language/AppLanguage.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace quillary::app {

/// The interface language and its texts: `store.language`, and `store.texts` for bindings.
/// Lives on the interface thread and touches no other; depends on no other part of the store.
///
/// Every visible text is a Chinese source text looked up with text(). Bindings write
/// `store.texts.text(key, [arguments])`: the store's `texts` is this object, announced as
/// changed with the language, so every such binding follows a language change at once.
/// Numbers typed into fields are written and read here too, in the toolkit's locale, which
/// follows the language.
class LanguageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString languageId READ languageId WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ isRightToLeft NOTIFY languageChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl NOTIFY languageChanged)

public:
    /// Takes the saved language (AppLanguage::current()) and puts the toolkit's own texts
    /// into it. Needs a QCoreApplication.
    explicit LanguageController(QObject* parent = nullptr);

    QString languageId() const { return QString::fromStdString(language_.id); }
    /// Assigns the language with this id (ignored when it is not listed), saves it and
    /// switches the toolkit's texts, also when it is the current one.
    void setLanguage(const QString& id);
    const AppLanguage& appLanguage() const { return language_; }
    void setAppLanguage(const AppLanguage& language);
    bool isRightToLeft() const { return language_.isRightToLeft(); }
    /// The language id as a Qt locale name ("zh_CN", "pt_BR", "de").
    QString localeName() const;
    /// Every listed language as {id, name, rtl}, in the languages file's order.
    QVariantList languages() const;
    QString websiteUrl() const;

    /// The text of `key` (a Chinese source text) in the current language, with each "%@"
    /// replaced by the next argument: numbers in decimal digits without grouping, strings
    /// unchanged.
    Q_INVOKABLE QString text(const QString& key, const QVariantList& arguments = {}) const;

    /// A picker's list [{value, label}]: each case's value with its label (a source text)
    /// in the current language.
    QVariantList choices(const std::vector<std::pair<int, std::string_view>>& cases) const;

    // Numbers typed into fields (NumberText): the toolkit's current locale, without digit
    // grouping. A parse gives undefined for text that is not such a number.
    Q_INVOKABLE QString wholeNumberText(qint64 value) const;
    Q_INVOKABLE QVariant parseWholeNumber(const QString& text) const;
    /// Up to 20 fraction digits, as few as give `value` back.
    Q_INVOKABLE QString decimalText(double value) const;
    Q_INVOKABLE QVariant parseDecimal(const QString& text) const;

Q_SIGNALS:
    /// The language changed: every text, choice label and number format with it.
    void languageChanged();

private:
    AppLanguage language_;
};

/// The cases of a core enumeration as pairs of (index, raw value), for choices().
template <typename Enum, std::size_t N>
std::vector<std::pair<int, std::string_view>> casesOf(const std::array<Enum, N>& all) {
    std::vector<std::pair<int, std::string_view>> cases;
    for (Enum value : all)
        cases.emplace_back(static_cast<int>(value), rawValue(value));
    return cases;
}

} // namespace quillary::app
