/*
 * Maps an interface language to a Qt locale name, then uses that name both for the default QLocale
 * and to pick Qt's own translation file.
 */
#include "app/store/QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace quillary::app {

QString qtLocaleName(const AppLanguage& language) {
    if (language.id == "zh-Hans")
        return QStringLiteral("zh_CN");
    if (language.id == "zh-Hant")
        return QStringLiteral("zh_TW");
    return QString::fromStdString(language.id).replace(u'-', u'_');
}

void applyToolkitLanguage(const AppLanguage& language) {
    const QString name = qtLocaleName(language);
    QLocale::setDefault(QLocale(name));

    // One translator for Qt's texts, owned by the application and replaced on every change.
    static QPointer<QTranslator> installed;
    // The QPointer reads null once the application has deleted its child, so a translator that is
    // gone is not touched.
    if (installed) {
        // This comes before the early return for English, which is how a change back to English
        // drops the old texts.
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (language.id == AppLanguage::english().id || !QCoreApplication::instance())
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_") + name,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace quillary::app
