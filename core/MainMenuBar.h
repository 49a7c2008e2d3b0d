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
class MainMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    explicit MainMenuBar(QWidget *parent = nullptr);

    // What the quit item does; also usable by anyone who wants the same.
    static void Quit();

private:
    void FileMenu();
    void EditMenu();
    QAction *AddItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut);
    void UpdateEditItems();
    void RunEditItem(const QString &name);
};
