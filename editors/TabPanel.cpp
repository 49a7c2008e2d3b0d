/*
 * Remembers each placed widget's geometry in window coordinates. On placement, resize and show it
 * moves every widget back by the page's top-left corner in the window, so a widget keeps its
 * window position whatever the height of the tab bar.
 */
#include "editors/TabPanel.h"

TabPanel::TabPanel(const QStringList &titles, QWidget *parent) : QTabWidget(parent)
{
    for (const QString &title : titles)
        addTab(new QWidget, title);
    setCurrentIndex(0);
}

void TabPanel::PlaceWidget(QWidget *widget, int page, const QRect &geometry)
{
    widget->setParent(this->widget(page));
    widget->setGeometry(geometry);
    mPlacements.append({widget, geometry});
    Arrange();
}

void TabPanel::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    Arrange();
}

void TabPanel::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    Arrange();
}

void TabPanel::Arrange()
{
    // Where the pages' top-left corner lies in the window; the pages share
    // one place.
    const QPoint origin = pos() + currentWidget()->mapTo(this, QPoint(0, 0));
    for (const Placement &placement : std::as_const(mPlacements))
        if (placement.widget)
            placement.widget->setGeometry(placement.geometry.translated(-origin));
}
