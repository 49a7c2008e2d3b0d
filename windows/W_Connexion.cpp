/*
 * Builds the fixed-size, application-modal sign-in window and handles its four buttons, each
 * inside App::Guard. Connect checks both fields locally, then asks App whether the account exists,
 * then signs in; on success it opens the project list and closes itself. Create and reset ask the
 * service and report the outcome in the message label. They tell a service that was not reached
 * apart from a refusal by the unreachable flag or by LastUnanswered. The static Show and Existing
 * forward to SingleWindow, which is the only class allowed to construct the window.
 */
#include "windows/W_Connexion.h"

#include "core/App.h"
#include "core/MainMenuBar.h"
#include "core/RemoteApi.h"
#include "core/SorvanApi.h"
#include "windows/FixedLayout.h"
#include "windows/SingleWindow.h"
#include "windows/WC_Logo.h"
#include "windows/W_Project.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>


namespace {
// Shared by CheckEmail and by the connect and reset handlers, so every path reports an empty or
// invalid e-mail with the same wording.
const QString EmailEmpty = QStringLiteral("Email can't be empty");
const QString EmailInvalid = QStringLiteral("Email is not valid");
// A request that got no reply says nothing about the account: the service
// was not reached, and the user can only try again.
const QString ServiceUnreachable =
    QStringLiteral("The Kelvora service cannot be reached. Check your connection and try again later.");
} // namespace

W_Connexion *W_Connexion::Show()
{
    return SingleWindow<W_Connexion>::Show();
}

W_Connexion *W_Connexion::Existing()
{
    return SingleWindow<W_Connexion>::Existing();
}

W_Connexion::W_Connexion(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("W_Connexion"));
    setWindowTitle(QStringLiteral("Kelvora"));
    setWindowModality(Qt::ApplicationModal);
    // The size is fixed because every child below is placed at absolute coordinates inside these
    // 700 by 400 pixels.
    setFixedSize(700, 400);

    // The logo panel fills the left 230 pixels; the frame starts at x 230 and the fields at x 243.
    WCC_Logo = FixedLayout::Place(new WC_Logo(this), "WCC_Logo", QRect(0, 0, 230, 400));

    // The bordered frame on which the fields lie; never filled.
    Listbox1 = FixedLayout::Place(new QTreeWidget(this), "Listbox1", QRect(230, 0, 471, 359));
    Listbox1->setHeaderHidden(true);
    Listbox1->setColumnCount(1);
    Listbox1->setFocusPolicy(Qt::NoFocus);
    Listbox1->setSelectionMode(QAbstractItemView::NoSelection);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    l_titre = FixedLayout::Label(this, "l_titre", QStringLiteral("Create your account or connect to your account :"),
                    QRect(243, 20, 438, 20));
    l_email = FixedLayout::Label(this, "l_email", QStringLiteral("Email :"), QRect(243, 52, 438, 20));
    tf_email = FixedLayout::Place(FixedLayout::TextField(this), "tf_email", QRect(243, 84, 438, 24), 14);
    l_password = FixedLayout::Label(this, "l_password", QStringLiteral("Password :"), QRect(243, 118, 438, 20));
    tf_password = FixedLayout::Place(FixedLayout::TextField(this), "tf_password", QRect(243, 150, 438, 24), 14);
    tf_password->setEchoMode(QLineEdit::Password);
    pb_create = FixedLayout::Place(new QPushButton(QStringLiteral("Create my account"), this), "pb_create",
                      QRect(243, 184, 167, 22), 16);
    pb_connect = FixedLayout::Place(new QPushButton(QStringLiteral("Connect"), this), "pb_connect", QRect(538, 184, 143, 22), 16);
    l_message = FixedLayout::Label(this, "l_message", QString(), QRect(243, 231, 438, 66), 14);
    l_message->setWordWrap(true);
    l_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pb_reset = FixedLayout::Place(new QPushButton(QStringLiteral("Reset password"), this), "pb_reset", QRect(243, 309, 167, 22), 16);
    pb_exit = FixedLayout::Place(new QPushButton(QStringLiteral("Exit"), this), "pb_exit", QRect(551, 365, 143, 22), 16);

    // None of the buttons is made default or auto-default, so each one acts only when it is
    // activated itself.
    for (QPushButton *button : {pb_create, pb_connect, pb_reset, pb_exit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(tf_email, tf_password);
    setTabOrder(tf_password, pb_connect);
    setTabOrder(pb_connect, pb_create);
    setTabOrder(pb_create, pb_reset);
    setTabOrder(pb_reset, pb_exit);

    // Each click runs its handler inside App::Guard rather than calling it directly.
    connect(pb_connect, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_connect_Action(); }); });
    connect(pb_create, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_create_Action(); }); });
    connect(pb_reset, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_reset_Action(); }); });
    connect(pb_exit, &QPushButton::clicked, this, [this] { App::Guard([this] { pb_exit_Action(); }); });

    // File > Quit and the Edit items, in the window where the platform has
    // no global menu bar.
    MainMenuBar::AttachTo(this);
}

