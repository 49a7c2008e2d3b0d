#include "windows/DesignerDialog.h"

#include "windows/FixedLayout.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

DesignerDialog::DesignerDialog(const QString &title, int width, int height, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(title);
    setFixedSize(width, height);
    setModal(true);
}

QLabel *DesignerDialog::AddLabel(const char *name, const QString &text, int left, int top, int width,
                                 int height, bool multiLine)
{
    QLabel *label = FixedLayout::Label(this, name, text, QRect(left, top, width, height));
    label->setWordWrap(multiLine);
    label->setAlignment(multiLine ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit *DesignerDialog::AddField(const char *name, int left, int top, int width, int height, int pointSize)
{
    return FixedLayout::Place(FixedLayout::TextField(this), name, QRect(left, top, width, height), pointSize);
}

QPushButton *DesignerDialog::AddButton(const char *name, const QString &caption, int left, int top, int width,
                                       int height)
{
    auto *button = FixedLayout::Place(new QPushButton(caption, this), name, QRect(left, top, width, height));
    // Only the default button answers Return, whichever button has focus.
    button->setAutoDefault(false);
    return button;
}

void DesignerDialog::SetDefaultButton(QPushButton *button)
{
    button->setDefault(true);
}

void DesignerDialog::SetCancelButton(QPushButton *button)
{
    mCancelButton = button;
}

void DesignerDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (mCancelButton && mCancelButton->isEnabled())
            mCancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DesignerDialog::closeEvent(QCloseEvent *event)
{
    // The dialog asks for no close button, but a window manager may show one
    // all the same, or close windows on a key of its own: such a close acts
    // as the cancel button, the only way out besides the dialog's buttons.
    event->ignore();
    if (!isVisible())
        return;
    if (!mCancelButton)
        reject();
    else if (mCancelButton->isEnabled())
        mCancelButton->click();
}
