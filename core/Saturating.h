#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// Integer arithmetic on values that come from outside (the service, the
// local database, a design): results past the range of the type stop at
// its nearest end instead of overflowing.
namespace Saturating {

// A number truncated toward zero; NaN gives 0.
inline qint64 ToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0) // 2^63: the first value past the range
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

inline qint64 Add(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

inline qint64 Multiply(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

} // namespace Saturating
