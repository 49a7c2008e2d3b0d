#include "core/App.h"
#include "update/engine/UpdateHooks.h"
#include "update/window/RuvoUpdateWindow.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <QTimer>

int main(int argc, char **argv)
{
    App app(argc, argv);
    App::SetFirstWindows({[] { W_Connexion::Show(); }, [] { W_Project::Show(); }});
    Ruvo::RegisterUpdateHooks();
    RuvoUpdateWindow::Register();
    // Start-up runs inside the event loop, so that a quit from it ends the
    // loop with its exit code.
    QTimer::singleShot(0, &app, [] { App::Event_Open(); });
    return app.exec();
}