void W_Connexion::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show that the application asks for clears the message; a spontaneous show sent by the
    // window system leaves it as it is.
    if (!event->spontaneous())
        Event_Open();
}

void W_Connexion::Event_Open()
{
    l_message->clear();
}

// Reports the first problem found: an empty e-mail is reported before a malformed one.
QString W_Connexion::CheckEmail() const
{
    const QString email = tf_email->text();
    if (email.isEmpty())
        return EmailEmpty;
    if (!SorvanApi::IsEmail(email))
        return EmailInvalid;
    return QString();
}

void W_Connexion::pb_connect_Action()
{
    l_message->clear();
    const QString email = tf_email->text();
    const QString password = tf_password->text();
    // Both fields are checked for emptiness before the e-mail's form. For example, a malformed
    // e-mail with an empty password reports the password, and the e-mail is reported only once a
    // password is typed.
    if (email.isEmpty()) {
        l_message->setText(EmailEmpty);
        return;
    }
    if (password.isEmpty()) {
        l_message->setText(QStringLiteral("Password can't be empty"));
        return;
    }
    if (const QString problem = CheckEmail(); !problem.isEmpty()) {
        l_message->setText(problem);
        return;
    }
    // Starts false for each press; a true value after the call selects ServiceUnreachable instead
    // of the account message.
    bool unreachable = false;
    if (!App::ExistUser(email, &unreachable)) {
        l_message->setText(unreachable ? ServiceUnreachable
                                       : QStringLiteral("No account associated with the email address. please "
                                                        "create a new account"));
        return;
    }
    if (!App::ConnectUser(email, password, &unreachable)) {
        l_message->setText(unreachable ? ServiceUnreachable : QStringLiteral("Email/password invalid"));
        return;
    }
    // Open the project list before closing, so the application never runs
    // without a window in between.
    W_Project::Show();
    close();
}

void W_Connexion::pb_create_Action()
{
    l_message->clear();
    const QString email = tf_email->text();
    // Only the e-mail is checked; the password field is not read, and the reply text says the
    // password is sent by e-mail.
    if (const QString problem = CheckEmail(); !problem.isEmpty()) {
        l_message->setText(problem);
        return;
    }
    bool unreachable = false;
    if (App::ExistUser(email, &unreachable)) {
        l_message->setText(QStringLiteral("Account already exists with this email address"));
        return;
    }
    // CreateUser is called only when the existence check was answered. An unanswered check falls
    // through to the last line and reads as ServiceUnreachable. A failed CreateUser lands there as
    // well, and the flag then chooses between the two texts.
    if (!unreachable && App::CreateUser(email, &unreachable)) {
        l_message->setText(QStringLiteral("Email was send to ") + email + QStringLiteral(" with your password"));
        return;
    }
    l_message->setText(unreachable ? ServiceUnreachable : QStringLiteral("Error"));
}

void W_Connexion::pb_reset_Action()
{
    l_message->clear();
    const QString email = tf_email->text();
    // Only emptiness is checked here; unlike connect and create, a malformed e-mail is still sent
    // to the service.
    if (email.isEmpty()) {
        l_message->setText(EmailEmpty);
        return;
    }
    RemoteApi api;
    RemoteApi::Fields fields;
    fields.insert(QStringLiteral("email"), email);
    fields.insert(QStringLiteral("mode"), QStringLiteral("password"));
    // On failure, api.LastUnanswered separates a request that got no reply from one the service
    // refused.
    const JSONApi reply = api.Get(QStringLiteral("SetProfil"), fields);
    if (reply.IsSuccess())
        l_message->setText(QStringLiteral("Email was send to ") + email + QStringLiteral(" with your new password"));
    else
        l_message->setText(api.LastUnanswered() ? ServiceUnreachable : QStringLiteral("Error"));
}

void W_Connexion::pb_exit_Action()
{
    // Quits the whole application with status 0 instead of closing only this window.
    App::Quit(0);
}
