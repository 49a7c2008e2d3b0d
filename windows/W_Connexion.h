#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class WC_Logo;
template <typename T>
class SingleWindow;

// The sign-in window: sign in with e-mail and password, create an account,
// ask for a new password, or quit. Refused entries and request results go to
// the message label. There is one sign-in window at a time.
class W_Connexion : public QWidget
{
    Q_OBJECT

public:
    // Brings up the open sign-in window, or opens a new one with empty fields.
    static W_Connexion *Show();
    // The open sign-in window, or nullptr.
    static W_Connexion *Existing();

    WC_Logo *WCC_Logo = nullptr;
    QTreeWidget *Listbox1 = nullptr;
    QLabel *l_titre = nullptr;
    QLabel *l_email = nullptr;
    QLineEdit *tf_email = nullptr;
    QLabel *l_password = nullptr;
    QLineEdit *tf_password = nullptr;
    QPushButton *pb_create = nullptr;
    QPushButton *pb_connect = nullptr;
    QLabel *l_message = nullptr;
    QPushButton *pb_reset = nullptr;
    QPushButton *pb_exit = nullptr;

    void Event_Open();
    void pb_connect_Action();
    void pb_create_Action();
    void pb_reset_Action();
    void pb_exit_Action();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class SingleWindow<W_Connexion>;
    explicit W_Connexion(QWidget *parent = nullptr);
    // The e-mail problem to report, or an empty text when it may be sent.
    QString CheckEmail() const;
};
