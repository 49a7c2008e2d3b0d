#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTabWidget>

// A tab panel whose pages hold widgets laid out in the coordinates of the
// window that holds the panel: each placed widget keeps its window position
// whatever the height of the tab bar, and shows only while its page is the
// current one. The first page is current.
class TabPanel : public QTabWidget
{
    Q_OBJECT

public:
    TabPanel(const QStringList &titles, QWidget *parent);

    // Puts the widget on the page at `geometry`, given in the coordinates of
    // the panel's parent window.
    template <typename T>
    T *Place(T *widget, int page, const QRect &geometry)
    {
        PlaceWidget(widget, page, geometry);
        return widget;
    }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void PlaceWidget(QWidget *widget, int page, const QRect &geometry);
    void Arrange();

    struct Placement
    {
        QPointer<QWidget> widget;
        QRect geometry;
    };
    QList<Placement> mPlacements;
};
