#include "core/MainMenuBar.h"

#include "core/App.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

// What an Edit item can do on a widget: the focused line edit, text area
// (QTextEdit, also QTextBrowser, the HTML view) or plain text area.
struct EditTarget
{
    QLineEdit *line = nullptr;
    QTextEdit *text = nullptr;
    QPlainTextEdit *plain = nullptr;

    static EditTarget Focused()
    {
        EditTarget target;
        QWidget *focus = QApplication::focusWidget();
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
            focus = spin->findChild<QLineEdit *>();
        target.line = qobject_cast<QLineEdit *>(focus);
        target.text = qobject_cast<QTextEdit *>(focus);
        target.plain = qobject_cast<QPlainTextEdit *>(focus);
        return target;
    }

    bool ReadOnly() const
    {
        return (line && line->isReadOnly()) || (text && text->isReadOnly())
               || (plain && plain->isReadOnly());
    }
    bool HasSelection() const
    {
        if (line)
            return line->hasSelectedText();
        if (text)
            return text->textCursor().hasSelection();
        if (plain)
            return plain->textCursor().hasSelection();
        return false;
    }
    bool HasText() const
    {
        if (line)
            return !line->text().isEmpty();
        if (text)
            return !text->document()->isEmpty();
        if (plain)
            return !plain->document()->isEmpty();
        return false;
    }
    bool CanUndo() const
    {
        if (line)
            return line->isUndoAvailable();
        if (text)
            return text->document()->isUndoAvailable() && !text->isReadOnly();
        if (plain)
            return plain->document()->isUndoAvailable() && !plain->isReadOnly();
        return false;
    }
    bool Exists() const { return line || text || plain; }
};

} // namespace

MainMenuBar::MainMenuBar(QWidget *parent) : QMenuBar(parent)
{
    FileMenu();
    EditMenu();
}

void MainMenuBar::FileMenu()
{
    auto *menu = new QMenu(QStringLiteral("&File"), this);
    menu->setObjectName(QStringLiteral("FileMenu"));
    addMenu(menu);

    QAction *quit = AddItem(findChild<QMenu *>(QStringLiteral("FileMenu")), "FileQuit",
                            QStringLiteral("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, [] { Quit(); });
}

void MainMenuBar::EditMenu()
{
    auto *menu = new QMenu(QStringLiteral("&Edit"), this);
    menu->setObjectName(QStringLiteral("EditMenu"));
    addMenu(menu);

    QMenu *edit = findChild<QMenu *>(QStringLiteral("EditMenu"));
    AddItem(edit, "EditUndo", QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")));
    AddItem(edit, "EditSeparator1", QStringLiteral("-"), {});
    AddItem(edit, "EditCut", QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")));
    AddItem(edit, "EditCopy", QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")));
    AddItem(edit, "EditPaste", QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
    AddItem(edit, "EditClear", QStringLiteral("&Delete"), {});
    AddItem(edit, "EditSeparator2", QStringLiteral("-"), {});
    AddItem(edit, "EditSelectAll", QStringLiteral("Select &All"), QKeySequence(QStringLiteral("Ctrl+A")));

    // Automatic enabling: each time the menu opens, by what the focused
    // text widget can carry out.
    connect(edit, &QMenu::aboutToShow, this, &MainMenuBar::UpdateEditItems);
    // Closed, the items stay enabled so that their shortcuts always reach
    // the focused widget; RunEditItem checks what it can do there.
    connect(edit, &QMenu::aboutToHide, this, [edit] {
        for (QAction *action : edit->actions())
            action->setEnabled(true);
    });
}

QAction *MainMenuBar::AddItem(QMenu *menu, const char *name, const QString &caption,
                              const QKeySequence &shortcut)
{
    QAction *action = nullptr;
    if (caption == QStringLiteral("-")) {
        action = menu->addSeparator();
    } else {
        action = menu->addAction(caption);
        action->setShortcut(shortcut);
        // Text widgets handle their own standard keys; the menu shortcut
        // only fires where no widget claims the key.
        action->setShortcutContext(Qt::WindowShortcut);
        if (QByteArray(name).startsWith("Edit")) {
            const QString itemName = QString::fromLatin1(name);
            connect(action, &QAction::triggered, this, [this, itemName] { RunEditItem(itemName); });
        }
    }
    action->setObjectName(QString::fromLatin1(name));
    action->setVisible(true);
    return action;
}

void MainMenuBar::UpdateEditItems()
{
    const EditTarget target = EditTarget::Focused();
    const bool writable = target.Exists() && !target.ReadOnly();
    const bool canPaste = writable && !QApplication::clipboard()->text().isEmpty();
    const auto enable = [this](const char *name, bool on) {
        if (auto *action = findChild<QAction *>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    enable("EditUndo", writable && target.CanUndo());
    enable("EditCut", writable && target.HasSelection());
    enable("EditCopy", target.HasSelection());
    enable("EditPaste", canPaste);
    enable("EditClear", writable && target.HasSelection());
    enable("EditSelectAll", target.HasText());
}

void MainMenuBar::RunEditItem(const QString &name)
{
    const EditTarget target = EditTarget::Focused();
    if (!target.Exists())
        return;
    const auto apply = [&target](auto &&operation) {
        if (target.line)
            operation(target.line);
        if (target.text)
            operation(target.text);
        if (target.plain)
            operation(target.plain);
    };
    if (name == QStringLiteral("EditCopy"))
        apply([](auto *widget) { widget->copy(); });
    else if (name == QStringLiteral("EditSelectAll"))
        apply([](auto *widget) { widget->selectAll(); });
    else if (target.ReadOnly())
        return; // the remaining items change the text
    else if (name == QStringLiteral("EditUndo"))
        apply([](auto *widget) { widget->undo(); });
    else if (name == QStringLiteral("EditCut"))
        apply([](auto *widget) { widget->cut(); });
    else if (name == QStringLiteral("EditPaste"))
        apply([](auto *widget) { widget->paste(); });
    else if (name == QStringLiteral("EditClear")) {
        if (target.line)
            target.line->del();
        if (target.text)
            target.text->textCursor().removeSelectedText();
        if (target.plain)
            target.plain->textCursor().removeSelectedText();
    }
}

void MainMenuBar::Quit()
{
    // Every window gets its close event first, so that a designer window
    // can ask to save; a window that refuses to close stops the quit.
    App::Quit(0);
}
