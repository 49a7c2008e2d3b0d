// Saves pictures of the sign-in window and of the project list, as a real X
// server (Xvfb) draws them, for a person to review. Nothing is compared.
//
//   window_screenshots OUTPUT_FOLDER

#include "core/App.h"
#include "core/Config.h"
#include "core/MessageDialog.h"
#include "tests/support/ScopedDataRoot.h"
#include "tests/support/ScopedRuntimeFolder.h"
#include "tests/support/TestDevService.h"
#include "windows/W_Connexion.h"
#include "windows/W_Project.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

// Waits until the window is mapped, then grabs it by its native id from its own screen and writes
// folder/name.png. It returns false, with a note on stderr, when the window never shows, the grab
// is empty or the file cannot be written, so main keeps going and reports the failure only at the
// end.
bool save(QWidget *window, const QString &folder, const QString &name)
{
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "%s was not exposed\n", qPrintable(name));
        return false;
    }
    QTest::qWait(200); // let the first paint reach the server
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("saved %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ScopedRuntimeFolder runtime;
    QApplication app(argc, argv);
    runtime.Restore();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        // 64 is the conventional exit code for a usage error (EX_USAGE in sysexits.h).
        return 64;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    TestDevService service;
    service.UseForConfig();
    ScopedDataRoot dataRoot;
    // Every message box answers Cancel at once, so no modal dialog can block the run; the
    // responder is cleared again before exit.
    MessageDialog::SetResponder([](const MessageDialog::Box &) { return MessageDialog::Button::Cancel; });
    if (!App::ConnexionLocalDB())
        return 1;

    // Each save result is and-ed in, so one failed picture still lets the others be taken, and the
    // exit code is 1 if any failed.
    bool ok = true;
    W_Connexion *signIn = W_Connexion::Show();
    ok &= save(signIn, folder, QStringLiteral("W_Connexion"));
    signIn->tf_email->setText(QStringLiteral("someone@example.com"));
    signIn->tf_password->setText(QStringLiteral("secret"));
    // No account exists for this address at this point, so the click leaves a message on the
    // sign-in window for the next picture.
    signIn->pb_connect->click();
    ok &= save(signIn, folder, QStringLiteral("W_Connexion-message"));

    // The service away: the message says so, in full, in the message area.
    const Config::Values reachable = Config::Current();
    Config::Values away = reachable;
    away.serviceUrl = TestDevService::ClosedPortUrl();
    // The service URL points at a closed port for one click only; the saved values are put back
    // before any account is created.
    Config::OverrideForTests(away);
    signIn->pb_connect->click();
    ok &= save(signIn, folder, QStringLiteral("W_Connexion-unreachable"));
    Config::OverrideForTests(reachable);

    // One account with four projects, some named with non-ASCII characters read as UTF-8, so the
    // project list has rows to draw.
    const qint64 user = service.CreateAccount(QStringLiteral("ann@example.com"), QStringLiteral("s3cret"));
    for (const char *name : {"Lobby", "Café menu board", "Meeting room 3 – schedule", "Weather wall"})
        service.AddProject(user, QString::fromUtf8(name));
    signIn->tf_email->setText(QStringLiteral("ann@example.com"));
    signIn->tf_password->setText(QStringLiteral("s3cret"));
    signIn->pb_connect->click();
    // Signing in with the created account should open the project list; without one the run ends
    // with 1.
    W_Project *projects = W_Project::Existing();
    if (!projects)
        return 1;
    ok &= save(projects, folder, QStringLiteral("W_Project"));

    projects->close();
    // The local database and the responder are released here, before the scoped helpers declared
    // above are destroyed.
    App::LocalDB.reset();
    MessageDialog::SetResponder(nullptr);
    return ok ? 0 : 1;
}
