#include "core/App.h"
#include "core/RemoteApi.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestDevService.h"
#include "tests/support/TestZip.h"
#include "tools/dev-service/DevUpdateFeed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QStringList lines;
};

// Starts the probe; runner, when given, is the program (and its arguments)
// that runs it, such as setpriv.
void startProbe(QProcess &probe, const QString &serviceUrl, const QString &caFile, const QString &dataRoot,
                const QStringList &extra = {}, const QString &temporaryFolder = {}, const QStringList &runner = {})
{
    if (!temporaryFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
        probe.setProcessEnvironment(environment);
    }
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList command = runner + QStringList{QStringLiteral(KELVORA_STARTUP_PROBE), serviceUrl, caFile, dataRoot} + extra;
    probe.start(command.first(), command.mid(1));
}

// Runs the probe to its end, by default with a temporary folder of its own
// (start-up removes what it finds there).
ProbeRun runProbe(const QString &serviceUrl, const QString &caFile, const QString &dataRoot,
                  const QStringList &extra = {}, const QString &temporaryFolder = {}, const QStringList &runner = {})
{
    QProcess probe;
    const QTemporaryDir ownFolder;
    startProbe(probe, serviceUrl, caFile, dataRoot, extra, temporaryFolder.isEmpty() ? ownFolder.path() : temporaryFolder,
               runner);
    EXPECT_TRUE(probe.waitForFinished(60000)) << "the probe did not end";
    ProbeRun run;
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// What runs the probe as another user (root ignores permissions).
const QStringList AsOtherUser{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// Who the probe runs as: this user, and as root another user as well.
QList<QStringList> runnersHere()
{
    QList<QStringList> runners{{}};
    if (::geteuid() == 0)
        runners.append(AsOtherUser);
    return runners;
}

// Everything below folder, as sorted relative paths, but Qt's own runtime
// folder (which may be made there).
QStringList itemsBelow(const QString &folder)
{
    QStringList found;
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext())
        found.append(QDir(folder).relativeFilePath(items.next()));
    found.removeIf([](const QString &item) { return item.startsWith("runtime-"); });
    found.sort();
    return found;
}

// Makes the folder (and those above it) with the mode given.
bool makeFolder(const QString &path, mode_t mode = 0755)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A copy of the service's CA in folder, where another user may read it.
QString caAnyoneMayRead(const TestDevService &service, const QString &folder)
{
    const QString ca = QDir(folder).filePath("ca.pem");
    EXPECT_TRUE(makeFolder(folder) && QFile::copy(service.CaFile(), ca));
    QFile::setPermissions(ca, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    return ca;
}

// Publishes version 1.1.0: a zip (made in folder) of the new application
// with a realistic 512 KiB payload.
bool publishRelease(const TestDevService &service, const DevUpdateFeed &feed, const QString &folder)
{
    const QString archive = QDir(folder).filePath(QStringLiteral("Kelvora-1.1.0.zip"));
    TestZip zip;
    zip.AddFolder(QStringLiteral("Kelvora"));
    zip.AddFile(QStringLiteral("Kelvora/kelvora"), "#!/bin/sh\nexit 0\n", true);
    zip.AddFile(QStringLiteral("Kelvora/resources.bin"), QByteArray(512 * 1024, 'k'));
    if (!zip.Write(archive))
        return false;
    DevUpdateFeed::Release release;
    release.version = QStringLiteral("1.1.0");
    release.archive = archive;
    release.baseUrl = service.BaseUrl();
    return feed.Publish(release);
}

class StartUpProcess : public ::testing::Test
{
protected:
    StartUpProcess()
    {
        // Make sure the service listens before anything (its stop waits for it).
        service.UseForConfig();
        RemoteApi().GetPIng();
    }

    TestDevService service;
    QTemporaryDir dataRoot;
};

TEST_F(StartUpProcess, FirstStartOpensTheSignInWindowAndQuitsCleanly)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
}

TEST_F(StartUpProcess, TheSignInWindowIsDrawnWithoutWorkItDoesNotNeed)
{
    // Image-format plugins (and the JPEG library behind one) load when the
    // first image file is read; nothing in the first window shows one.
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("libraries")});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.lines.contains(QStringLiteral("window: W_Connexion")));
    const QStringList loaded = run.lines.filter(QRegularExpression(QStringLiteral("^loaded: ")));
    EXPECT_FALSE(loaded.filter(QStringLiteral("libQt6Widgets")).isEmpty()) << "the probe lists no libraries";
    EXPECT_EQ(loaded.filter(QStringLiteral("/imageformats/")), QStringList());
}

