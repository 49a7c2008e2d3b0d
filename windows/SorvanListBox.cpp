/*
 * Sets up a flat list of single-column, single-selection rows with no header, editing or drag and
 * drop. A left press on a row records the row and its tag, then offers the click to the cell
 * handler. A left double-click emits the row, or -1 when it lands off every row.
 */
#include "windows/SorvanListBox.h"

#include "core/SorvanApi.h"

#include <QHeaderView>
#include <QMouseEvent>

SorvanListBox::SorvanListBox(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString SorvanListBox::RowTagAt(int row) const
{
    const QTreeWidgetItem *rowItem = topLevelItem(row);
    return rowItem ? rowItem->data(0, SorvanApi::RowTagRole).toString() : QString();
}

int SorvanListBox::SelectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

void SorvanListBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // An index under a top-level item counts as that item's row.
        const int row = index.parent().isValid() ? index.parent().row() : index.row();
        mRowClick = row;
        mRowTag = RowTagAt(row);
        const QRect cell = visualRect(index);
        // x and y are measured from the cell's top-left corner, so a press 5 pixels right of a
        // cell starting at 20 gives x = 5. When the handler returns true, the base handler is
        // skipped and the selection stays as it was.
        if (mCellClick && mCellClick(row, index.column(), pos.x() - cell.left(), pos.y() - cell.top())) {
            event->accept();
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void SorvanListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    emit DoubleClick(index.isValid() ? (index.parent().isValid() ? index.parent().row() : index.row()) : -1);
}
