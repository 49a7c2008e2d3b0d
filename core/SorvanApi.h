#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <Qt>

class QComboBox;
class QTreeWidget;

// Stateless helpers shared by the windows and the model.
namespace SorvanApi {

// The item data role that holds a row's hidden text tag: column 0 of a
// QTreeWidget row (SorvanListBox) or the item of a QComboBox.
inline constexpr int RowTagRole = Qt::UserRole;

// True when the whole text is an e-mail address; letter case is ignored.
bool IsEmail(const QString &text);

// True for an optional sign, decimal digits and an optional fractional part
// ("12", "-3", "+4.5", ".5", "7."); false for empty text, letters, "nan",
// "inf", exponents, spaces, thousands separators and hexadecimal forms.
bool IsNumeric(const QString &text);

// A new date-time, count hours / minutes later (count may be negative).
QDateTime AddHours(const QDateTime &dateTime, qint64 count);
QDateTime AddMinutes(const QDateTime &dateTime, qint64 count);

// Appends a row whose cells are `cells` in column order and tags it with
// `tag`. Does not select it. Throws KelvoraException for a null list.
void AddRowTag(QTreeWidget *list, const QString &tag, const QStringList &cells);
// Appends an item showing `rowText` tagged with `tag`. Does not select it.
void AddRowTag(QComboBox *menu, const QString &tag, const QString &rowText);

// The tag of a row, as text ("" for a row without one).
QString RowTag(QTreeWidget *list, int row);
QString RowTag(QComboBox *menu, int row);

} // namespace SorvanApi
