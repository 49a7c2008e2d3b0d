/*
 * Builds each window's menu bar from one set of actions owned by a hidden object under the
 * application, so a shortcut exists once however many bars are made. SharedItem creates an action
 * by object name on first request and returns that same action later; Edit actions are wired at
 * creation to RunEditItem, which finds the focused text widget through EditTarget and applies the
 * operation there. UpdateEditItems runs when the Edit menu opens and disables what the focused
 * widget cannot do, and closing the menu enables everything again. Where the bar is not native,
 * AttachTo makes room by shifting the window's children and growing it, and keeps the bar full
 * width through resize events.
 */
#include "core/MainMenuBar.h"

#include "core/App.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

// What an Edit item can do on a widget: the focused line edit, text area
// (QTextEdit, also QTextBrowser, the HTML view) or plain text area.
struct EditTarget
{
    // At most one of the three pointers is set, since these widget types do not derive from one
    // another; all stay null when nothing editable has focus.
    QLineEdit *line = nullptr;
    QTextEdit *text = nullptr;
    QPlainTextEdit *plain = nullptr;

    static EditTarget Focused()
    {
        EditTarget target;
        QWidget *focus = QApplication::focusWidget();
        // Editing in a spin box happens in its inner QLineEdit, so the items act on that child;
        // with no such child, focus becomes null and the target is empty.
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
        // A read-only text area can still report undo history, so here it counts as unable to
        // undo.
        if (text)
            return text->document()->isUndoAvailable() && !text->isReadOnly();
        if (plain)
            return plain->document()->isUndoAvailable() && !plain->isReadOnly();
        return false;
    }
    bool Exists() const { return line || text || plain; }
};

// The application's one set of menu actions, made on first use and kept
// until the application object goes.
QObject *sharedActionOwner()
{
    // QPointer turns null once the application object deletes its children, so a later call makes
    // a fresh owner instead of using a deleted one.
    static QPointer<QObject> owner;
    if (!owner) {
        owner = new QObject(QCoreApplication::instance());
        owner->setObjectName(QStringLiteral("MainMenuActions"));
    }
    return owner;
}

// Dynamic property on the window holding the strip height AttachTo reserved; StripHeight reads it
// back.
constexpr const char *StripProperty = "kelvoraMenuStrip";

} // namespace

MainMenuBar::MainMenuBar(QWidget *parent) : QMenuBar(parent)
{
    FileMenu();
    EditMenu();
}

QAction *MainMenuBar::SharedItem(const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QObject *owner = sharedActionOwner();
    const QString itemName = QString::fromLatin1(name);
    // A name already made returns that action unchanged, so the caption and shortcut of later
    // calls are ignored.
    if (auto *existing = owner->findChild<QAction *>(itemName, Qt::FindDirectChildrenOnly))
        return existing;
    auto *action = new QAction(caption, owner);
    action->setObjectName(itemName);
    action->setShortcut(shortcut);
    // Text widgets handle their own standard keys; the menu shortcut only
    // fires where no widget claims the key.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setVisible(true);
    // Only names starting with Edit are connected here, once, at creation; the quit action is
    // connected in FileMenu.
    if (itemName.startsWith(QLatin1String("Edit")))
        QObject::connect(action, &QAction::triggered, owner, [itemName] { RunEditItem(itemName); });
    return action;
}

