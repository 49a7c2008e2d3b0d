#pragma once

#include <QPointer>

// A window of which at most one exists: showing it brings up the open one or
// creates a new one, which is deleted when it closes. T makes SingleWindow<T>
// a friend when its constructor is private.
template <typename T>
class SingleWindow
{
public:
    static T *Show()
    {
        if (!instance()) {
            instance() = new T;
            instance()->setAttribute(Qt::WA_DeleteOnClose);
        }
        T *window = instance();
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }

    // The open window, or nullptr.
    static T *Existing() { return instance(); }

private:
    static QPointer<T> &instance()
    {
        static QPointer<T> window;
        return window;
    }
};
