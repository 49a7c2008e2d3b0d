#include "windows/DesignerDialog.h"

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
    auto *label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    // Texts shown here are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(multiLine);
    label->setAlignment(multiLine ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(left, top, width, height);
    return label;
}

QLineEdit *DesignerDialog::AddField(const char *name, int left, int top, int width, int height, int pixelSize)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    if (pixelSize > 0) {
        QFont font = field->font();
        font.setPixelSize(pixelSize);
        field->setFont(font);
    }
    field->setGeometry(left, top, width, height);
    return field;
}

QPushButton *DesignerDialog::AddButton(const char *name, const QString &caption, int left, int top, int width,
                                       int height)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    // Only the default button answers Return, whichever button has focus.
    button->setAutoDefault(false);
    button->setGeometry(left, top, width, height);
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
    // No close box: the dialog's own buttons are the only way out.
    event->ignore();
}
