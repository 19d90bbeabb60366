/*
 * Keeps the current AppLanguage and answers texts, choice lists and number conversions. A change
 * by id goes through setLanguage(), which finds the listed language and passes it to
 * setAppLanguage(), where the new value is stored, saved and applied to the toolkit. choices()
 * gets its labels from text(), and the number methods forward to free functions of the same names.
 */
#include "app/store/LanguageController.h"

#include "app/store/NumberText.h"
#include "app/store/QtLanguage.h"
#include "localization/PreferencesStore.h"

#include <QVariantMap>

namespace quillary::app {

LanguageController::LanguageController(QObject* parent)
    : QObject(parent), language_(AppLanguage::current()) {
    applyToolkitLanguage(language_);
}

void LanguageController::setLanguage(const QString& id) {
    for (const AppLanguage& language : AppLanguage::allCases()) {
        if (QString::fromStdString(language.id) == id) {
            setAppLanguage(language);
            return;
        }
    }
}

void LanguageController::setAppLanguage(const AppLanguage& language) {
    // Compared before the assignment below overwrites the old value; only the signal depends on
    // it.
    const bool changed = !(language == language_);
    language_ = language;
    PreferencesStore::standard().setString(AppLanguage::preferenceKey, language_.id);
    // Comes before the signal, because bindings that re-evaluate on languageChanged() may format
    // numbers in the toolkit's locale.
    applyToolkitLanguage(language_);
    if (changed)
        Q_EMIT languageChanged();
}

QString LanguageController::localeName() const {
    return qtLocaleName(language_);
}

QVariantList LanguageController::languages() const {
    QVariantList list;
    for (const AppLanguage& language : AppLanguage::allCases()) {
        list << QVariantMap{{QStringLiteral("id"), QString::fromStdString(language.id)},
                            {QStringLiteral("name"), QString::fromStdString(language.name)},
                            {QStringLiteral("rtl"), language.isRightToLeft()}};
    }
    return list;
}

QString LanguageController::websiteUrl() const {
    return QString::fromStdString(language_.websiteURL());
}

QString LanguageController::text(const QString& key, const QVariantList& arguments) const {
    std::vector<std::string> strings;
    // Arguments become strings in their given order, which decides the "%@" each one fills.
    strings.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QVariant& argument : arguments)
        strings.push_back(argumentText(argument).toStdString());
    return QString::fromStdString(language_.text(key.toStdString(), strings));
}

QVariantList
LanguageController::choices(const std::vector<std::pair<int, std::string_view>>& cases) const {
    QVariantList list;
    for (const auto& [value, raw] : cases) {
        // A string_view need not end in a null character, so its size is passed along.
        const QString key = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        list << QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), text(key)}};
    }
    return list;
}

QString LanguageController::wholeNumberText(qint64 value) const {
    // The `app::` is needed: inside the class the bare name finds this method, which would call
    // itself without end. The three methods below do the same.
    return app::wholeNumberText(value);
}

QVariant LanguageController::parseWholeNumber(const QString& text) const {
    return app::parseWholeNumber(text);
}

QString LanguageController::decimalText(double value) const {
    return app::decimalText(value);
}

QVariant LanguageController::parseDecimal(const QString& text) const {
    return app::parseDecimal(text);
}

} // namespace quillary::app