TEST_F(StartUpProcess, FailuresShowTheirBoxAndExitNonZero)
{
    // The local database cannot be made: its folder's place is a file.
    QTemporaryDir blocked;
    QFile blocker(QDir(blocked.path()).filePath(QStringLiteral("Kelvora")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), blocked.path());
    EXPECT_EQ(run.exitCode, App::ExitLocalDbError);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("box: Kelvora|Local DB error")});

    run = runProbe(TestDevService::ClosedPortUrl(), service.CaFile(), dataRoot.path());
    EXPECT_EQ(run.exitCode, App::ExitServiceError);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("box: Kelvora|Database connection Error")});
}

TEST_F(StartUpProcess, AnErrorEscapingAHandlerIsReportedAndTheApplicationGoesOn)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("throw")});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 3);
    EXPECT_EQ(run.lines[1], QStringLiteral("box: Kelvora|Unexpected error: handler failed"));
    EXPECT_EQ(run.lines[2], QStringLiteral("quitting"));
}

TEST_F(StartUpProcess, RegistersTheVersionTextOfItsVersionNumbers)
{
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), {QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("version: 1.0.2d0")});
}

TEST_F(StartUpProcess, TheUpdateCheckAgainstTheDevelopmentService)
{
    const DevUpdateFeed feed(service.DataFolder());
    const QString key = feed.PublicKeyHex();
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    const QStringList update{QStringLiteral("update"), feedUrl, key};

    // Nothing published: the feed is missing, and nobody is told.
    ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
    // The checker went and left its preferences file.
    EXPECT_TRUE(QFile::exists(QDir(dataRoot.path()).filePath(QStringLiteral("Kelvora/Ruvo_Preferences"))));

    // A published release (a realistic 512 KiB archive) is offered.
    QTemporaryDir work;
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Kelvora-1.1.0.zip"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(512 * 1024, 'k'));
    file.close();
    DevUpdateFeed::Release release;
    release.version = QStringLiteral("1.1.0");
    release.archive = archive;
    release.baseUrl = service.BaseUrl();
    ASSERT_TRUE(feed.Publish(release));
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("update offered: 1.1.0"),
                                      QStringLiteral("quitting")}));

    // A build that trusts another key says so and offers nothing.
    const QStringList otherKey{QStringLiteral("update"), feedUrl, DevUpdateFeed(work.path()).PublicKeyHex()};
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), otherKey);
    EXPECT_EQ(run.lines,
              (QStringList{QStringLiteral("window: W_Connexion"),
                           QStringLiteral("box: An error has occurred. Would you like to try again now or later?"),
                           QStringLiteral("quitting")}));

    ASSERT_TRUE(feed.Unpublish());
    run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(), update);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
}

