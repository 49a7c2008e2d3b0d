#pragma once

#include <QWidget>

class QToolButton;

// A pair of small arrows, up above down, that report presses. Takes no
// keyboard focus.
class UpDownArrows : public QWidget
{
    Q_OBJECT

public:
    explicit UpDownArrows(QWidget *parent = nullptr);

    QToolButton *UpButton() const { return mUp; }
    QToolButton *DownButton() const { return mDown; }

signals:
    void Up();
    void Down();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *mUp;
    QToolButton *mDown;
};
