#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

// Finds a widget of a window by its object name for GUI tests; a missing
// widget fails the test where it is looked up.
class WidgetLookup
{
public:
    template <typename T>
    static T *Find(const QWidget *window, const char *name)
    {
        T *widget = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }
};