TEST_F(StartUpProcess, AtFirstStartTheOfferTakesInputOverTheSignInWindow)
{
    // A published release, offered while nobody is signed in.
    const DevUpdateFeed feed(service.DataFolder());
    QTemporaryDir work;
    ASSERT_TRUE(publishRelease(service, feed, work.path()));

    // Clicks go through the window system, where a blocked window gets none:
    // "Install Update" downloads and unpacks, the cancel button closes the
    // offer, and then the sign-in window answers "Connect".
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    QTemporaryDir temporary;
    const ProbeRun run = runProbe(service.BaseUrl(), service.CaFile(), dataRoot.path(),
                                  {QStringLiteral("offer"), feedUrl, feed.PublicKeyHex()}, temporary.path());
    ASSERT_TRUE(feed.Unpublish());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines.join(QLatin1Char('\n')).toStdString(),
              "window: W_Connexion\n"
              "offer: You have version 1.0.2d0. Would you like to install version 1.1.0?\n"
              "install: Ready to install\n"
              "offer: closed\n"
              "sign-in: Email can't be empty\n"
              "quitting");
    // The working files were still being removed as the application quit;
    // it ended once they were gone (Qt's own runtime folder may stay).
    EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral("*ruvo*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// What earlier runs left, cut short by a crash or a kill, goes at start-up,
// on a worker: the user's ".ruvo-removing-XXXXXX" folders and the user's
// working folders ("ruvo-XXXXXX", six letters or digits as the application
// names them) that no running application holds, in the temporary folder,
// closed folders included, at their top as well. Another user's, what a
// link leads to and every other item stay, and the application ends only
// once the removal has ended (each item takes the probe 20 ms). Permissions
// do not hold root back, so as root the probe runs as another user, and
// root owns the other user's folders.
TEST_F(StartUpProcess, StartUpRemovesTheStaleWorkingFilesOfItsUserAndNothingElse)
{
    const bool root = ::geteuid() == 0;
    QTemporaryDir temporary, outside, shared;
    const QDir temp(temporary.path());
    const auto file = [](const QString &path) {
        QFile made(path);
        return made.open(QIODevice::WriteOnly) && made.write("x") == 1;
    };
    // The stale removals: a tree with closed folders, and a working folder
    // that holds a download and a removal of its own.
    for (int i = 0; i < 40; ++i) {
        const QString closed = temp.filePath(QStringLiteral(".ruvo-removing-a1b2c3/decompressed/Kelvora/d%1").arg(i));
        ASSERT_TRUE(makeFolder(closed + "/inner") && file(closed + "/f") && file(closed + "/inner/f"));
        ASSERT_TRUE(makeFolder(closed + "/inner", 0500) && makeFolder(closed, 0500));
    }
    ASSERT_TRUE(makeFolder(temp.filePath("ruvo-w0rk01/.ruvo-removing-d4e5f6/decompressed/x"))
                && file(temp.filePath("ruvo-w0rk01/.ruvo-removing-d4e5f6/decompressed/x/f"))
                && makeFolder(temp.filePath("ruvo-w0rk01/.ruvo-removing-d4e5f6/decompressed/x"), 0500));
    ASSERT_TRUE(file(temp.filePath("ruvo-w0rk01/Kelvora-1.1.zip")));
    // A working folder and a removal closed to their owner at their top.
    for (const QString &closed : {QStringLiteral("ruvo-c1osed"), QStringLiteral(".ruvo-removing-c1osed")})
        ASSERT_TRUE(makeFolder(temp.filePath(closed + "/d")) && file(temp.filePath(closed + "/d/f"))
                    && makeFolder(temp.filePath(closed + "/d"), 0) && makeFolder(temp.filePath(closed), 0));
    // What stays: removal folders elsewhere, files with a removal's or a
    // working folder's name, links that lead to folders, and folders whose
    // names only begin as the application's do (its own: the prefix and six
    // letters or digits).
    ASSERT_TRUE(makeFolder(temp.filePath("keep/.ruvo-removing-g7h8i9")) && file(temp.filePath(".ruvo-removing-file"))
                && file(temp.filePath("ruvo-f1le01")));
    ASSERT_TRUE(makeFolder(QDir(outside.path()).filePath(".ruvo-removing-j1k2l3")) && file(QDir(outside.path()).filePath("f")));
    ASSERT_TRUE(QFile::link(outside.path(), temp.filePath(".ruvo-removing-l1nk01")));
    ASSERT_TRUE(QFile::link(outside.path(), temp.filePath("ruvo-l1nk01")));
    QStringList kept{".ruvo-removing-file", ".ruvo-removing-l1nk01", "keep", "keep/.ruvo-removing-g7h8i9", "ruvo-f1le01",
                     "ruvo-l1nk01"};
    for (const QString &name : QStringList{"ruvo-notes-of-mine", "ruvo-a1b2c", "ruvo-a1b2c3d", "ruvo-a1b2-3", "ruvo-a1b2c\u00e9",
                                           "ruvo-", ".ruvo-removing-notes", ".ruvo-removing-a1b2c3d", ".ruvo-removing-a1b2_3"}) {
        ASSERT_TRUE(makeFolder(temp.filePath(name)) && file(temp.filePath(name + "/todo.txt")));
        kept << name << name + "/todo.txt";
    }
    QStringList others;
    QStringList runner;
    if (root) {
        // Everything so far is the other user's; then root's, which stay.
        for (const QString &path : {temporary.path(), outside.path(), dataRoot.path()})
            ASSERT_EQ(QProcess::execute("chown", {"-hR", "65534:65534", path}), 0);
        ASSERT_TRUE(makeFolder(temp.filePath(".ruvo-removing-m4n5o6"), 0777) && file(temp.filePath(".ruvo-removing-m4n5o6/f")));
        ASSERT_TRUE(makeFolder(temp.filePath("ruvo-r00t01"), 0777) && file(temp.filePath("ruvo-r00t01/f")));
        ASSERT_TRUE(makeFolder(temp.filePath("ruvo-r00t02")) && file(temp.filePath("ruvo-r00t02/f"))
                    && makeFolder(temp.filePath("ruvo-r00t02"), 0));
        others = QStringList{".ruvo-removing-m4n5o6", ".ruvo-removing-m4n5o6/f", "ruvo-r00t01", "ruvo-r00t01/f", "ruvo-r00t02",
                             "ruvo-r00t02/f"};
        runner = AsOtherUser;
    }
    const DevUpdateFeed feed(service.DataFolder());
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    const ProbeRun run = runProbe(service.BaseUrl(), caAnyoneMayRead(service, shared.path()), dataRoot.path(),
                                  {QStringLiteral("update"), feedUrl, feed.PublicKeyHex()}, temporary.path(), runner);
    if (root && run.exitCode == 127)
        GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));

    QStringList expected = kept + others;
    expected.sort();
    EXPECT_EQ(itemsBelow(temporary.path()).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(QFile::exists(QDir(outside.path()).filePath(".ruvo-removing-j1k2l3")));
}

