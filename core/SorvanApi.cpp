#include "core/SorvanApi.h"

#include "core/KelvoraException.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace SorvanApi {

bool IsEmail(const QString &text)
{
    // Letter case is ignored by naming both cases of the ASCII letters: a
    // case-insensitive Unicode match would also take letters that fold to
    // ASCII (the Kelvin sign, the long s). \z (not $) so that a trailing
    // line break is not taken as the end of the address.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
                       "(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\z"));
    return pattern.match(text).hasMatch();
}

bool IsNumeric(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\z"));
    return pattern.match(text).hasMatch();
}

QDateTime AddHours(const QDateTime &dateTime, qint64 count)
{
    // A count whose seconds do not fit 64 bits lands on no date at all.
    qint64 seconds = 0;
    if (__builtin_mul_overflow(count, qint64(3600), &seconds))
        return {};
    return dateTime.addSecs(seconds);
}

QDateTime AddMinutes(const QDateTime &dateTime, qint64 count)
{
    qint64 seconds = 0;
    if (__builtin_mul_overflow(count, qint64(60), &seconds))
        return {};
    return dateTime.addSecs(seconds);
}

void AddRowTag(QTreeWidget *list, const QString &tag, const QStringList &cells)
{
    if (!list)
        throw KelvoraException(QStringLiteral("Nil object: no list box"), 1);
    auto *row = new QTreeWidgetItem(cells);
    row->setData(0, RowTagRole, tag);
    list->addTopLevelItem(row);
}

void AddRowTag(QComboBox *menu, const QString &tag, const QString &rowText)
{
    if (!menu)
        throw KelvoraException(QStringLiteral("Nil object: no pop-up menu"), 1);
    // A combo box selects its first item by itself; keep the selection as
    // it was, so that adding a row never selects it.
    const int current = menu->currentIndex();
    {
        const QSignalBlocker blocker(menu);
        menu->addItem(rowText, tag);
        menu->setCurrentIndex(current);
    }
}

QString RowTag(QTreeWidget *list, int row)
{
    if (!list || row < 0 || row >= list->topLevelItemCount())
        return {};
    return list->topLevelItem(row)->data(0, RowTagRole).toString();
}

QString RowTag(QComboBox *menu, int row)
{
    if (!menu || row < 0 || row >= menu->count())
        return {};
    return menu->itemData(row, RowTagRole).toString();
}

} // namespace SorvanApi