void MainMenuBar::FileMenu()
{
    auto *menu = new QMenu(QStringLiteral("&File"), this);
    menu->setObjectName(QStringLiteral("FileMenu"));
    addMenu(menu);

    QAction *quit = SharedItem("FileQuit", QStringLiteral("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The role doubles as a marker: the first bar sets it and connects Quit, later bars skip this,
    // so one trigger runs Quit once.
    if (quit->menuRole() != QAction::QuitRole) {
        quit->setMenuRole(QAction::QuitRole);
        // Unlike the Edit items, the quit shortcut works while any window of the application is
        // active.
        quit->setShortcutContext(Qt::ApplicationShortcut);
        connect(quit, &QAction::triggered, quit, [] { Quit(); });
    }
    findChild<QMenu *>(QStringLiteral("FileMenu"))->addAction(quit);
}

void MainMenuBar::EditMenu()
{
    auto *menu = new QMenu(QStringLiteral("&Edit"), this);
    menu->setObjectName(QStringLiteral("EditMenu"));
    addMenu(menu);

    QMenu *edit = findChild<QMenu *>(QStringLiteral("EditMenu"));
    // Separators get object names so Item can find them like the other entries.
    const auto separator = [edit](const char *name) {
        QAction *line = edit->addSeparator();
        line->setObjectName(QString::fromLatin1(name));
        line->setVisible(true);
    };
    edit->addAction(SharedItem("EditUndo", QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z"))));
    separator("EditSeparator1");
    edit->addAction(SharedItem("EditCut", QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X"))));
    edit->addAction(SharedItem("EditCopy", QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C"))));
    edit->addAction(SharedItem("EditPaste", QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V"))));
    // Delete has no shortcut; it runs only from the menu.
    edit->addAction(SharedItem("EditClear", QStringLiteral("&Delete"), {}));
    separator("EditSeparator2");
    edit->addAction(SharedItem("EditSelectAll", QStringLiteral("Select &All"), QKeySequence(QStringLiteral("Ctrl+A"))));

    // Automatic enabling: each time the menu opens, by what the focused
    // text widget can carry out.
    connect(edit, &QMenu::aboutToShow, this, [] { UpdateEditItems(); });
    // Closed, the items stay enabled so that their shortcuts always reach
    // the focused widget; RunEditItem checks what it can do there.
    connect(edit, &QMenu::aboutToHide, this, [edit] {
        // Runs on every close, so the enabled states UpdateEditItems set last only while the menu
        // is open.
        for (QAction *action : edit->actions())
            action->setEnabled(true);
    });
}

QAction *MainMenuBar::Item(const QString &name) const
{
    // Searches one level: a top-level menu matches by its QMenu's name, otherwise that menu's own
    // entries are compared; entries of nested submenus are not reached.
    for (QAction *menuAction : actions()) {
        if (menuAction->menu() && menuAction->menu()->objectName() == name)
            return menuAction;
        if (!menuAction->menu())
            continue;
        for (QAction *item : menuAction->menu()->actions())
            if (item->objectName() == name)
                return item;
    }
    return nullptr;
}

int MainMenuBar::AttachTo(QWidget *window)
{
    // The bar is parented to the window, so it is among the children found below and is excluded
    // there.
    auto *bar = new MainMenuBar(window);
    bar->setObjectName(QStringLiteral("MainMenuBar"));
    // With a native bar nothing moves and the property records a zero strip.
    if (bar->isNativeMenuBar()) {
        window->setProperty(StripProperty, 0);
        return 0;
    }
    // Example: a 24-pixel strip moves a child at y = 10 to y = 34 and makes a 400-pixel-tall
    // window 424 tall.
    const int strip = bar->sizeHint().height();
    // Only direct children are shifted, their own children moving with them; child windows keep
    // their positions.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != bar && !child->isWindow())
            child->move(child->x(), child->y() + strip);
    }
    const QSize size = window->size();
    // Equal minimum and maximum sizes mean a fixed-size window, which resize alone could not grow,
    // so the fixed size is set again.
    if (window->minimumSize() == window->maximumSize())
        window->setFixedSize(size.width(), size.height() + strip);
    else
        window->resize(size.width(), size.height() + strip);
    bar->setGeometry(0, 0, window->width(), strip);
    window->setProperty(StripProperty, strip);
    // Lets the bar follow the window's width on every later resize.
    window->installEventFilter(bar);
    bar->raise();
    return strip;
}

int MainMenuBar::StripHeight(const QWidget *window)
{
    // A window never given a strip has no such property, and converting the empty variant gives 0,
    // as does a null window.
    return window ? window->property(StripProperty).toInt() : 0;
}

bool MainMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // The bar spans the window it was attached to.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(0, 0, parentWidget()->width(), StripHeight(parentWidget()));
    // The event is passed on, so the window still handles its own resize.
    return QMenuBar::eventFilter(watched, event);
}

void MainMenuBar::UpdateEditItems()
{
    const EditTarget target = EditTarget::Focused();
    // With no focused text widget every item ends up disabled, as each check below falls through
    // to false.
    const bool writable = target.Exists() && !target.ReadOnly();
    // Paste needs non-empty plain text on the clipboard; other clipboard content leaves it
    // disabled.
    const bool canPaste = writable && !QApplication::clipboard()->text().isEmpty();
    const auto enable = [](const char *name, bool on) {
        // Searches recursively under the owner by name; an action not yet made is skipped.
        if (auto *action = sharedActionOwner()->findChild<QAction *>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    enable("EditUndo", writable && target.CanUndo());
    enable("EditCut", writable && target.HasSelection());
    // Copy and Select All do not need a writable widget, since they leave the text unchanged.
    enable("EditCopy", target.HasSelection());
    enable("EditPaste", canPaste);
    enable("EditClear", writable && target.HasSelection());
    enable("EditSelectAll", target.HasText());
}

void MainMenuBar::RunEditItem(const QString &name)
{
    // The widget is looked up again when the item fires, since a shortcut can trigger it without
    // the menu ever opening.
    const EditTarget target = EditTarget::Focused();
    if (!target.Exists())
        return;
    // The generic lambda is instantiated per widget type, so each type needs the named method; one
    // branch runs because at most one pointer is set.
    const auto apply = [&target](auto &&operation) {
        if (target.line)
            operation(target.line);
        if (target.text)
            operation(target.text);
        if (target.plain)
            operation(target.plain);
    };
    // Copy and Select All are matched before the read-only check so they also run in read-only
    // widgets.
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
        // QLineEdit::del removes the selection, or the character after the cursor when nothing is
        // selected; the text areas remove only a selection.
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