// An application killed while it unpacks an update leaves its working
// folder with the partial unpack; the next start removes it, while the
// working folder of another instance that still runs stays. Once that
// instance has been killed too, the start after it removes that folder as
// well. As root, the same again as another user.
TEST_F(StartUpProcess, AKilledApplicationsPartialUnpackGoesAtTheNextStart)
{
    const DevUpdateFeed feed(service.DataFolder());
    QTemporaryDir work, shared;
    ASSERT_TRUE(publishRelease(service, feed, work.path()));
    const auto unpublish = qScopeGuard([&] { feed.Unpublish(); });
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    const QString ca = caAnyoneMayRead(service, shared.path());
    // unzip's stand-in writes part of the application, a folder closed as
    // unzip closes them and 16 MiB, marks it written and waits.
    const QString tool = QDir(shared.path()).filePath("unzip");
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "mkdir -p \"$5/Kelvora/lib\" && echo x > \"$5/Kelvora/lib/f\" && chmod 500 \"$5/Kelvora/lib\"\n"
                 "head -c 16777216 /dev/zero > \"$5/Kelvora/resources.bin\" && touch \"$5/written\"\n"
                 "exec sleep 600\n");
    script.close();
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther));
    const QStringList update{QStringLiteral("update"), feedUrl, feed.PublicKeyHex()};

    for (const QStringList &runner : runnersHere()) {
        SCOPED_TRACE(runner.isEmpty() ? "as this user" : "as another user");
        QTemporaryDir temporary;
        const QDir temp(temporary.path());
        // The application is installed where its user may replace it.
        ASSERT_TRUE(temp.mkdir("installed"));
        const QStringList unpack{QStringLiteral("unpack"), feedUrl, feed.PublicKeyHex(), tool,
                                 temp.filePath("installed/kelvora")};
        if (!runner.isEmpty()) {
            for (const QString &path : {temporary.path(), dataRoot.path()})
                ASSERT_EQ(QProcess::execute("chown", {"-hR", "65534:65534", path}), 0);
        }
        const auto working = [&] { return temp.entryList({"ruvo-*"}, QDir::Dirs | QDir::Hidden); };
        // The working folders whose partial unpack has been written.
        const auto written = [&] {
            QStringList found;
            for (const QString &name : working())
                if (QFileInfo::exists(temp.filePath(name + "/decompressed/written")))
                    found.append(name);
            return found;
        };
        QProcess killed, running;
        startProbe(killed, service.BaseUrl(), ca, dataRoot.path(), unpack, temporary.path(), runner);
        const bool started =
            QTest::qWaitFor([&] { return written().size() == 1 || killed.state() == QProcess::NotRunning; }, 60000);
        if (!runner.isEmpty() && killed.state() == QProcess::NotRunning && killed.exitCode() == 127)
            GTEST_SKIP() << "cannot run as another user here";
        ASSERT_TRUE(started && written().size() == 1)
            << "the first application did not unpack: " << killed.readAllStandardOutput().toStdString();
        const QString left = written().first();
        startProbe(running, service.BaseUrl(), ca, dataRoot.path(), unpack, temporary.path(), runner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return written().size() == 2; }, 60000)) << "the second application did not unpack";
        const QString held = written().at(written().at(0) == left ? 1 : 0);

        ::kill(pid_t(killed.processId()), SIGKILL);
        ASSERT_TRUE(killed.waitForFinished());
        EXPECT_EQ(QFileInfo(temp.filePath(left + "/decompressed/Kelvora/resources.bin")).size(), 16777216);
        ProbeRun run = runProbe(service.BaseUrl(), ca, dataRoot.path(), update, temporary.path(), runner);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(working().join(',').toStdString(), held.toStdString());
        EXPECT_TRUE(QFileInfo::exists(temp.filePath(held + "/decompressed/Kelvora/resources.bin")));

        ::kill(pid_t(running.processId()), SIGKILL);
        ASSERT_TRUE(running.waitForFinished());
        run = runProbe(service.BaseUrl(), ca, dataRoot.path(), update, temporary.path(), runner);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(working().join(',').toStdString(), "");
    }
}

