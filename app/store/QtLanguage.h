#pragma once

#include "core/language/AppLanguage.h"

#include <QString>

namespace quillary::app {

/// The Qt locale name of an interface language: "zh_CN" for zh-Hans, "zh_TW" for zh-Hant,
/// "pt_BR" for pt-BR, otherwise the id with '-' written '_'.
QString qtLocaleName(const AppLanguage& language);

/// Makes the toolkit follow `language`: the default QLocale, and Qt's own translations
/// (qtbase_<locale>.qm from Qt's translations folder) installed in the application in place
/// of those installed before. English and languages without such a file get none, so Qt's
/// texts are English. Needs a QCoreApplication; call it on the interface thread.
void applyToolkitLanguage(const AppLanguage& language);

} // namespace quillary::app
