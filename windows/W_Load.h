#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;
class W_IDE;

// The loading sheet of a designer window. It opens window-modal over its
// designer window, and one second later its one-shot timer runs the window's
// Init and closes the sheet again. The designer model writes the sheet's
// status label and progress bar while it loads.
class W_Load : public QDialog
{
    Q_OBJECT

public:
    explicit W_Load(W_IDE *source);

    // The designer window the sheet serves; its Init is run by the timer.
    W_IDE *mysource = nullptr;

    QLabel *l_action = nullptr;
    QProgressBar *pb_action = nullptr;
    QTimer *t_work = nullptr;

    // Delay between the sheet opening and Init (1000 ms). Tests shorten it
    // for the windows they open.
    static int InitDelayMs();
    static void SetInitDelayForTests(int milliseconds);

private slots:
    void t_work_Action();

protected:
    void Event_Activate();
    void Event_Open();

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void reject() override;

private:
    bool mOpened = false;
    bool mWorkDone = false;
};
