// Linked into the start-up benchmark's programs only (never into the
// application): once the first top-level window has drawn its first frame,
// prints "frame <object name of that window>" and ends the process at once,
// so that what runs after the first frame costs the benchmark nothing.
//
// The filter sees every event of the program; it acts on the first paint of
// a window and lets the frame finish (the paint of the children and the
// flush to the screen run in the same call) before it reports.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstFrame : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || mSeen)
            return false;
        const auto *widget = qobject_cast<const QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return false;
        mSeen = true;
        const QByteArray name = widget->objectName().toUtf8();
        QTimer::singleShot(0, this, [name] {
            std::printf("frame %s\n", name.isEmpty() ? "(unnamed)" : name.constData());
            std::fflush(stdout);
            std::_Exit(0);
        });
        return false;
    }

private:
    bool mSeen = false;
};

void installFirstFrameProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrame);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)
