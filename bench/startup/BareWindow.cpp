// The start-up benchmark's baseline: the least a Qt Widgets program does to
// show a window of the sign-in window's size. Built with the first-frame
// probe, which ends it once the window has drawn.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("BareWindow"));
    window.setWindowTitle(QStringLiteral("Kelvora"));
    window.setFixedSize(700, 400);
    window.show();
    return app.exec();
}