// Makes the file name in the open folder folder; owner, when given, owns it.
bool makeFileAt(int folder, const char *name, uid_t owner)
{
    const int made = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool owned = made >= 0 && (owner == uid_t(-1) || ::fchown(made, owner, owner) == 0);
    if (made >= 0)
        ::close(made);
    return owned;
}

// Makes the folder name in the open folder folder, owner (when given)
// owning it, and opens it; -1 when it cannot.
int makeFolderAt(int folder, const char *name, uid_t owner)
{
    const int made = ::mkdirat(folder, name, 0755) == 0 ? ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (made >= 0 && owner != uid_t(-1) && ::fchown(made, owner, owner) != 0) {
        ::close(made);
        return -1;
    }
    return made;
}

// Makes below the folder a stale working folder named stale holding a chain
// of levels folders one in the other, each with a file (made from open
// folders: its paths grow far longer than the system takes), and one named
// wide holding files files and folders folders of 20 files each.
bool makeDeepAndWide(const QString &folder, const char *stale, int levels, const char *wide, int files, int folders,
                     uid_t owner)
{
    const int top = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int here = makeFolderAt(top, stale, owner);
    for (int level = 0; level < levels && here >= 0; ++level) {
        const int inner = makeFileAt(here, "f", owner) ? makeFolderAt(here, "d", owner) : -1;
        ::close(here);
        here = inner;
    }
    bool made = here >= 0;
    if (here >= 0)
        ::close(here);
    const int broad = makeFolderAt(top, wide, owner);
    made = made && broad >= 0;
    for (int i = 0; i < files && made; ++i)
        made = makeFileAt(broad, QByteArray("f" + QByteArray::number(i)).constData(), owner);
    for (int i = 0; i < folders && made; ++i) {
        const int inner = makeFolderAt(broad, QByteArray("d" + QByteArray::number(i)).constData(), owner);
        for (int j = 0; j < 20 && inner >= 0 && made; ++j)
            made = makeFileAt(inner, QByteArray("f" + QByteArray::number(j)).constData(), owner);
        made = made && inner >= 0 && ::close(inner) == 0;
    }
    if (broad >= 0)
        ::close(broad);
    ::close(top);
    return made;
}

