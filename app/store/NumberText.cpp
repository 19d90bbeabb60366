/*
 * Turns numbers into text and back by three routes. Text arguments go through QString::number and
 * ignore the language; sizes and one-digit values follow the AppLanguage passed in; field texts
 * and both parsers share the QLocale of fieldLocale(), so a field is read with the same decimal
 * point it was written with.
 */
#include "app/store/NumberText.h"

#include <QLocale>
#include <cmath>
#include <unicode/numberformatter.h>

namespace quillary::app {

QString argumentText(const QVariant& argument) {
    switch (argument.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = argument.toDouble();
        // 9.0e15 lies just under 2^53 (about 9.007e15), so a double below it holds a whole number
        // exactly and the cast to qint64 cannot overflow: 3.0 gives "3", while 2.5 falls through
        // to the general form.
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'g', 15);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(argument.toLongLong());
    default:
        return argument.toString();
    }
}

QString sizeText(FileSizeUnit unit, qint64 bytes, const AppLanguage& language) {
    return QString::fromStdString(format(unit, bytes, language.locale()));
}

QString oneFractionDigitText(double value, const AppLanguage& language) {
    using namespace icu::number;
    // ICU calls do nothing once they are given a failed status, so one check after the chain
    // covers both the formatting and the conversion.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString formatted = NumberFormatter::withLocale(language.locale())
                                             .precision(Precision::fixedFraction(1))
                                             .formatDouble(value, status)
                                             .toString(status);
    if (!U_SUCCESS(status)) // ICU without locale data: plain digits are still right
        return QString::number(value, 'f', 1);
    std::string number;
    formatted.toUTF8String(number);
    return QString::fromStdString(number);
}

namespace {

// The toolkit's current locale, as fields show numbers: without digit grouping.
QLocale fieldLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString wholeNumberText(qint64 value) {
    return fieldLocale().toString(value);
}

QVariant parseWholeNumber(const QString& text) {
    bool ok = false;
    // Empty text, letters or a number beyond qint64 leave ok false; the invalid QVariant keeps
    // them apart from a typed 0.
    const qint64 value = fieldLocale().toLongLong(text.trimmed(), &ok);
    return ok ? QVariant(value) : QVariant();
}

QString decimalText(double value) {
    constexpr int fractionLimit = 20;
    const QLocale locale = fieldLocale();
    QString text = locale.toString(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(locale.decimalPoint());
    if (point >= 0 && text.size() - point - 1 > fractionLimit) {
        // More digits than a field shows: round, then drop the zeros rounding left.
        text = locale.toString(value, 'f', fractionLimit);
        // The decimal point stops the loop, so zeros of the whole part stay: 1e-25 is rounded to
        // "0." and twenty zeros, shrinks to "0." and becomes "0" when the point goes too.
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    return text;
}

QVariant parseDecimal(const QString& text) {
    bool ok = false;
    const double value = fieldLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? QVariant(value) : QVariant();
}

} // namespace quillary::app
