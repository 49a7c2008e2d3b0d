/*
 * Holds the bound on update items, which tests may override, and builds the refusal texts by
 * filling <<Limit>> in localized reasons.
 */
#include "update/engine/UpdateLimits.h"

#include "update/engine/RuvoLocale.h"

#include <QLocale>

namespace Ruvo {

namespace {

qint64 &maxUpdateItemsForTests()
{
    static qint64 items = 0;
    return items;
}

} // namespace

qint64 MaxUpdateItems()
{
    return maxUpdateItemsForTests() > 0 ? maxUpdateItemsForTests() : 100000;
}

void SetMaxUpdateItemsForTests(qint64 items)
{
    maxUpdateItemsForTests() = items;
}

// The unit grows by 1024 while bytes holds a whole next unit, up to 2^60. Exact multiples get no
// decimals: 4194304 gives MiB, remainder 0, "4 MiB"; 1610612736 gives GiB with a remainder, one
// decimal.
QString SizeText(qint64 bytes)
{
    qint64 unit = 1;
    while (unit < (qint64(1) << 60) && bytes >= unit * 1024)
        unit *= 1024;
    return QLocale::system().formattedDataSize(bytes, bytes % unit == 0 ? 0 : 1);
}

QString TooManyItemsReason(qint64 items)
{
    return RuvoLocale::kTooManyItemsReason().replace(QStringLiteral("<<Limit>>"), QString::number(items));
}

QString UnpackTooLargeReason(qint64 bytes)
{
    return RuvoLocale::kUnpackTooLargeReason().replace(QStringLiteral("<<Limit>>"), SizeText(bytes));
}

} // namespace Ruvo
