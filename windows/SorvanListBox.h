#pragma once

#include <QString>
#include <QTreeWidget>

#include <functional>

// The list box of the project list and of the designer's control and screen
// lists. Every row carries a hidden text tag; a press on a row records the
// row (RowClick) and its tag (RowTag) before any window handler runs, so a
// later double-click or button handler knows the row last clicked.
class SorvanListBox : public QTreeWidget
{
    Q_OBJECT

public:
    // The window's cell-click handler: row, column, and the click's position
    // within the cell; true marks the click as handled (the list box then
    // does not select the row).
    using CellClickHandler = std::function<bool(qint64 row, qint64 column, qint64 x, qint64 y)>;

    explicit SorvanListBox(QWidget *parent = nullptr);

    qint64 RowClick() const { return mRowClick; }
    void SetRowClick(qint64 row) { mRowClick = row; }
    QString RowTag() const { return mRowTag; }
    void SetRowTag(const QString &tag) { mRowTag = tag; }

    // The tag of a row, empty for a row without one or outside the list.
    QString RowTagAt(int row) const;
    // The index of the selected row, -1 when none is selected.
    int SelectedRow() const;

    void SetCellClickHandler(CellClickHandler handler) { mCellClick = std::move(handler); }

signals:
    // A double-click with the left button anywhere in the list: on a row
    // (its index) or on the empty area below the rows (-1).
    void DoubleClick(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    qint64 mRowClick = -1;
    QString mRowTag;
    CellClickHandler mCellClick;
};