// A stale working folder that holds a chain of 20,000 folders one in the
// other, and one that holds a wide tree (20,000 files, and 500 folders of
// 20 files), go at start-up, and the application starts and quits as it
// always does. As root, the same again as another user.
TEST_F(StartUpProcess, DeepAndWideStaleWorkingFoldersGoAndTheApplicationStarts)
{
    const DevUpdateFeed feed(service.DataFolder());
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    QTemporaryDir shared;
    const QString ca = caAnyoneMayRead(service, shared.path());
    for (const QStringList &runner : runnersHere()) {
        SCOPED_TRACE(runner.isEmpty() ? "as this user" : "as another user");
        QTemporaryDir temporary;
        // What a failed run leaves, whatever its depth.
        const auto clean = qScopeGuard([&] { QProcess::execute("rm", {"-rf", temporary.path()}); });
        uid_t owner = uid_t(-1);
        if (!runner.isEmpty()) {
            owner = 65534;
            for (const QString &path : {temporary.path(), dataRoot.path()})
                ASSERT_EQ(QProcess::execute("chown", {"-hR", "65534:65534", path}), 0);
        }
        ASSERT_TRUE(makeDeepAndWide(temporary.path(), "ruvo-d33p01", 20000, "ruvo-w1de01", 20000, 500, owner));
        const ProbeRun run = runProbe(service.BaseUrl(), ca, dataRoot.path(), {QStringLiteral("sweep"), feedUrl,
                                      feed.PublicKeyHex()}, temporary.path(), runner);
        if (!runner.isEmpty() && run.exitCode == 127)
            GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.lines, (QStringList{QStringLiteral("window: W_Connexion"), QStringLiteral("quitting")}));
        EXPECT_EQ(QDir(temporary.path())
                      .entryList({QStringLiteral("*ruvo*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                      .join(' ')
                      .toStdString(),
                  "");
    }
}

// What is mounted inside a stale working folder is not entered at start-up:
// a tmpfs, and a folder of another place bound there from the same file
// system, keep what they hold, and so do the folders they are mounted on
// and those above them; the rest of the stale folder goes. Only root
// mounts; as root, the same again as another user.
TEST_F(StartUpProcess, WhatIsMountedInsideAStaleWorkingFolderStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root mounts";
    const DevUpdateFeed feed(service.DataFolder());
    const QString feedUrl = service.BaseUrl() + DevUpdateFeed::UrlPrefix + DevUpdateFeed::FeedFileName;
    QTemporaryDir shared;
    const QString ca = caAnyoneMayRead(service, shared.path());
    const auto file = [](const QString &path) {
        QFile made(path);
        return QDir().mkpath(QFileInfo(path).path()) && made.open(QIODevice::WriteOnly) && made.write("x") == 1;
    };
    for (const QStringList &runner : runnersHere()) {
        SCOPED_TRACE(runner.isEmpty() ? "as this user" : "as another user");
        QTemporaryDir temporary, outside;
        const QDir temp(temporary.path());
        ASSERT_TRUE(file(temp.filePath("ruvo-m0unt1/a/f")) && file(temp.filePath("ruvo-m0unt1/z/f"))
                    && makeFolder(temp.filePath("ruvo-m0unt1/a/bound")) && makeFolder(temp.filePath("ruvo-m0unt1/small")));
        ASSERT_TRUE(file(QDir(outside.path()).filePath("o1")) && file(QDir(outside.path()).filePath("sub/o2")));
        const ScopedMount small({"-t", "tmpfs", "-o", "size=1m", "tmpfs", temp.filePath("ruvo-m0unt1/small")});
        if (!small.Mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const ScopedMount bound({"--bind", outside.path(), temp.filePath("ruvo-m0unt1/a/bound")});
        ASSERT_TRUE(bound.Mounted());
        ASSERT_TRUE(file(temp.filePath("ruvo-m0unt1/small/t")) && file(temp.filePath("ruvo-m0unt1/small/sub/u")));
        if (!runner.isEmpty()) {
            for (const QString &path : {temporary.path(), outside.path(), dataRoot.path()})
                ASSERT_EQ(QProcess::execute("chown", {"-hR", "65534:65534", path}), 0);
        }
        const ProbeRun run = runProbe(service.BaseUrl(), ca, dataRoot.path(), {QStringLiteral("sweep"), feedUrl,
                                      feed.PublicKeyHex()}, temporary.path(), runner);
        if (!runner.isEmpty() && run.exitCode == 127)
            GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(itemsBelow(temporary.path()).join(' ').toStdString(),
                  "ruvo-m0unt1 ruvo-m0unt1/a ruvo-m0unt1/a/bound ruvo-m0unt1/a/bound/o1 ruvo-m0unt1/a/bound/sub "
                  "ruvo-m0unt1/a/bound/sub/o2 ruvo-m0unt1/small ruvo-m0unt1/small/sub ruvo-m0unt1/small/sub/u "
                  "ruvo-m0unt1/small/t");
    }
}

} // namespace
