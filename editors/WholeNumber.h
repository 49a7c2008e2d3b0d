#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The whole number a property dialog reads from a field: the text must pass
// the numeric test (SorvanApi::IsNumeric); a fractional part is dropped
// ("12.5" reads 12, "-0.5" reads 0). A number outside the 64-bit range is
// refused, as is any text that is not numeric.
class WholeNumber
{
public:
    static std::optional<qint64> Of(const QString &text);
    // Plain decimal digits, a "-" before a negative number, no grouping.
    static QString Text(qint64 value);
};
