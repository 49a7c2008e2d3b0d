#pragma once

#include <QProxyStyle>

// The application's style, unchanged but for when two icons are made.
//
// Every menu bar and tool bar makes the icon of its overflow button when
// the bar is made. Qt reads that icon from an image file, and reading any
// image file first loads every image-format plugin (JPEG, GIF, ICO and the
// libraries behind them). The button only shows when a bar overflows, so
// this style hands out those two icons as promises, read on their first
// use; every other call goes to the style the application would have had.
class DeferredIconStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Wraps a new instance of the style named (the application's style).
    explicit DeferredIconStyle(const QString &styleName);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
