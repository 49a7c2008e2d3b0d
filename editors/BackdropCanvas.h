#pragma once

#include <QImage>
#include <QWidget>

// A canvas that draws nothing itself and shows its backdrop picture from
// its top-left corner, unscaled.
class BackdropCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit BackdropCanvas(QWidget *parent = nullptr);

    // A null picture shows no backdrop.
    void SetBackdrop(const QImage &picture);
    const QImage &Backdrop() const { return mBackdrop; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mBackdrop;
};
