/*
 * Tests MainMenuBar: the layout of its File and Edit menus, the static Quit that closes windows
 * one by one and ends the event loop, and the Edit items acting on the focused line edit. Window
 * counts close events and can refuse them. The Edit menu's aboutToShow and aboutToHide signals are
 * emitted by hand to refresh which items are enabled.
 */
#include "core/MainMenuBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

// One expected menu entry: its object name, shown text, shortcut text and whether it is a
// separator.
struct Item
{
    const char *name;
    const char *caption; // as shown: "&" marks the mnemonic
    const char *shortcut;
    bool separator;
};

// The count and order of entries must match exactly. Text and shortcut are compared only for
// non-separators, and an empty shortcut text stands for no shortcut.
void expectItems(const QMenu *menu, const QList<Item> &items)
{
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        SCOPED_TRACE(item.name);
        EXPECT_EQ(actions.at(i)->objectName(), item.name);
        EXPECT_EQ(actions.at(i)->isSeparator(), item.separator);
        EXPECT_TRUE(actions.at(i)->isVisible());
        if (!item.separator) {
            EXPECT_EQ(actions.at(i)->text(), item.caption);
            EXPECT_EQ(actions.at(i)->shortcut(), QKeySequence(QString::fromLatin1(item.shortcut)));
        }
    }
}

TEST(MainMenuBar, HoldsFileQuitAndTheStandardEditItems)
{
    MainMenuBar bar;
    const QList<QAction *> menus = bar.actions();
    ASSERT_EQ(menus.size(), 2);
    QMenu *file = menus.at(0)->menu();
    QMenu *edit = menus.at(1)->menu();
    ASSERT_TRUE(file && edit);
    EXPECT_EQ(file->objectName(), "FileMenu");
    EXPECT_EQ(file->title(), "&File");
    EXPECT_EQ(edit->objectName(), "EditMenu");
    EXPECT_EQ(edit->title(), "&Edit");

    expectItems(file, {{"FileQuit", "&Quit", "Ctrl+Q", false}});
    EXPECT_EQ(file->actions().first()->menuRole(), QAction::QuitRole);
    expectItems(edit, {{"EditUndo", "&Undo", "Ctrl+Z", false},
                       {"EditSeparator1", "", "", true},
                       {"EditCut", "Cu&t", "Ctrl+X", false},
                       {"EditCopy", "&Copy", "Ctrl+C", false},
                       {"EditPaste", "&Paste", "Ctrl+V", false},
                       {"EditClear", "&Delete", "", false},
                       {"EditSeparator2", "", "", true},
                       {"EditSelectAll", "Select &All", "Ctrl+A", false}});
}

class Window : public QWidget
{
public:
    bool refuse = false;
    int closeEvents = 0;

protected:
    // Every close attempt is counted, including refused ones, and refuse decides whether the event
    // is accepted.
    void closeEvent(QCloseEvent *event) override
    {
        ++closeEvents;
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

TEST(MainMenuBar, QuitClosesEveryWindowFirstAndStopsWhenOneRefuses)
{
    Window first, second;
    first.show();
    second.show();
    second.refuse = true;

    // Windows close one by one until one refuses; that one stays open and
    // the application goes on.
    MainMenuBar::Quit();
    EXPECT_EQ(second.closeEvents, 1);
    EXPECT_TRUE(second.isVisible());

    second.refuse = false;
    MainMenuBar::Quit();
    // At least one, not exactly one: the first window may have been asked during either call.
    EXPECT_GE(first.closeEvents, 1);
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
}

TEST(MainMenuBar, QuitEndsTheEventLoopOnceEveryWindowClosed)
{
    Window window;
    window.show();
    MainMenuBar bar;
    // The zero-delay timer fires only once exec has started, so Quit runs inside a live event
    // loop.
    QTimer::singleShot(0, [&bar] { bar.Item("FileQuit")->trigger(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // guard: Quit did nothing
    // A result of 0 means Quit ended the loop. The guard timer exits with 1 if it did not.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(window.closeEvents, 1);
}

TEST(MainMenuBar, EditItemsWorkOnTheFocusedTextFieldAndFollowWhatItCanDo)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    MainMenuBar bar(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // Focus follows activation of the window, so the test waits for it before the Edit items can
    // find the field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    QMenu *edit = bar.findChild<QMenu *>("EditMenu");
    const auto item = [&](const char *name) { return bar.Item(QString::fromLatin1(name)); };

    field->setText("hello world");
    field->deselect();
    // Emitting aboutToShow refreshes which items are enabled without opening the menu: with no
    // selection Copy is off and Select All is on.
    emit edit->aboutToShow();
    EXPECT_FALSE(item("EditCopy")->isEnabled());
    EXPECT_TRUE(item("EditSelectAll")->isEnabled());

    item("EditSelectAll")->trigger();
    EXPECT_EQ(field->selectedText(), "hello world");
    emit edit->aboutToShow();
    EXPECT_TRUE(item("EditCopy")->isEnabled());
    item("EditCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "hello world");

    field->setSelection(0, 6);
    item("EditClear")->trigger();
    // Selection 0 to 6 covers "hello ", so Delete leaves "world".
    EXPECT_EQ(field->text(), "world");

    field->setReadOnly(true);
    field->selectAll();
    // A read-only field with a selection turns Cut and Delete off while the menu is shown.
    emit edit->aboutToShow();
    EXPECT_FALSE(item("EditCut")->isEnabled());
    EXPECT_FALSE(item("EditClear")->isEnabled());
    // Once the menu closes its shortcuts work again, but still change no
    // read-only text.
    emit edit->aboutToHide();
    EXPECT_TRUE(item("EditClear")->isEnabled());
    item("EditClear")->trigger();
    item("EditCut")->trigger();
    EXPECT_EQ(field->text(), "world");
}

} // namespace
