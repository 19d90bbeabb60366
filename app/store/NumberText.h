#pragma once

// Numbers as the window writes and reads them, shared by the store's objects. Pure functions
// of their arguments and the toolkit's current locale; safe on any thread, though the window
// calls them on the interface thread only.

#include "core/image/ImageExportOptions.h"
#include "core/language/AppLanguage.h"

#include <QString>
#include <QVariant>

namespace quillary::app {

/// A text's argument as text() puts it in place of "%@": a number in decimal digits without
/// grouping (a whole double without fraction), anything else as its string.
QString argumentText(const QVariant& argument);

/// `bytes` in `unit`, in the number format of `language` (ICU).
QString sizeText(FileSizeUnit unit, qint64 bytes, const AppLanguage& language);

/// `value` with exactly one fraction digit in the number format of `language` (ICU); plain
/// digits when ICU has no data for it.
QString oneFractionDigitText(double value, const AppLanguage& language);

// Numbers typed into fields: the toolkit's current locale (the interface language's), without
// digit grouping. A parse gives undefined (an invalid QVariant) for text that is not such a
// number; surrounding spaces are ignored.

QString wholeNumberText(qint64 value);
QVariant parseWholeNumber(const QString& text);
/// Up to 20 fraction digits, as few as give `value` back.
QString decimalText(double value);
/// A finite decimal; undefined otherwise.
QVariant parseDecimal(const QString& text);

} // namespace quillary::app
