#pragma once

#include <QMenuBar>

class QAction;
class QMenu;

// The application's menu bar: File > Quit and the standard Edit items.
// Menus and actions carry the object names FileMenu, FileQuit, EditMenu,
// EditUndo, EditSeparator1, EditCut, EditCopy, EditPaste, EditClear,
// EditSeparator2 and EditSelectAll. The Edit items act on the focused text
// field, text area or HTML view and are enabled only when it can carry them
// out; Quit closes every window first (each may ask to save or refuse) and
// quits only when all of them closed.
//
// Every bar holds the same actions: one set for the whole application, so a
// shortcut such as Ctrl+Q is one shortcut whichever window is active. Where
// the platform has no global menu bar, each top-level window shows its own
// bar (AttachTo).
class MainMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    explicit MainMenuBar(QWidget *parent = nullptr);

    // Gives a top-level window the application's menu bar. With a global
    // menu bar it takes no room. Otherwise it takes a strip across the
    // window's top: the window grows by the strip's height and the widgets
    // it already holds move down by it, so a window laid out at fixed
    // positions calls this once its widgets are placed. Returns the strip's
    // height (0 with a global menu bar); a window that lays itself out again
    // later keeps its widgets below it.
    static int AttachTo(QWidget *window);
    // The height of the strip the menu bar takes at the window's top (0 when
    // it has none).
    static int StripHeight(const QWidget *window);

    // The item (or menu action) of this bar with the object name.
    QAction *Item(const QString &name) const;

    // What the quit item does; also usable by anyone who wants the same.
    static void Quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FileMenu();
    void EditMenu();
    static QAction *SharedItem(const char *name, const QString &caption, const QKeySequence &shortcut);
    static void UpdateEditItems();
    static void RunEditItem(const QString &name);
};
