#include "tests/support/MeasuredInChild.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestZip.h"
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/archive/ZipCatalogue.h"
#include "update/engine/archive/ZipShell.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/Removals.h"
#include "update/engine/files/TreeWalk.h"
#include "update/engine/install/UpdateInitiater.h"
#include "update/engine/RuvoException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <limits>
#include <thread>

namespace {

class ZipShellTest : public ::testing::Test
{
protected:
    ~ZipShellTest() override
    {
        Ruvo::ZipShell::SetUnzipToolForTests({});
        Ruvo::ZipShell::SetZipToolForTests({});
        Ruvo::ZipShell::SetToolTimeLimitForTests(0);
        // No worker may read the free space while its stand-in goes.
        QThreadPool::globalInstance()->waitForDone();
        Ruvo::SetFreeSpaceForTests(nullptr);
    }

    // Unpacks and waits; true when the unpack succeeded. Asynchronously,
    // Decompress returns before anything is unpacked and ends in
    // DecompressCompleted or Error; synchronously, it returns at the end,
    // having raised Error or nothing.
    bool Unpack(const QString &archive, const QString &destination, bool synchronous = false)
    {
        Ruvo::ZipShell shell;
        shell.SetSynchronous(synchronous);
        QSignalSpy done(&shell, &Ruvo::ZipShell::DecompressCompleted);
        QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
        bool operationSeen = false;
        QObject::connect(&shell, &Ruvo::ZipShell::DecompressCompleted, [&] {
            operationSeen = shell.CurrentOperation() == Ruvo::ZipShell::Operation::Unzipping;
        });
        shell.Decompress(archive, destination);
        if (synchronous) {
            EXPECT_FALSE(shell.IsRunning());
            EXPECT_TRUE(done.isEmpty());
            EXPECT_LE(failed.size(), 1);
            Reason = shell.ErrorReason();
            return failed.isEmpty();
        }
        EXPECT_TRUE(shell.IsRunning());
        EXPECT_TRUE(done.isEmpty() && failed.isEmpty());
        // The unpack ends, as the synchronous mode, which waits without a
        // bound, shows; of tens of thousands of items it takes seconds, and
        // several times that under the sanitizers on a busy machine.
        EXPECT_TRUE(WaitFor([&] { return done.size() + failed.size() == 1; }, 120000));
        EXPECT_FALSE(shell.IsRunning());
        Reason = shell.ErrorReason();
        EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
        if (!done.isEmpty()) {
            EXPECT_TRUE(operationSeen);
            EXPECT_EQ(done.first().at(1).toString(), destination);
        }
        return !done.isEmpty();
    }

    // A stand-in for the unpacking tool: a shell script with the given
    // body, given the tool's arguments ("$5" is the destination).
    QString Tool(const QString &name, const QByteArray &body)
    {
        const QString path = dir.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body);
        script.close();
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // The real unpacking tool, run by a stand-in that first records that it
    // ran.
    void UseRecordingUnzip()
    {
        Ruvo::ZipShell::SetUnzipToolForTests(
            Tool("recording-unzip", "touch '" + QFile::encodeName(dir.filePath("ran")) + "'\nexec /usr/bin/unzip \"$@\"\n"));
    }
    // Whether the recording stand-in ran since the last time this was asked.
    bool ToolRan() { return QFile::remove(dir.filePath("ran")); }

    TestFolder dir;
    QString Reason;
};

// An application (its executable) with the given entry beside it.
TestZip WithEntry(const TestZip::Entry &entry)
{
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    zip.Add(entry);
    return zip;
}

// The bytes of the files below folder.
qint64 BytesBelow(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

TEST_F(ZipShellTest, AnUpdateArchiveUnpacksWithItsExecutableAndFolders)
{
    const QString archive = dir.filePath("Kelvora 1.1 'new'.zip");
    TestZip zip;
    zip.AddFile("kelvora", "#!/bin/sh\necho new\n", true);
    zip.AddFolder("lib");
    zip.AddFile("lib/data.txt", "data");
    zip.AddLink("lib/current", "data.txt");
    zip.AddLink("lib/again", "./current");
    zip.AddLink("top", "lib/again");
    ASSERT_TRUE(zip.Write(archive));
    const QString destination = dir.filePath("decompressed");
    ASSERT_TRUE(Unpack(archive, destination));
    EXPECT_TRUE(Ruvo::UpdateInitiater::CheckReplacement(destination, "kelvora", nullptr));
    EXPECT_TRUE(QFileInfo(destination + "/lib/current").isSymLink());
    EXPECT_EQ(QFileInfo(destination + "/top").canonicalFilePath(), QFileInfo(destination + "/lib/data.txt").canonicalFilePath());
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(archive), "kelvora");
}

TEST_F(ZipShellTest, HostileArchivesAreRefusedWithTheirReasonAndLeaveNothingBehind)
{
    // Each stands beside a harmless executable; the reason names the item.
    const struct
    {
        const char *name;
        std::function<void(TestZip &)> fill;
        QString reason;
    } cases[] = {
        {"dotdot", [](TestZip &z) { z.AddFile("../escaped.txt", "x"); },
         "The update holds an item that would be placed outside its folder: “../escaped.txt”."},
        {"nested-dotdot", [](TestZip &z) { z.AddFile("Kelvora/../../escaped.txt", "x"); },
         "The update holds an item that would be placed outside its folder: “Kelvora/../../escaped.txt”."},
        {"absolute", [this](TestZip &z) { z.AddFile(dir.filePath("absolute.txt"), "x"); },
         "The update holds an item that would be placed outside its folder: “" + dir.filePath("absolute.txt") + "”."},
        {"carriage-return", [](TestZip &z) { z.AddFile("Kelvora/conf\r", "x"); },
         "The update holds an item whose name contains a control character: “Kelvora/conf?”."},
        {"control-in-folder", [](TestZip &z) { z.AddFile("Kelvora/lib\x1b/a", "x"); },
         "The update holds an item whose name contains a control character: “Kelvora/lib?/a”."},
        {"c1-control-utf8", [](TestZip &z) { z.AddFile(QString("Kelvora/é") + QChar(0x85), "x"); },
         "The update holds an item whose name contains a control character: “Kelvora/é?”."},
        {"control-in-unicode-path", [](TestZip &z) { z.AddFileWithUnicodePath("Kelvora/plain", "Kelvora/pl\tain", "x"); },
         "The update holds an item whose name contains a control character: “Kelvora/plain”."},
        {"through-link", [this](TestZip &z) { z.AddLink("Kelvora/up", dir.filePath("outside")); z.AddFile("Kelvora/up/file", "x"); },
         "The update holds an item that would be placed through a link: “Kelvora/up/file”."},
        {"link-leaves-application", [](TestZip &z) { z.AddLink("Kelvora/conf", "../other"); z.AddFile("other", "x"); },
         "The update holds a link that points outside the application: “Kelvora/conf”."},
        {"absolute-link-inside", [this](TestZip &z) { z.AddLink("Kelvora/conf", dir.filePath("kept")); },
         "The update holds a link that points outside the application: “Kelvora/conf”."},
        {"link-climbs-through-link", [](TestZip &z) { z.AddLink("Kelvora/lib/sub", ".."); z.AddLink("Kelvora/a", "lib/sub/.."); },
         "The update holds a link that points outside the application: “Kelvora/a”."},
        {"top-level-link", [](TestZip &z) { z.AddLink("up", "../../.."); },
         "The update holds a link that points outside the application: “up”."},
    };
    QDir(dir.path()).mkpath("outside");
    QDir(dir.path()).mkpath("kept");
    for (const auto &c : cases) {
        TestZip zip;
        zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
        c.fill(zip);
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(zip.Write(archive));
        const QString destination = dir.filePath(QString(c.name) + "-out");
        EXPECT_FALSE(Unpack(archive, destination)) << c.name;
        EXPECT_EQ(Reason, c.reason) << c.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("absolute.txt")));
    EXPECT_TRUE(QDir(dir.filePath("outside")).isEmpty());

    QFile corrupt(dir.filePath("corrupt.zip"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("PK\x03\x04 this is not a whole archive");
    corrupt.close();
    EXPECT_FALSE(Unpack(corrupt.fileName(), dir.filePath("corrupt-out")));
    EXPECT_EQ(Reason, "The update archive cannot be read.");

    // A whole catalogue over damaged contents: the tool fails, and the part
    // it had written goes.
    TestZip damaged;
    damaged.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    damaged.AddFile("Kelvora/data", QByteArray(4000, 'd'));
    ASSERT_TRUE(damaged.Write(dir.filePath("damaged.zip")));
    QFile bytes(dir.filePath("damaged.zip"));
    ASSERT_TRUE(bytes.open(QIODevice::ReadWrite));
    bytes.seek(200);
    bytes.write(QByteArray(100, 'X'));
    bytes.close();
    EXPECT_FALSE(Unpack(bytes.fileName(), dir.filePath("damaged-out")));
    EXPECT_EQ(Reason, "The update archive could not be unpacked.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("damaged-out")));
}

// count parts of name joined by "/", and then last.
QString Repeated(const QString &name, int count, const QString &last = {})
{
    QStringList parts(count, name);
    if (!last.isEmpty())
        parts.append(last);
    return parts.join(QLatin1Char('/'));
}

// Links that lead through links are followed as the system follows them: a
// look-up passes 40 links at the most, however they nest, and a link that
// needs more is refused, where the system would not follow it either. Each
// link is followed once, so that links that lead through the same links
// are checked at once, and a chain that passes more than 40 links is
// refused as soon as it does.
TEST_F(ZipShellTest, LinksThroughLinksAreFollowedOnceEachAndAsFarAsTheSystemFollowsThem)
{
    // Kelvora/top leads to l/b, which leads through l/a (".") as often as
    // a case gives, to the file l/f: top and b are two links, each "a"
    // one more.
    const auto throughA = [](int times) {
        return [times](TestZip &z) { z.AddLink("Kelvora/l/b", Repeated("a", times, "f")); };
    };
    const QString outside = "The update holds a link that points outside the application: “Kelvora/top”.";
    const struct
    {
        const char *name;
        std::function<void(TestZip &)> fill;
        QString reason; // empty: it unpacks
    } cases[] = {
        {"40-links-in-all", throughA(38), ""},
        {"41-links-in-all", throughA(39), outside},
        {"chain-of-three-levels", [](TestZip &z) {
             z.AddLink("Kelvora/l/b", Repeated("a", 2047));
             z.AddLink("Kelvora/l/c", Repeated("b", 2047));
             z.AddLink("Kelvora/l/d", Repeated("c", 2047));
             z.AddLink("Kelvora/top2", "l/d");
         }, outside},
        {"loop", [](TestZip &z) { z.AddLink("Kelvora/l/b", "x"); z.AddLink("Kelvora/l/x", "b"); }, outside},
        // 50 links r to q, which names p 36 times, which walks "g/.." 800
        // times: top passes 40 links in all. Followed again wherever met,
        // that is 1.4 million look-ups; once each, under 900.
        {"links-through-shared-links", [](TestZip &z) {
             z.AddFolder("Kelvora/l/g");
             z.AddLink("Kelvora/l/p", Repeated("g/..", 800));
             z.AddLink("Kelvora/l/q", Repeated("p", 36));
             for (int i = 0; i < 50; ++i)
                 z.AddLink(QStringLiteral("Kelvora/l/r%1").arg(i), "q");
             z.AddLink("Kelvora/l/b", "r0");
         }, ""},
    };
    std::atomic_int lookups{0};
    Ruvo::SetLinkLookupHookForTests([&lookups] { ++lookups; });
    const auto unhook = qScopeGuard([] { Ruvo::SetLinkLookupHookForTests(nullptr); });
    for (const auto &c : cases) {
        TestZip zip;
        zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
        zip.AddLink("Kelvora/top", "l/b");
        zip.AddLink("Kelvora/l/a", ".");
        zip.AddFile("Kelvora/l/f", "f");
        c.fill(zip);
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(zip.Write(archive));
        // The system follows top as far as the check does.
        const QString unpacked = dir.filePath(QString(c.name) + "-unzip");
        QProcess unzip;
        unzip.start("/usr/bin/unzip", {"-qq", archive, "-d", unpacked});
        ASSERT_TRUE(unzip.waitForFinished());
        struct stat info;
        const bool followed = ::stat(QFile::encodeName(unpacked + "/Kelvora/top").constData(), &info) == 0;
        EXPECT_EQ(followed, c.reason.isEmpty()) << c.name;
        EXPECT_EQ(followed ? 0 : errno, c.reason.isEmpty() ? 0 : ELOOP) << c.name;

        const QString out = dir.filePath(QString(c.name) + "-out");
        for (int attempt = 0; attempt < 2; ++attempt) {
            lookups = 0;
            EXPECT_EQ(Unpack(archive, out), c.reason.isEmpty()) << c.name;
            EXPECT_EQ(Reason, c.reason) << c.name;
            // Each part of each target once at the most.
            EXPECT_LE(lookups, 2 + 3 * 2048) << c.name;
            EXPECT_EQ(QFileInfo::exists(out), c.reason.isEmpty()) << c.name;
            Ruvo::DeleteRecursive(out);
        }
    }
}

// The check of a link stops at once when the unpack is closed, also midway
// through the link's target.
TEST_F(ZipShellTest, CloseStopsTheCheckOfALinkMidway)
{
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    zip.AddFolder("Kelvora/x");
    zip.AddLink("Kelvora/long", Repeated("x/..", 800, "kelvora"));
    ASSERT_TRUE(zip.Write(dir.filePath("long.zip")));
    std::atomic_bool held{false};
    QSemaphore goOn;
    std::atomic_int lookups{0};
    Ruvo::SetLinkLookupHookForTests([&] {
        if (lookups++ == 0) {
            held = true;
            goOn.tryAcquire(1, 10000);
        }
    });
    const auto unhook = qScopeGuard([] { Ruvo::SetLinkLookupHookForTests(nullptr); });
    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::DecompressCompleted);
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    shell.Decompress(dir.filePath("long.zip"), dir.filePath("out"));
    ASSERT_TRUE(WaitFor([&] { return bool(held); }));
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
    goOn.release();
    QThreadPool::globalInstance()->waitForDone(10000);
    EXPECT_EQ(lookups, 1);
    Ruvo::FinishPendingDeletions();
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

TEST_F(ZipShellTest, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsUnpacked)
{
    const auto single = [](const QByteArray &name, quint16 flags, const QByteArray &extra) {
        TestZip zip;
        zip.AddFile("App/app", "#!/bin/sh\n", true);
        TestZip::Entry entry;
        entry.name = name;
        entry.data = "x";
        entry.flags = flags;
        entry.extra = extra;
        zip.Add(entry);
        return zip;
    };
    const struct
    {
        const char *name;
        TestZip zip;
        QString reason;
    } cases[] = {
        {"raw-bytes", TestZip::RawNames(), "The update holds an item whose name is not valid UTF-8: “App/lib/?”."},
        {"raw-bytes-marked-utf8", TestZip::RawNames(0x0800),
         "The update holds an item whose name is not valid UTF-8: “App/lib/?”."},
        {"broken-sequence-marked-utf8", single("App/caf\xc3\x28", 0x0800, {}),
         "The update holds an item whose name is not valid UTF-8: “App/caf?(”."},
        {"overlong-slash", single("App/\xc0\xaf" "etc", 0x0800, {}),
         "The update holds an item whose name is not valid UTF-8: “App/??etc”."},
        {"in-the-unicode-path-field",
         single("App/plain", 0, TestZip::UnicodePathField("App/plain", "App/pl\xff\xfe")),
         "The update holds an item whose name is not valid UTF-8: “App/plain”."},
    };
    for (const auto &c : cases) {
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(c.zip.Write(archive));
        const QString destination = dir.filePath(QString(c.name) + "-out");
        EXPECT_FALSE(Unpack(archive, destination)) << c.name;
        EXPECT_EQ(Reason, c.reason) << c.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
    }
}

TEST_F(ZipShellTest, WhatIsFoundUnpackedIsReadByTheBytesOfItsNamesAndRemovedWhole)
{
    // The tool leaves items whose names are no text beside what it unpacked:
    // a folder anyone may write, holding a link out, a file and a folder.
    Ruvo::ZipShell::SetUnzipToolForTests(Tool("planting-unzip", R"SH(/usr/bin/unzip "$@" || exit $?
cd "$5/Kelvora" || exit 1
hidden="$(printf 'lib\375')"
mkdir -p "$hidden/deeper" && chmod 777 "$hidden"
ln -s /etc "$hidden/$(printf '\376')"
echo open > "$hidden/open.txt" && chmod 666 "$hidden/open.txt"
echo c1 > "$hidden/deeper/$(printf '\233')name"
)SH"));
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    zip.AddFile("Kelvora/readme.txt", "x");
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Unpack(dir.filePath("a.zip"), dir.filePath("out")));
        EXPECT_EQ(Reason, "The update holds an item whose name is not valid UTF-8: “Kelvora/lib?”.");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    }
}

// The shown catalogue holds a harmless application, the hidden one
// another executable and a file the shown one never names.
TestZip Shown()
{
    TestZip zip;
    zip.AddFolder("app");
    zip.AddFile("app/kelvora", "#!/bin/sh\necho shown\n", true);
    return zip;
}
TestZip Hidden()
{
    TestZip zip;
    zip.AddFolder("app");
    zip.AddFile("app/kelvora", "#!/bin/sh\necho hidden, and longer\n", true);
    zip.AddFile("app/planted-where-the-shown-catalogue-never-looks", "planted");
    return zip;
}

// Shown, whose last entry ends in an extra field holding an end record of
// another catalogue; that record's comment is the archive's own end record,
// so that it ends at the end of the file too.
QByteArray WithRecordInItsLastEntry()
{
    TestZip zip = Shown();
    const TestZip::Parts bare = zip.Build();
    const quint64 hiddenAt = quint64(bare.entries.size() + bare.catalogue.size());
    QByteArray field("\xfe\xca\x16\x00", 4); // an extra field of 22 bytes
    field += TestZip::EndRecord(2, 46, hiddenAt, 22);
    zip.Add({.name = "app/last", .data = "x", .extra = field});
    const TestZip::Parts parts = zip.Build();
    return parts.entries + parts.catalogue
           + TestZip::EndRecord(parts.count, quint64(parts.catalogue.size()), quint64(parts.entries.size()));
}

TEST_F(ZipShellTest, AnArchiveIsUnpackedOnlyWhenItsCatalogueIsFoundInExactlyOneWay)
{
    TestZip decoy;
    decoy.AddFolder("app");
    decoy.AddFile("app/kelvora", "#!/bin/sh\n", true);
    decoy.AddFile("app/notes", "x");
    const TestZip::Parts plain = Shown().Build();
    const quint64 plainAt = quint64(plain.entries.size());
    const quint64 plainEnd = plainAt + quint64(plain.catalogue.size());
    const QString ambiguous = "The update archive can be read in more than one way.";
    const struct
    {
        const char *name;
        QByteArray archive;
        QString reason;
    } cases[] = {
        {"second-end-record", TestZip::WithSecondEndRecord(Shown(), Hidden()), ambiguous},
        {"bytes-before-the-catalogue", TestZip::BehindDecoy(decoy, Hidden()), ambiguous},
        {"zip64-locator-before-an-ordinary-record", TestZip::WithLocatorBeforeOrdinaryRecord(Shown(), Hidden()),
         ambiguous},
        {"zip64-record-away-from-its-locator",
         plain.entries + plain.catalogue + TestZip::Zip64End(plain.count, quint64(plain.catalogue.size()), plainAt)
             + "gap-gap-" + TestZip::Zip64Locator(plainEnd) + TestZip::EndRecord(0xffff, 0xffffffffu, 0xffffffffu),
         ambiguous},
        {"bytes-after-the-end-record", Shown().Bytes() + "trailing", ambiguous},
        // The last record lies in the comment of one before it that ends
        // at the end of the file too (unzip takes the last and warns).
        {"end-record-in-the-comment-of-another",
         plain.entries + plain.catalogue + TestZip::EndRecord(plain.count, quint64(plain.catalogue.size()), plainAt, 22)
             + TestZip::EndRecord(plain.count, quint64(plain.catalogue.size()), plainAt),
         ambiguous},
        // The last entry of the catalogue ends in a record, in an extra
        // field, whose comment is the true end record: read from the front,
        // the archive has another catalogue (unzip takes the last).
        {"end-record-in-the-catalogue-reaching-the-end", WithRecordInItsLastEntry(), ambiguous},
        {"catalogue-offset-near-the-top-of-the-range",
         plain.entries + plain.catalogue
             + TestZip::Zip64End(plain.count, quint64(plain.catalogue.size()), 0x7ffffffffffffff0ull)
             + TestZip::Zip64Locator(plainEnd) + TestZip::EndRecord(0xffff, 0xffffffffu, 0xffffffffu),
         "The update archive cannot be read."},
    };
    UseRecordingUnzip();
    for (const auto &c : cases) {
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(TestZip::WriteBytes(archive, c.archive));
        const QString destination = dir.filePath(QString(c.name) + "-out");
        EXPECT_FALSE(Unpack(archive, destination)) << c.name;
        EXPECT_EQ(Reason, c.reason) << c.name;
        EXPECT_FALSE(ToolRan()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
    }

    // A Zip64 archive whose ordinary end record is full, or agrees, is read
    // one way only.
    const QByteArray agreeing = plain.entries + plain.catalogue
                                + TestZip::Zip64End(plain.count, quint64(plain.catalogue.size()), plainAt)
                                + TestZip::Zip64Locator(plainEnd)
                                + TestZip::EndRecord(plain.count, quint64(plain.catalogue.size()), plainAt);
    for (const QByteArray &archive : {Shown().Zip64Bytes(), agreeing}) {
        ASSERT_TRUE(TestZip::WriteBytes(dir.filePath("zip64.zip"), archive));
        ASSERT_TRUE(Unpack(dir.filePath("zip64.zip"), dir.filePath("zip64-out"))) << Reason.toStdString();
        EXPECT_TRUE(QFileInfo(dir.filePath("zip64-out/app/kelvora")).isExecutable());
        Ruvo::DeleteRecursive(dir.filePath("zip64-out"));
    }
}

TEST_F(ZipShellTest, WhatIsUnpackedMustBeExactlyWhatTheCatalogueLists)
{
    // One name for one item.
    TestZip twice = Shown();
    twice.AddLink("app/kelvora", "/bin/sh");
    TestZip renamed = Shown();
    renamed.AddFileWithUnicodePath("app/plain", "app/other", "x");
    TestZip fileAndFolder = Shown();
    fileAndFolder.AddFile("app/kelvora/inside", "x");
    const struct
    {
        const char *name;
        TestZip zip;
        QString reason;
    } refused[] = {
        {"same-name-twice", twice, "The update holds more than one item named “app/kelvora”."},
        {"unicode-path-names-another", renamed, "The update holds an item with two different names: “app/plain”."},
        {"file-and-folder", fileAndFolder, "The update holds more than one item named “app/kelvora”."},
    };
    for (const auto &c : refused) {
        ASSERT_TRUE(c.zip.Write(dir.filePath("named.zip")));
        EXPECT_FALSE(Unpack(dir.filePath("named.zip"), dir.filePath("named-out"))) << c.name;
        EXPECT_EQ(Reason, c.reason) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("named-out"))) << c.name;
    }

    // The tool leaves more, less or otherwise than the catalogue lists.
    TestZip zip = Shown();
    zip.AddFile("app/readme.txt", "x");
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    const struct
    {
        const char *name;
        QByteArray after;
        QString reason;
    } changed[] = {
        {"more", R"(touch "$5/app/planted")", "What was unpacked differs from the update’s list of contents: “app/planted”."},
        {"less", R"(rm "$5/app/readme.txt")", "What was unpacked differs from the update’s list of contents: “app/readme.txt”."},
        {"otherwise", R"(rm "$5/app/readme.txt" && mkdir "$5/app/readme.txt")",
         "What was unpacked differs from the update’s list of contents: “app/readme.txt”."},
    };
    for (const auto &c : changed) {
        Ruvo::ZipShell::SetUnzipToolForTests(Tool(c.name, "/usr/bin/unzip \"$@\" || exit $?\n" + c.after + "\n"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(Unpack(dir.filePath("a.zip"), dir.filePath("out"))) << c.name;
            EXPECT_EQ(Reason, c.reason) << c.name;
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("out"))) << c.name;
        }
    }
}

// A deflated entry can inflate to far more than it declares, within every
// bound: what was unpacked is refused unless each file has the size its
// entry declares, also where that size is in the entry's Zip64 field.
TEST_F(ZipShellTest, EachFileMustUnpackToTheSizeItsCatalogueDeclares)
{
    const auto withData = [](qint64 declaredSize, const QByteArray &extra) {
        return WithEntry({.name = "Kelvora/data", .data = QByteArray(4 * 1024 * 1024, '\0'), .extra = extra,
                          .deflate = true, .declaredSize = declaredSize});
    };
    const QString lies = "What was unpacked differs from the update’s list of contents: “Kelvora/data”.";
    const struct
    {
        const char *name;
        TestZip zip;
        QString reason; // empty: it unpacks
    } cases[] = {
        {"declares-1000-bytes", withData(1000, {}), lies},
        {"declares-1000-bytes-in-zip64", withData(0xffffffff, TestZip::Zip64SizeField(1000)), lies},
        {"declares-its-size-in-zip64", withData(0xffffffff, TestZip::Zip64SizeField(4 * 1024 * 1024)), ""},
    };
    for (const auto &c : cases) {
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(c.zip.Write(archive));
        ASSERT_LT(QFileInfo(archive).size(), 64 * 1024);
        const QString out = dir.filePath("out");
        for (const bool synchronous : {false, true}) {
            for (int attempt = 0; attempt < (c.reason.isEmpty() ? 1 : 2); ++attempt) {
                EXPECT_EQ(Unpack(archive, out, synchronous), c.reason.isEmpty()) << c.name << " " << synchronous;
                EXPECT_EQ(Reason, c.reason) << c.name << " " << synchronous;
                EXPECT_EQ(QFileInfo::exists(out), c.reason.isEmpty()) << c.name << " " << synchronous;
            }
            if (c.reason.isEmpty()) {
                EXPECT_EQ(QFileInfo(out + "/Kelvora/data").size(), 4 * 1024 * 1024) << c.name;
            }
            Ruvo::DeleteRecursive(out);
        }
    }
}

// Whether unzip made the item at relative, given as bytes, below out.
bool Made(const QString &out, const QByteArray &relative)
{
    struct stat info;
    return ::lstat((QFile::encodeName(out) + '/' + relative).constData(), &info) == 0;
}

// Whether path is a file and no link.
bool IsPlainFile(const QString &path)
{
    return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
}

// Everything below folder by the bytes of its path, a folder's ending in
// "/", sorted.
QList<QByteArray> ItemsBelow(const QString &folder)
{
    QList<QByteArray> items;
    Ruvo::WalkTree(QFile::encodeName(folder), [&items](const Ruvo::TreeItem &item) {
        items.append(S_ISDIR(item.info.st_mode) ? item.relative + '/' : item.relative);
        return true;
    });
    std::sort(items.begin(), items.end());
    return items;
}

// What unpacking entries named names must make: each of them and every
// folder that holds one, a folder's ending in "/", sorted.
QList<QByteArray> ListedItems(const QList<QByteArray> &names)
{
    QList<QByteArray> items;
    for (const QByteArray &name : names) {
        for (qsizetype slash = name.indexOf('/'); slash >= 0 && slash + 1 < name.size(); slash = name.indexOf('/', slash + 1))
            items.append(name.left(slash + 1));
        items.append(name);
    }
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// A name below "Kelvora/", of parts of 'a's, whose path below destination
// (destination, "/" and the name, a folder's "/" at its end included) is
// pathBytes long.
QByteArray NameOfPath(const QString &destination, qsizetype pathBytes, bool folder)
{
    const qsizetype bytes = pathBytes - QFile::encodeName(destination).size() - 1 - (folder ? 1 : 0);
    QByteArray name = "Kelvora";
    while (name.size() < bytes) {
        const qsizetype left = bytes - name.size();
        // The last part keeps at least two bytes, so that the path one byte
        // shorter still names a file below the folder, whatever the
        // destination's length.
        name += left <= 2 ? QByteArray(left, 'a') : QByteArray('/' + QByteArray(std::min<qsizetype>(200, left - 1), 'a'));
    }
    return folder ? name + '/' : name;
}

// The size of the file unzip made at relative below out; -1 when there
// is none.
qint64 SizeOf(const QString &out, const QByteArray &relative)
{
    struct stat info;
    return ::lstat((QFile::encodeName(out) + '/' + relative).constData(), &info) == 0 ? qint64(info.st_size) : -1;
}

// An application, an empty file followed by 20 bytes no entry covers, and
// a file "Kelvora/a" whose data declares 20 bytes more than it holds,
// which cover the next entry's local header, or when it is the last, the
// catalogue. Together the entries' bytes fit before the catalogue.
TestZip Overlapping(bool last)
{
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    zip.Add({.name = "Kelvora/gap", .data = {}, .descriptor = QByteArray(20, '\0')});
    zip.Add({.name = "Kelvora/a", .data = "aaaa", .declaredSize = 24, .packedSize = 24});
    if (!last)
        zip.AddFile("Kelvora/b", "bbbbbbbbbbbbbbbbbbbbbbbb");
    return zip;
}

// The locales a user runs the application in: one that is not UTF-8 (an
// application started without a locale has it) and one that is.
const QByteArray UserLocales[] = {"C", "C.UTF-8"};

// Entries that unzip makes otherwise than the catalogue lists them, as the
// real tool shows in the user's locale, are refused before it runs, in
// either locale; so are names it is not known to write as they stand.
TEST_F(ZipShellTest, EntriesUnzipWouldMakeOtherwiseAreRefusedBeforeItRuns)
{
    const QString why = "The update holds an item that would not be unpacked as listed: “%1”.";
    const QString twoNames = "The update holds an item with two different names: “%1”.";
    const QString unreadable = "The update archive cannot be read.";
    // Where unzip alone, and the shell, unpack a case in the user's locale
    // of the given number: two folders of the same length.
    const auto unpackedBy = [this](const char *name, int locale, const char *by) {
        return dir.filePath(QStringLiteral("%1-%2-%3").arg(name).arg(locale).arg(by));
    };
    const QByteArray tooLong = NameOfPath(unpackedBy("path-too-long", 0, "shell"), PATH_MAX, false);
    const QByteArray folderTooLong = NameOfPath(unpackedBy("folder-path-too-long", 0, "shell"), PATH_MAX - 1, true);
    const struct
    {
        const char *name;
        TestZip zip;
        QString reason;
        // What unzip alone makes of it in the locale.
        std::function<bool(const QString &unpacked, const QByteArray &locale)> unzipMakes;
        // How unzip alone ends, where that is why the unpack would fail.
        std::optional<int> unzipEnds = {};
    } cases[] = {
        // No Unix mode in the attributes, a link's mode in the "ASi Unix"
        // field: listed as a file, made a link.
        {"asi-unix-link",
         WithEntry({.name = "Kelvora/conf", .data = "kelvora", .mode = 0, .extra = TestZip::AsiUnixField(0120777, "kelvora")}),
         why.arg("Kelvora/conf"), [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/conf").isSymLink(); }},
        // A link whose internal attributes have bit 2 set: listed as a
        // link, made a file.
        {"link-with-internal-bit-2", WithEntry({.name = "Kelvora/conf", .data = "kelvora", .mode = 0120777, .internal = 4}),
         why.arg("Kelvora/conf"), [](const QString &out, auto) { return IsPlainFile(out + "/Kelvora/conf"); }},
        // Made by MS-DOS: one name with backslashes, made as folders.
        {"ms-dos-backslashes", WithEntry({.name = "Kelvora\\sub\\x.txt", .data = "x", .mode = 0, .madeBy = 0}),
         why.arg("Kelvora\\sub\\x.txt"), [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/sub/x.txt").isFile(); }},
        // Made on Unix the same name stays one here; it is refused all the
        // same, whatever made it.
        {"unix-backslashes", WithEntry({.name = "Kelvora\\sub\\x.txt", .data = "x"}),
         why.arg("Kelvora\\sub\\x.txt"), [](const QString &out, auto) { return QFileInfo(out + "/Kelvora\\sub\\x.txt").isFile(); }},
        // A version suffix (";" and digits, none included) at the end of a
        // file's name is dropped.
        {"version-suffix", WithEntry({.name = "Kelvora/a;1", .data = "x"}), why.arg("Kelvora/a;1"),
         [](const QString &out, auto) { return Made(out, "Kelvora/a") && !Made(out, "Kelvora/a;1"); }},
        {"bare-version-suffix", WithEntry({.name = "Kelvora/a;", .data = "x"}), why.arg("Kelvora/a;"),
         [](const QString &out, auto) { return Made(out, "Kelvora/a") && !Made(out, "Kelvora/a;"); }},
        // Names made by MS-DOS or OS/2, or on Windows NTFS by version 5.0,
        // are read in their code page, byte by byte, even when marked as
        // UTF-8.
        {"ms-dos-code-page", WithEntry({.name = "Kelvora/é", .data = "x", .mode = 0, .flags = 0x0800, .madeBy = 0}),
         why.arg("Kelvora/é"), [](const QString &out, auto) { return Made(out, "Kelvora/+\xae") && !Made(out, "Kelvora/é"); }},
        {"os2-code-page", WithEntry({.name = "Kelvora/é", .data = "x", .flags = 0x0800, .madeBy = 6}),
         why.arg("Kelvora/é"), [](const QString &out, auto) { return Made(out, "Kelvora/+\xae") && !Made(out, "Kelvora/é"); }},
        {"ntfs-code-page",
         WithEntry({.name = "Kelvora/café.txt", .data = "x", .mode = 0, .flags = 0x0800, .madeBy = 11, .madeByVersion = 50}),
         why.arg("Kelvora/café.txt"),
         [](const QString &out, auto) { return Made(out, "Kelvora/caf+\xae.txt") && !Made(out, "Kelvora/café.txt"); }},
        // Entries of MS-DOS with a Unix mode by zip 2.5 or 4.0 keep their
        // bytes here, as an exception: MS-DOS is no system whose names
        // unzip leaves alone.
        {"ms-dos-zip-2.5", WithEntry({.name = "Kelvora/é", .data = "x", .madeBy = 0, .madeByVersion = 25}),
         why.arg("Kelvora/é"), [](const QString &out, auto) { return Made(out, "Kelvora/é"); }},
        {"ms-dos-zip-4.0", WithEntry({.name = "Kelvora/é", .data = "x", .madeBy = 0, .madeByVersion = 40}),
         why.arg("Kelvora/é"), [](const QString &out, auto) { return Made(out, "Kelvora/é"); }},
        // A "." part at the end: listed as the file "lib", made a folder
        // "lib" holding a file "_". Empty and "." parts elsewhere are
        // dropped.
        {"trailing-dot", WithEntry({.name = "Kelvora/lib/.", .data = "x"}), why.arg("Kelvora/lib/."),
         [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/lib").isDir() && Made(out, "Kelvora/lib/_"); }},
        {"empty-part", WithEntry({.name = "Kelvora//lib", .data = "x"}), why.arg("Kelvora//lib"),
         [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/lib").isFile(); }},
        {"dot-part", WithEntry({.name = "Kelvora/./lib", .data = "x"}), why.arg("Kelvora/./lib"),
         [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/lib").isFile(); }},
        // A Unicode path field naming a file as a folder: made a folder.
        {"unicode-path-makes-a-folder",
         WithEntry({.name = "Kelvora/lib", .data = "x", .extra = TestZip::UnicodePathField("Kelvora/lib", "Kelvora/lib/")}),
         twoNames.arg("Kelvora/lib"), [](const QString &out, auto) { return QFileInfo(out + "/Kelvora/lib").isDir(); }},
        // An empty Unicode path field: in a locale that is not UTF-8 the
        // name is escaped; it names nothing in any locale.
        {"empty-unicode-path",
         WithEntry({.name = "Kelvora/é", .data = "x", .extra = TestZip::UnicodePathField("Kelvora/é", ""), .flags = 0x0800}),
         twoNames.arg("Kelvora/é"),
         [](const QString &out, const QByteArray &locale) {
             return Made(out, locale == "C" ? QByteArray("Kelvora/#U00e9") : QByteArray("Kelvora/é"));
         }},
        // A path one byte longer than the system's limit below the
        // destination: cut short without a word.
        {"path-too-long", WithEntry({.name = tooLong, .data = "x"}), why.arg(QString::fromUtf8(tooLong)),
         [tooLong](const QString &out, auto) { return !Made(out, tooLong) && Made(out, tooLong.chopped(1)); }},
        // A folder takes a byte more: at the longest file path, unzip fails
        // on it.
        {"folder-path-too-long", WithEntry({.name = folderTooLong, .data = {}, .mode = 040755}),
         why.arg(QString::fromUtf8(folderTooLong)),
         [folderTooLong](const QString &out, auto) { return !Made(out, folderTooLong); }},
        // A part of a name longer than NAME_MAX: not made, and unzip fails.
        {"part-of-256-bytes", WithEntry({.name = "Kelvora/" + QByteArray(256, 'a'), .data = "x"}),
         why.arg("Kelvora/" + QString(256, 'a')), [](const QString &out, auto) { return !Made(out, "Kelvora/" + QByteArray(256, 'a')); }},
        // A volume label, where the system that made the entry has them:
        // skipped.
        {"volume-label-from-ms-dos", WithEntry({.name = "Kelvora/label", .data = "x", .mode = 0, .madeBy = 0, .attributes = 0x08}),
         why.arg("Kelvora/label"), [](const QString &out, auto) { return !Made(out, "Kelvora/label"); }},
        {"volume-label-from-atari", WithEntry({.name = "Kelvora/label", .data = "x", .madeBy = 5, .attributes = 0x08}),
         why.arg("Kelvora/label"), [](const QString &out, auto) { return !Made(out, "Kelvora/label"); }},
        {"volume-label-from-os2", WithEntry({.name = "Kelvora/label", .data = "x", .mode = 0, .madeBy = 6, .attributes = 0x08}),
         why.arg("Kelvora/label"), [](const QString &out, auto) { return !Made(out, "Kelvora/label"); }},
        {"volume-label-from-ntfs", WithEntry({.name = "Kelvora/label", .data = "x", .mode = 0, .madeBy = 11, .attributes = 0x08}),
         why.arg("Kelvora/label"), [](const QString &out, auto) { return !Made(out, "Kelvora/label"); }},
        // Versions needed beyond 4.6, what unzip can do, and VMS's (about
        // which it asks, and has no answer): skipped.
        {"version-needed-5.1", WithEntry({.name = "Kelvora/data", .data = "x", .versionNeeded = 51}), why.arg("Kelvora/data"),
         [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }},
        {"version-needed-6.3", WithEntry({.name = "Kelvora/data", .data = "x", .versionNeeded = 63}), why.arg("Kelvora/data"),
         [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }},
        {"version-needed-vms", WithEntry({.name = "Kelvora/data", .data = "x", .versionNeeded = 0x0214}), why.arg("Kelvora/data"),
         [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }},
        // A compression method unzip does not have (LZMA): skipped.
        {"lzma", WithEntry({.name = "Kelvora/data", .data = "x", .method = 14}), why.arg("Kelvora/data"),
         [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }},
        // Encrypted: without a password, nothing.
        {"encrypted", WithEntry({.name = "Kelvora/data", .data = "x", .flags = 1}), why.arg("Kelvora/data"),
         [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }},
        // Links from systems whose links unzip writes as files, and links
        // whose target is empty (a file) or longer than a target may be
        // (nothing).
        {"link-from-ms-dos", WithEntry({.name = "Kelvora/conf", .data = "kelvora", .mode = 0120777, .madeBy = 0}),
         why.arg("Kelvora/conf"), [](const QString &out, auto) { return IsPlainFile(out + "/Kelvora/conf"); }},
        {"link-from-ntfs", WithEntry({.name = "Kelvora/conf", .data = "kelvora", .mode = 0120777, .madeBy = 11}),
         why.arg("Kelvora/conf"), [](const QString &out, auto) { return IsPlainFile(out + "/Kelvora/conf"); }},
        {"empty-link-target", WithEntry({.name = "Kelvora/conf", .data = {}, .mode = 0120777}), why.arg("Kelvora/conf"),
         [](const QString &out, auto) { return IsPlainFile(out + "/Kelvora/conf"); }},
        {"link-target-of-4096-bytes", WithEntry({.name = "Kelvora/conf", .data = QByteArray(4096, 'a'), .mode = 0120777}),
         why.arg("Kelvora/conf"), [](const QString &out, auto) { return !Made(out, "Kelvora/conf"); }},
        // The local header names the entry otherwise, by its name or a
        // Unicode path field: unzip goes on with the catalogue's name and
        // ends with a warning, which fails the unpack.
        {"local-name-differs", WithEntry({.name = "Kelvora/data", .data = "x", .localName = "Kelvora/atad"}),
         twoNames.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data"); }, 1},
        {"local-unicode-path-differs",
         WithEntry({.name = "Kelvora/data", .data = "x", .localExtra = TestZip::UnicodePathField("Kelvora/data", "Kelvora/atad")}),
         twoNames.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data"); }, 1},
        // No local header where the catalogue says one is: skipped.
        {"local-signature-wrong", WithEntry({.name = "Kelvora/data", .data = "x", .localSignature = 0x04044b50}),
         unreadable, [](const QString &out, auto) { return !Made(out, "Kelvora/data"); }, 2},
        // unzip takes the compression method, the UTF-8 flag, the CRC and
        // the sizes from the local header: another method (one it lacks
        // leaves an empty file), flag, CRC or size there makes the file
        // otherwise, or fails it once written.
        {"local-method-unzip-lacks", WithEntry({.name = "Kelvora/data", .data = "data", .localMethod = 14}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data") && SizeOf(out, "Kelvora/data") == 0; }, 1},
        {"local-method-differs",
         WithEntry({.name = "Kelvora/data", .data = QByteArray(100, 'd'), .deflate = true, .localMethod = 0}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data") && SizeOf(out, "Kelvora/data") != 100; }, 2},
        {"local-utf8-flag-differs", WithEntry({.name = "Kelvora/é", .data = "x", .flags = 0x0800, .localFlags = 0}),
         why.arg("Kelvora/é"), [](const QString &out, auto) { return Made(out, "Kelvora/é"); }, 1},
        {"local-crc-differs", WithEntry({.name = "Kelvora/data", .data = "data", .localCrc = 1234}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data"); }, 2},
        {"local-size-differs", WithEntry({.name = "Kelvora/data", .data = "hello world", .localPackedSize = 5}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return SizeOf(out, "Kelvora/data") == 5; }, 2},
        {"local-zip64-size-differs",
         WithEntry({.name = "Kelvora/data", .data = "hello world", .localExtra = TestZip::Zip64SizeField(5), .localPackedSize = 0xffffffff}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return SizeOf(out, "Kelvora/data") == 5; }, 2},
        // A data descriptor flag in the local header with zero sizes and no
        // descriptor after the data: written, then unzip fails on the bytes
        // the missing descriptor would take. Zero sizes without the flag:
        // an empty file.
        {"descriptor-flag-without-descriptor",
         WithEntry({.name = "Kelvora/data", .data = "data", .flags = 0x0008, .localCrc = 0, .localPackedSize = 0, .localSize = 0}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data"); }, 12},
        {"zero-local-sizes-without-descriptor-flag",
         WithEntry({.name = "Kelvora/data", .data = "data", .flags = 0x0008, .localFlags = 0, .localCrc = 0, .localPackedSize = 0,
                    .localSize = 0, .descriptor = TestZip::StoredDescriptor("data", true, false)}),
         why.arg("Kelvora/data"), [](const QString &out, auto) { return Made(out, "Kelvora/data") && SizeOf(out, "Kelvora/data") == 0; }},
        // Data that covers the next entry's local header, or the catalogue:
        // unzip writes what it can, then refuses the overlap.
        {"data-overlaps-the-next-entry", Overlapping(false), unreadable,
         [](const QString &out, auto) { return SizeOf(out, "Kelvora/a") > 4; }, 12},
        {"data-overlaps-the-catalogue", Overlapping(true), unreadable,
         [](const QString &out, auto) { return SizeOf(out, "Kelvora/a") > 4; }, 12},
    };
    UseRecordingUnzip();
    for (int locale = 0; locale < 2; ++locale) {
        const ScopedVariable userLocale("LC_ALL", UserLocales[locale]);
        for (const auto &c : cases) {
            const QString archive = dir.filePath(QString(c.name) + ".zip");
            ASSERT_TRUE(c.zip.Write(archive));
            QProcess unzip;
            // Nothing to answer a question with.
            unzip.setStandardInputFile(QProcess::nullDevice());
            unzip.start("/usr/bin/unzip", {"-qq", archive, "-d", unpackedBy(c.name, locale, "unzip")});
            ASSERT_TRUE(unzip.waitForFinished());
            EXPECT_TRUE(c.unzipMakes(unpackedBy(c.name, locale, "unzip"), UserLocales[locale]))
                << c.name << " " << UserLocales[locale].constData();
            if (c.unzipEnds) {
                EXPECT_EQ(unzip.exitCode(), *c.unzipEnds) << c.name;
            }
            const QString out = unpackedBy(c.name, locale, "shell");
            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_FALSE(Unpack(archive, out)) << c.name << " " << UserLocales[locale].constData();
                EXPECT_EQ(Reason, c.reason) << c.name << " " << UserLocales[locale].constData();
                EXPECT_FALSE(ToolRan()) << c.name << " " << UserLocales[locale].constData();
                EXPECT_FALSE(QFileInfo::exists(out)) << c.name << " " << UserLocales[locale].constData();
            }
        }
    }
}

// Names that unzip writes as they stand are unpacked exactly as listed,
// whatever the user's locale: ASCII from any system, names beyond it from
// the systems whose names unzip leaves alone, and paths up to the system's
// limit below the destination.
TEST_F(ZipShellTest, NamesUnzipWritesAsTheyStandAreUnpackedExactlyInEitherLocale)
{
    QByteArray ascii;
    for (char c = 0x20; c < 0x7f; ++c) {
        if (c != '/' && c != '\\')
            ascii += c;
    }
    const QString out = dir.filePath("out");
    struct Case
    {
        QString name;
        TestZip::Entry entry;
    };
    QList<Case> cases = {
        {"ascii-from-ms-dos", {.name = "Kelvora/" + ascii, .data = "x", .mode = 0, .madeBy = 0}},
        {"ascii-from-unix", {.name = "Kelvora/" + ascii, .data = "x"}},
        {"ascii-folder-from-ms-dos", {.name = "Kelvora/Read Me/", .data = {}, .mode = 0, .madeBy = 0}},
        {"suffix-in-a-folder", {.name = "Kelvora/d;1/x", .data = "x"}},
        {"semicolon-before-others", {.name = "Kelvora/a;1x", .data = "x"}},
        {"utf8-from-unix", {.name = "Kelvora/é", .data = "x", .flags = 0x0800}},
        // With any extra field, unzip takes a name marked as UTF-8 for
        // Unicode and writes it in the characters of its locale.
        {"utf8-with-a-timestamp", {.name = "Kelvora/é", .data = "x", .extra = TestZip::TimestampField(), .flags = 0x0800}},
        {"utf8-folder-with-a-timestamp",
         {.name = "Kelvora/日本/", .data = {}, .mode = 040755, .extra = TestZip::TimestampField(), .flags = 0x0800}},
        {"utf8-beyond-the-plane-with-a-timestamp",
         {.name = "Kelvora/\xf0\x9f\x98\x80.png", .data = "x", .extra = TestZip::TimestampField(), .flags = 0x0800}},
        {"utf8-with-its-own-unicode-path",
         {.name = "Kelvora/é", .data = "x", .extra = TestZip::UnicodePathField("Kelvora/é", "Kelvora/é"), .flags = 0x0800}},
        // As Info-ZIP's zip writes it on Unix: UTF-8, not marked.
        {"utf8-unmarked-from-unix", {.name = "Kelvora/é", .data = "x", .extra = TestZip::TimestampField()}},
    };
    // Each system whose names unzip leaves alone (all that it knows but
    // MS-DOS, OS/2 and Windows NTFS), made by version 5.0, at which it reads
    // NTFS names in their code page.
    for (const quint8 system : {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 30}) {
        cases.append({QStringLiteral("utf8-from-system-%1").arg(system),
                      {.name = "Kelvora/é", .data = "x", .flags = 0x0800, .madeBy = system, .madeByVersion = 50}});
    }
    // Links from each system whose links unzip makes links, the longest
    // target and name part, the latest version it can do, and the attribute
    // of a volume label from a system that has none.
    for (const quint8 system : {2, 3, 5, 16, 30}) {
        cases.append({QStringLiteral("link-from-system-%1").arg(system),
                      {.name = "Kelvora/conf", .data = "kelvora", .mode = 0120777, .madeBy = system}});
    }
    cases.append({"link-target-of-4095-bytes", {.name = "Kelvora/conf", .data = Repeated(".", 2044, "kelvora").toUtf8(), .mode = 0120777}});
    cases.append({"part-of-255-bytes", {.name = "Kelvora/" + QByteArray(255, 'a'), .data = "x"}});
    cases.append({"version-needed-4.6", {.name = "Kelvora/data", .data = "x", .versionNeeded = 3 << 8 | 46}});
    cases.append({"volume-label-attribute-from-unix", {.name = "Kelvora/data", .data = "x", .attributes = 0x08}});
    cases.append({"longest-file-path", {.name = NameOfPath(out, PATH_MAX - 1, false), .data = "x"}});
    cases.append({"longest-folder-path", {.name = NameOfPath(out, PATH_MAX - 2, true), .data = {}, .mode = 040755}});
    UseRecordingUnzip();
    for (const QByteArray &locale : UserLocales) {
        const ScopedVariable userLocale("LC_ALL", locale);
        for (const Case &c : cases) {
            const QString archive = dir.filePath("kept.zip");
            ASSERT_TRUE(WithEntry(c.entry).Write(archive));
            EXPECT_TRUE(Unpack(archive, out)) << c.name.toStdString() << " " << locale.constData() << ": "
                                              << Reason.toStdString();
            EXPECT_TRUE(ToolRan()) << c.name.toStdString();
            EXPECT_EQ(ItemsBelow(out), ListedItems({"Kelvora/kelvora", c.entry.name}))
                << c.name.toStdString() << " " << locale.constData();
            Ruvo::DeleteRecursive(out);
        }
    }
}

// Names of parts of one byte cost the check of the catalogue memory in
// proportion to the archive, however long they are: names too long for a
// path below any destination (65,535 bytes) are refused before anything is
// made of them, and names just short enough (4,000 bytes) list each folder
// once, as its part below the folder holding it, until the bound of items
// refuses them. The check is measured in a process of its own, where its
// peak memory is its own.
TEST_F(ZipShellTest, LongNamesCostTheCheckMemoryInProportionToTheArchive)
{
    const std::pair<TestZip, QString> cases[] = {
        // Too long for any path: refused at once.
        {TestZip::WithNamesOfParts("L", 4, 65535),
         "The update holds an item that would not be unpacked as listed: “"
             + QString::fromLatin1(TestZip::NameOfParts("L0", 65535)) + "”."},
        // Just short enough: refused at the bound of items.
        {TestZip::WithNamesOfParts("N", 51, 4000), "The update holds more than 100000 items."},
    };
    UseRecordingUnzip();
    for (size_t c = 0; c < std::size(cases); ++c) {
        const QString archive = dir.filePath(QStringLiteral("long-%1.zip").arg(c));
        ASSERT_TRUE(cases[c].first.Write(archive));
        const QString out = dir.filePath("out");
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(Unpack(archive, out)) << c;
            EXPECT_EQ(Reason, cases[c].second) << c;
            EXPECT_FALSE(ToolRan()) << c;
            EXPECT_FALSE(QFileInfo::exists(out)) << c;
        }
        const MeasuredInChild check = MeasureInChild([&archive] { Ruvo::ZipShell::RefusalOf(archive); });
        ASSERT_TRUE(check.measured) << c;
        RecordProperty(QStringLiteral("peak-%1").arg(c).toStdString(), QString::number(check.peakGrowth).toStdString());
#ifndef __SANITIZE_ADDRESS__
        // At its peak the check holds no more than 64 bytes for each byte of
        // the archive. (The address sanitizer's allocator keeps what is
        // freed for a while and adds to every allocation: the figure is the
        // ordinary build's.)
        const qint64 archiveBytes = QFileInfo(archive).size();
        EXPECT_LT(check.peakGrowth, 64 * archiveBytes)
            << c << ": " << check.peakGrowth << " bytes at the peak for an archive of " << archiveBytes;
#endif
    }
}

// Archives zip makes unpack exactly as they list, with a link, an empty
// file and an empty folder, also written to a pipe (data descriptors after
// the data, Zip64 fields in the local headers) and read from one. Written
// to a pipe, zip stores what a link points to: it cannot store a link
// there.
TEST_F(ZipShellTest, ArchivesZipMakesUnpackAsTheyListAlsoWhenStreamed)
{
    const QDir source(dir.filePath("source"));
    ASSERT_TRUE(source.mkpath("Kelvora/lib/folder"));
    const auto write = [&source](const QString &name, const QByteArray &bytes) {
        QFile file(source.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QByteArray text = QByteArray("hello\n").repeated(40000);
    ASSERT_TRUE(write("Kelvora/kelvora", "#!/bin/sh\n"));
    ASSERT_TRUE(write("Kelvora/lib/empty", {}));
    ASSERT_TRUE(write("Kelvora/lib/text", text));
    ASSERT_TRUE(write("Kelvora/lib/noise", noise));
    ASSERT_TRUE(QFile::link("../kelvora", source.filePath("Kelvora/lib/link")));
    const QList<QByteArray> tree = ListedItems({"Kelvora/kelvora", "Kelvora/lib/empty", "Kelvora/lib/folder/",
                                                "Kelvora/lib/link", "Kelvora/lib/noise", "Kelvora/lib/text"});
    const QString archive = dir.filePath("made.zip");
    const struct
    {
        const char *name;
        QStringList arguments; // "-" as the archive: written to a pipe
        QByteArray input;      // written to zip through a pipe
        QList<QByteArray> items;
        bool linkKept = false;
    } cases[] = {
        {"links-kept", {"-qry", archive, "Kelvora"}, {}, tree, true},
        {"links-kept-zip64", {"-qry", "-fz", archive, "Kelvora"}, {}, tree, true},
        {"to-a-pipe", {"-qr", "-", "Kelvora"}, {}, tree},
        {"to-a-pipe-without-zip64", {"-qr", "-fz-", "-", "Kelvora"}, {}, tree},
        {"from-a-pipe-to-a-pipe", {"-q", "-", "-"}, text, {"-"}},
        {"nothing-from-a-pipe-to-a-pipe", {"-q", "-", "-"}, "", {"-"}},
    };
    UseRecordingUnzip();
    for (const auto &c : cases) {
        QFile::remove(archive);
        QProcess zip;
        zip.setWorkingDirectory(source.path());
        zip.start("/usr/bin/zip", c.arguments);
        zip.write(c.input);
        zip.closeWriteChannel();
        ASSERT_TRUE(zip.waitForFinished()) << c.name;
        ASSERT_EQ(zip.exitCode(), 0) << c.name << ": " << zip.readAllStandardError().constData();
        if (c.arguments.contains("-")) {
            ASSERT_TRUE(TestZip::WriteBytes(archive, zip.readAllStandardOutput())) << c.name;
        }
        const QString out = dir.filePath("out");
        EXPECT_TRUE(Unpack(archive, out)) << c.name << ": " << Reason.toStdString();
        EXPECT_TRUE(ToolRan()) << c.name;
        EXPECT_EQ(ItemsBelow(out), c.items) << c.name;
        EXPECT_EQ(QFileInfo(out + "/Kelvora/lib/link").isSymLink(), c.linkKept) << c.name;
        Ruvo::DeleteRecursive(out);
    }
}

// The files below folder by the bytes of their paths, with their bytes.
QMap<QByteArray, QByteArray> FilesBelow(const QString &folder)
{
    QMap<QByteArray, QByteArray> files;
    for (const QByteArray &item : ItemsBelow(folder)) {
        QFile file(QFile::decodeName(QFile::encodeName(folder) + '/' + item));
        if (!item.endsWith('/') && file.open(QIODevice::ReadOnly))
            files.insert(item, file.readAll());
    }
    return files;
}

// An application holding zip files is an ordinary update: the signature of
// an inner zip's end record near the end of the archive is no second end
// record. Archives made by zip (which stores files named .zip as they are)
// and written entry by entry, a Zip64 one among them, unpack as unzip
// unpacks them on its own, byte for byte.
TEST_F(ZipShellTest, ArchivesHoldingZipFilesUnpackAsUnzipUnpacksThem)
{
    TestZip inner;
    inner.AddFile("word/document.xml", "<w:document>Quarterly report</w:document>");
    inner.AddFile("[Content_Types].xml", "<Types/>");
    const QByteArray document = inner.Bytes();
    const QByteArray emptyZip = TestZip::EndRecord(0, 0, 0);
    QByteArray data(100 * 1024, '\0');
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);

    // The application folder zip is given.
    const QDir source(dir.filePath("source"));
    ASSERT_TRUE(source.mkpath("app/res"));
    const auto write = [&source](const QString &name, const QByteArray &bytes) {
        QFile file(source.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write("app/kelvora", "#!/bin/sh\n"));
    ASSERT_TRUE(QFile::setPermissions(source.filePath("app/kelvora"),
                                      QFile::permissions(source.filePath("app/kelvora")) | QFileDevice::ExeOwner));
    ASSERT_TRUE(write("app/res/inner.zip", document));
    // zip writes what it is given in that order: the 100 KB it is given
    // after the inner zip take that out of the archive's last 64 KiB.
    const auto zipped = [&source](const QList<QStringList> &runs) {
        const QString archive = source.filePath("made.zip");
        QFile::remove(archive);
        for (const QStringList &arguments : runs) {
            QProcess zip;
            zip.setWorkingDirectory(source.path());
            zip.start("/usr/bin/zip", QStringList{"-q", archive} + arguments);
            if (!zip.waitForFinished() || zip.exitCode() != 0)
                return QByteArray();
        }
        QFile file(archive);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray madeByZip = zipped({{"-r", "app"}});
    ASSERT_FALSE(madeByZip.isEmpty());
    ASSERT_TRUE(source.mkpath("app/zz"));
    ASSERT_TRUE(write("app/zz/data.bin", data));
    const QByteArray dataAfter = zipped({{"-r", "app", "-x", "app/zz/*"}, {"-r", "app/zz"}});
    ASSERT_FALSE(dataAfter.isEmpty());

    // Written entry by entry, stored as zip files are: a document among the
    // last entries, a jar and an empty zip as the very last.
    TestZip withDocument;
    withDocument.AddFile("app/kelvora", "#!/bin/sh\n", true);
    withDocument.AddFile("app/docs/report.docx", document);
    withDocument.AddFile("app/docs/readme.txt", "Read the report.");
    TestZip withJar;
    withJar.AddFile("app/kelvora", "#!/bin/sh\n", true);
    withJar.AddFile("app/lib/tool.jar", document);
    withJar.AddFile("app/lib/empty.zip", emptyZip);
    const struct
    {
        const char *name;
        QByteArray archive;
        QList<QByteArray> items;
    } cases[] = {
        {"zip-stores-an-inner-zip", madeByZip, ListedItems({"app/kelvora", "app/res/inner.zip"})},
        {"100-KB-after-the-inner-zip", dataAfter, ListedItems({"app/kelvora", "app/res/inner.zip", "app/zz/data.bin"})},
        {"stored-document-among-the-last-entries", withDocument.Bytes(),
         ListedItems({"app/kelvora", "app/docs/report.docx", "app/docs/readme.txt"})},
        {"stored-jar-and-an-empty-zip-last", withJar.Bytes(),
         ListedItems({"app/kelvora", "app/lib/tool.jar", "app/lib/empty.zip"})},
        {"zip64-with-a-stored-document", withDocument.Zip64Bytes(),
         ListedItems({"app/kelvora", "app/docs/report.docx", "app/docs/readme.txt"})},
    };
    UseRecordingUnzip();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = dir.filePath(QString(c.name) + ".zip");
        ASSERT_TRUE(TestZip::WriteBytes(archive, c.archive));
        QProcess unzip;
        unzip.setStandardInputFile(QProcess::nullDevice());
        unzip.start("/usr/bin/unzip", {"-qq", archive, "-d", dir.filePath(QString(c.name) + "-unzip")});
        ASSERT_TRUE(unzip.waitForFinished());
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().constData();
        const QString out = dir.filePath(QString(c.name) + "-shell");
        const bool unpacked = Unpack(archive, out);
        EXPECT_TRUE(unpacked) << Reason.toStdString();
        EXPECT_EQ(ToolRan(), unpacked);
        if (!unpacked) {
            continue;
        }
        EXPECT_EQ(ItemsBelow(out), c.items);
        EXPECT_EQ(ItemsBelow(out), ItemsBelow(dir.filePath(QString(c.name) + "-unzip")));
        EXPECT_EQ(FilesBelow(out), FilesBelow(dir.filePath(QString(c.name) + "-unzip")));
        EXPECT_TRUE(QFileInfo(out + "/app/kelvora").isExecutable());
    }
    EXPECT_EQ(FilesBelow(dir.filePath("stored-jar-and-an-empty-zip-last-shell")).value("app/lib/empty.zip"), emptyZip);
}

// The options a user gives unzip in UNZIP and UNZIPOPT change what it
// writes (here: no folders, names in lower case); the shell's unzip takes
// none of them.
TEST_F(ZipShellTest, TheUsersOwnUnzipOptionsDoNotChangeWhatIsUnpacked)
{
    const TestZip zip = WithEntry({.name = "Kelvora/README.TXT", .data = "x", .mode = 0, .madeBy = 0});
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    const QList<QByteArray> listed = ListedItems({"Kelvora/kelvora", "Kelvora/README.TXT"});
    const struct
    {
        const char *variable;
        QByteArray options;
        QList<QByteArray> unzipMakes;
    } cases[] = {
        {"UNZIP", "-j", {"README.TXT", "kelvora"}},
        {"UNZIPOPT", "-L", ListedItems({"Kelvora/kelvora", "kelvora/readme.txt"})},
    };
    for (const auto &c : cases) {
        const ScopedVariable options(c.variable, c.options);
        const QString observed = dir.filePath(QString(c.variable) + "-unzip");
        QProcess unzip;
        unzip.start("/usr/bin/unzip", {"-qq", dir.filePath("a.zip"), "-d", observed});
        ASSERT_TRUE(unzip.waitForFinished());
        EXPECT_EQ(ItemsBelow(observed), c.unzipMakes) << c.variable;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_TRUE(Unpack(dir.filePath("a.zip"), dir.filePath("out"))) << c.variable << ": " << Reason.toStdString();
            EXPECT_EQ(ItemsBelow(dir.filePath("out")), listed) << c.variable;
            Ruvo::DeleteRecursive(dir.filePath("out"));
        }
    }
}

TEST_F(ZipShellTest, AnArchiveBeyondTheUnpackBoundsIsRefusedBeforeItIsUnpacked)
{
    const ScopedUnpackBounds bounds(64 * 1024);
    TestZip big;
    big.AddFile("app/kelvora", "#!/bin/sh\n", true);
    big.AddFile("app/a", QByteArray(40 * 1024, 'a'));
    big.AddFile("app/b", QByteArray(40 * 1024, 'b'));
    ASSERT_TRUE(big.Write(dir.filePath("big.zip")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Unpack(dir.filePath("big.zip"), dir.filePath("out")));
        EXPECT_EQ(Reason, "The update would take more than the 64 KiB allowed once unpacked.");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    }

    // Within the bound, but not within the free space of the destination.
    TestZip fits;
    fits.AddFile("app/kelvora", "#!/bin/sh\n", true);
    fits.AddFile("app/a", QByteArray(60 * 1024, 'a'));
    ASSERT_TRUE(fits.Write(dir.filePath("fits.zip")));
    QString asked;
    Ruvo::SetFreeSpaceForTests([&asked](const QString &folder) {
        asked = folder;
        return qint64(50 * 1024);
    });
    EXPECT_FALSE(Unpack(dir.filePath("fits.zip"), dir.filePath("out")));
    EXPECT_EQ(Reason, "There is not enough free disk space to unpack the update.");
    EXPECT_EQ(asked, dir.filePath("out"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    Ruvo::SetFreeSpaceForTests(nullptr);
    EXPECT_TRUE(Unpack(dir.filePath("fits.zip"), dir.filePath("out"))) << Reason.toStdString();

    // A hundred thousand items at the most, the folders that hold them
    // included.
    const auto many = [](int files) {
        TestZip zip;
        for (int i = 0; i < files; ++i)
            zip.AddFile(QStringLiteral("f/%1").arg(i), {});
        return zip;
    };
    ASSERT_TRUE(TestZip::WriteBytes(dir.filePath("most.zip"), many(99999).Zip64Bytes()));
    EXPECT_EQ(Ruvo::ZipShell::RefusalOf(dir.filePath("most.zip")), "");
    ASSERT_TRUE(TestZip::WriteBytes(dir.filePath("more.zip"), many(100000).Zip64Bytes()));
    EXPECT_EQ(Ruvo::ZipShell::RefusalOf(dir.filePath("more.zip")), "The update holds more than 100000 items.");
}

TEST_F(ZipShellTest, WhatTheToolWritesIsBoundedWhateverTheCatalogueDeclares)
{
    const ScopedUnpackBounds bounds(1024 * 1024, 50);
    // A deflated entry that declares 1000 bytes and unpacks to 8 MiB.
    TestZip bomb;
    bomb.AddFile("app/kelvora", "#!/bin/sh\n", true);
    bomb.AddZeros("app/data", 8 * 1024 * 1024, 1000);
    ASSERT_TRUE(bomb.Write(dir.filePath("bomb.zip")));
    ASSERT_LT(QFileInfo(dir.filePath("bomb.zip")).size(), 64 * 1024);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Unpack(dir.filePath("bomb.zip"), dir.filePath("out")));
        EXPECT_EQ(Reason, "The update would take more than the 1 MiB allowed once unpacked.");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    }

    // A tool that goes on writing into what the catalogue lists, or on
    // making items, is stopped once past the bound.
    TestZip small;
    small.AddFile("app/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(small.Write(dir.filePath("small.zip")));
    const struct
    {
        const char *name;
        QByteArray body;
        QString reason;
    } tools[] = {
        {"endless-unzip", "mkdir -p \"$5/app\"\nwhile :; do head -c 65536 /dev/zero >> \"$5/app/kelvora\"; sleep 0.01; done\n",
         "The update would take more than the 1 MiB allowed once unpacked."},
        {"swarming-unzip", "mkdir -p \"$5/app\"\ni=0\nwhile :; do i=$((i+1)); : > \"$5/app/f$i\"; done\n",
         "The update holds more than 50 items."},
    };
    for (const auto &tool : tools) {
        Ruvo::ZipShell::SetUnzipToolForTests(Tool(tool.name, tool.body));
        EXPECT_FALSE(Unpack(dir.filePath("small.zip"), dir.filePath("out"))) << tool.name;
        EXPECT_EQ(Reason, tool.reason) << tool.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out"))) << tool.name;
        // A synchronous unpack is measured as it waits.
        Ruvo::ZipShell shell;
        shell.SetSynchronous(true);
        QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
        shell.Decompress(dir.filePath("small.zip"), dir.filePath("out"));
        EXPECT_EQ(failed.size(), 1) << tool.name;
        EXPECT_EQ(shell.ErrorReason(), tool.reason) << tool.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out"))) << tool.name;
    }
}

// The destination's file system keeps a margin free: an archive that
// would leave less is refused before the tool runs, and a tool that writes
// on (declared sizes can lie) is stopped once it would leave less, each
// time and in both modes. The free space is a stand-in that shrinks by
// what is written.
TEST_F(ZipShellTest, TheToolIsStoppedBeforeItTakesTheFreeSpaceMargin)
{
    const qint64 margin = Ruvo::ZipShell::FreeSpaceMargin;
    const QString out = dir.filePath("out");
    std::atomic<qint64> freeBefore{0};
    Ruvo::SetFreeSpaceForTests([&freeBefore, out](const QString &) { return freeBefore - BytesBelow(out); });
    const QString noSpace = "There is not enough free disk space to unpack the update.";

    TestZip zip;
    zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
    zip.AddFile("app/data", QByteArray(100 * 1024, 'd'));
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    const qint64 declared = 10 + 100 * 1024;
    UseRecordingUnzip();
    freeBefore = declared + margin - 1;
    for (const bool synchronous : {false, true}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(Unpack(dir.filePath("a.zip"), out, synchronous)) << synchronous;
            EXPECT_EQ(Reason, noSpace) << synchronous;
            EXPECT_FALSE(ToolRan()) << synchronous;
            EXPECT_FALSE(QFileInfo::exists(out)) << synchronous;
        }
    }
    // Exactly the declared size and the margin: the archive unpacks.
    freeBefore = declared + margin;
    for (const bool synchronous : {false, true}) {
        EXPECT_TRUE(Unpack(dir.filePath("a.zip"), out, synchronous)) << Reason.toStdString();
        EXPECT_TRUE(ToolRan());
        Ruvo::DeleteRecursive(out);
    }

    // A tool that writes on past what is declared, with 2 MiB to spare
    // beyond the margin, well within the bound.
    const ScopedUnpackBounds bounds(16 * 1024 * 1024);
    Ruvo::ZipShell::SetUnzipToolForTests(
        Tool("endless-unzip", "mkdir -p \"$5/app\"\nwhile :; do head -c 262144 /dev/zero >> \"$5/app/kelvora\"; sleep 0.01; done\n"));
    freeBefore = declared + margin + 2 * 1024 * 1024;
    for (const bool synchronous : {false, true}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(Unpack(dir.filePath("a.zip"), out, synchronous)) << synchronous;
            EXPECT_EQ(Reason, noSpace) << synchronous;
            EXPECT_FALSE(QFileInfo::exists(out)) << synchronous;
        }
    }
    Ruvo::FinishPendingDeletions();
    for (const QString &left : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(left.startsWith(".ruvo-removing") || left == "out") << left.toStdString();
}

// A tmpfs of the given size mounted at folder + "/small" for the life of
// the object, detached once the removals under way have ended; only root
// can mount one, and Path() is empty where none could be.
class ScopedTmpfs
{
public:
    ScopedTmpfs(const QString &folder, const QString &size)
        : mPath(folder + "/small"), mMount({"-t", "tmpfs", "-o", "size=" + size, "tmpfs", Made(mPath)})
    {
        if (!mMount.Mounted())
            mPath.clear();
    }
    ~ScopedTmpfs() { Ruvo::FinishPendingDeletions(); }
    QString Path() const { return mPath; }
    // What is on it once the removals under way have ended.
    QStringList Left() const
    {
        Ruvo::FinishPendingDeletions();
        return QDir(mPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    static QString Made(const QString &folder)
    {
        QDir().mkpath(folder);
        return folder;
    }

    QString mPath;
    ScopedMount mMount;
};

// The least free space of the file system that holds folder, read every
// millisecond from the making of the object on.
class LowestFreeSpace
{
public:
    explicit LowestFreeSpace(const QString &folder) : mFolder(QFile::encodeName(folder))
    {
        mReader = std::thread([this] {
            while (!mStop) {
                struct statvfs info;
                if (::statvfs(mFolder.constData(), &info) == 0)
                    mLowest = std::min<qint64>(mLowest, qint64(info.f_bavail) * qint64(info.f_frsize));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~LowestFreeSpace()
    {
        mStop = true;
        mReader.join();
    }
    qint64 Lowest() const { return mLowest; }

private:
    QByteArray mFolder;
    std::atomic_bool mStop{false};
    std::atomic<qint64> mLowest{std::numeric_limits<qint64>::max()};
    std::thread mReader;
};

// The margin on a real file system of 96 MiB (a tmpfs): an archive that
// would leave less than the margin is refused before the tool runs, one
// that leaves the margin unpacks, and a tool that writes on is stopped
// before the file system is full.
TEST_F(ZipShellTest, OnASmallFileSystemTheFreeSpaceMarginIsKept)
{
    const ScopedTmpfs small(dir.path(), "96m");
    if (small.Path().isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString out = small.Path() + "/out";
    const auto declaring = [](qsizetype bytes, qint64 declaredSize) {
        TestZip zip;
        zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
        zip.AddZeros("app/data", bytes, declaredSize);
        return zip;
    };
    UseRecordingUnzip();
    ASSERT_TRUE(declaring(1024, 40 * 1024 * 1024).Write(dir.filePath("40.zip")));
    EXPECT_FALSE(Unpack(dir.filePath("40.zip"), out));
    EXPECT_EQ(Reason, "There is not enough free disk space to unpack the update.");
    EXPECT_FALSE(ToolRan());
    EXPECT_EQ(small.Left(), QStringList());
    ASSERT_TRUE(declaring(8 * 1024 * 1024, 8 * 1024 * 1024).Write(dir.filePath("8.zip")));
    EXPECT_TRUE(Unpack(dir.filePath("8.zip"), out)) << Reason.toStdString();
    EXPECT_TRUE(ToolRan());
    Ruvo::DeleteRecursive(out);

    // A write that fails for want of space ends the stand-in, marked.
    const QByteArray full = QFile::encodeName(dir.filePath("full"));
    Ruvo::ZipShell::SetUnzipToolForTests(Tool("endless-unzip", "mkdir -p \"$5/app\"\nwhile :; do head -c 1048576 /dev/zero >> \"$5/app/kelvora\" || { touch '" + full + "'; exit 1; }; sleep 0.02; done\n"));
    for (const bool synchronous : {false, true}) {
        EXPECT_FALSE(Unpack(dir.filePath("8.zip"), out, synchronous)) << synchronous;
        EXPECT_EQ(Reason, "There is not enough free disk space to unpack the update.") << synchronous;
        EXPECT_FALSE(QFileInfo::exists(full)) << synchronous;
        EXPECT_EQ(small.Left(), QStringList()) << synchronous;
    }
}

// Tens of thousands of folders ahead of one entry that declares 1,000
// bytes and holds more than the file system: walking the folders takes
// longer than unzip needs to fill it, and the free space is read apart
// from that walk, so unzip is stopped with most of the margin left, in
// both modes, and what it made goes.
TEST_F(ZipShellTest, ManyFoldersAheadOfAnEntryThatFillsTheFileSystemLeaveTheMargin)
{
    const ScopedTmpfs small(dir.path(), "96m");
    if (small.Path().isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString archive = dir.filePath("filling.zip");
    {
        TestZip zip;
        zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
        for (int i = 0; i < 40000; ++i)
            zip.AddFolder(QStringLiteral("app/d/%1").arg(i));
        zip.Add({.name = "app/filling", .data = QByteArray(112 * 1024 * 1024, '\0'), .declaredSize = 1000});
        ASSERT_TRUE(zip.Write(archive));
    }
    const QString out = small.Path() + "/out";
    for (const bool synchronous : {false, true}) {
        qint64 lowest = 0;
        {
            const LowestFreeSpace seen(small.Path());
            EXPECT_FALSE(Unpack(archive, out, synchronous)) << synchronous;
            lowest = seen.Lowest();
        }
        RecordProperty(synchronous ? "lowestFreeSynchronous" : "lowestFree", QString::number(lowest).toStdString());
        EXPECT_EQ(Reason, "There is not enough free disk space to unpack the update.") << synchronous;
        EXPECT_GT(lowest, Ruvo::ZipShell::FreeSpaceMargin / 2) << synchronous;
        EXPECT_EQ(small.Left(), QStringList()) << synchronous;
    }
}

// The free space is read on its own schedule: the walk that measures what
// the tool has written, however long it takes (held here at its first
// item), does not delay it, and the tool is stopped once less than the
// margin is free while that walk is still held, in both modes.
TEST_F(ZipShellTest, TheFreeSpaceIsReadWhileTheWalkOfWhatIsWrittenIsUnderWay)
{
    std::atomic_bool held{false}, release{false};
    Ruvo::ZipShell::SetWalkHookForTests([&] {
        held = true;
        const QDeadlineTimer longest(3000);
        while (!release && !longest.hasExpired())
            QThread::msleep(5);
        held = false;
    });
    const auto unhook = qScopeGuard([&] {
        release = true;
        QThreadPool::globalInstance()->waitForDone();
        Ruvo::ZipShell::SetWalkHookForTests(nullptr);
    });
    // Plenty free until the walk is held, then less than the margin.
    Ruvo::SetFreeSpaceForTests([&held](const QString &) {
        return held ? Ruvo::ZipShell::FreeSpaceMargin - 1 : qint64(1) << 40;
    });
    // A tool that makes its folder and waits; a synchronous run of it is
    // ended after 2 s at the latest.
    Ruvo::ZipShell::SetToolTimeLimitForTests(2000);
    Ruvo::ZipShell::SetUnzipToolForTests(Tool("waiting-unzip", "mkdir -p \"$5/app\"\nexec sleep 30\n"));
    TestZip zip;
    zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    for (const bool synchronous : {false, true}) {
        release = false;
        Ruvo::ZipShell shell;
        shell.SetSynchronous(synchronous);
        QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
        bool heldWhenStopped = false;
        QObject::connect(&shell, &Ruvo::ZipShell::Error, [&] { heldWhenStopped = held; });
        shell.Decompress(dir.filePath("a.zip"), dir.filePath("out"));
        EXPECT_TRUE(WaitFor([&] { return !failed.isEmpty(); }, 5000)) << synchronous;
        EXPECT_TRUE(heldWhenStopped) << synchronous;
        EXPECT_EQ(shell.ErrorReason(), "There is not enough free disk space to unpack the update.") << synchronous;
        shell.Close();
        release = true;
        QThreadPool::globalInstance()->waitForDone();
        Ruvo::FinishPendingDeletions();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out"))) << synchronous;
    }
}

// The application may hold the interface thread for seconds (a request it
// waits for); unzip does not wait with it. Once less than the margin is
// free, or it has made more items than allowed, the tool is ended at once
// from the watcher's own thread, while the interface thread is still held;
// once back, that thread reports why and removes what was made. As root
// the test runs again as another user.
TEST_F(ZipShellTest, TheToolIsStoppedWhileTheInterfaceThreadIsHeld)
{
    if (::geteuid() == 0) {
        const std::optional<int> asAnother = RunThisTestAsAnotherUser("ZipShellTest.TheToolIsStoppedWhileTheInterfaceThreadIsHeld");
        if (asAnother) {
            EXPECT_EQ(*asAnother, 0);
        } else {
            RecordProperty("asAnotherUser", "cannot run as another user here");
        }
    }
    const ScopedUnpackBounds bounds(qint64(1) << 30, 50);
    std::atomic_bool low{false};
    Ruvo::SetFreeSpaceForTests([&low](const QString &) {
        return low ? Ruvo::ZipShell::FreeSpaceMargin - 1 : qint64(1) << 40;
    });
    // A tool that makes its folder, tells its id, and once told to go on
    // does what the case gives and waits.
    const QByteArray idFile = QFile::encodeName(dir.filePath("tool-id"));
    const QByteArray goFile = QFile::encodeName(dir.filePath("go"));
    const struct
    {
        const char *name;
        bool lowSpace;
        QByteArray then;
        QString reason;
    } cases[] = {
        {"no space", true, "", "There is not enough free disk space to unpack the update."},
        {"too many items", false, "i=0\nwhile [ $i -lt 100 ]; do i=$((i+1)); : > \"$5/app/f$i\"; done\n",
         "The update holds more than 50 items."},
    };
    TestZip zip;
    zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    const QString out = dir.filePath("out");
    Ruvo::ZipShell shell;
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    for (const auto &held : cases) {
        low = false;
        QFile::remove(QFile::decodeName(idFile));
        QFile::remove(QFile::decodeName(goFile));
        Ruvo::ZipShell::SetUnzipToolForTests(Tool("waiting-unzip", "mkdir -p \"$5/app\"\necho $$ > '" + idFile + ".new' && mv '"
                                                                       + idFile + ".new' '" + idFile + "'\nwhile [ ! -e '"
                                                                       + goFile + "' ]; do sleep 0.01; done\n" + held.then
                                                                       + "exec sleep 30\n"));
        failed.clear();
        shell.Decompress(dir.filePath("a.zip"), out);
        qint64 tool = 0;
        ASSERT_TRUE(WaitFor([&] {
            QFile id(QFile::decodeName(idFile));
            return id.open(QIODevice::ReadOnly) && (tool = id.readAll().trimmed().toLongLong()) > 0;
        })) << held.name;
        // Held: no event is taken here for 3 s at the most.
        low = held.lowSpace;
        QFile(QFile::decodeName(goFile)).open(QIODevice::WriteOnly);
        const QDeadlineTimer holding(3000);
        while (!ProcessEnded(tool) && !holding.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(ProcessEnded(tool)) << held.name << ": the tool still runs after the interface thread was held for 3 s";
        EXPECT_TRUE(failed.isEmpty()) << held.name;
        EXPECT_TRUE(WaitFor([&] { return !failed.isEmpty(); }, 5000)) << held.name;
        EXPECT_EQ(failed.size(), 1) << held.name;
        EXPECT_EQ(shell.ErrorReason(), held.reason) << held.name;
        EXPECT_FALSE(shell.IsRunning()) << held.name;
        Ruvo::FinishPendingDeletions();
        EXPECT_FALSE(QFileInfo::exists(out)) << held.name;
    }
}

// The same on a real file system of 96 MiB (a tmpfs), with an entry that
// declares 1,000 bytes and inflates to more than it holds: the interface
// thread held for 3 s as unzip starts writing, unzip is stopped with most
// of the margin left.
TEST_F(ZipShellTest, AnEntryThatFillsTheFileSystemWhileTheInterfaceThreadIsHeldLeavesTheMargin)
{
    const ScopedTmpfs small(dir.path(), "96m");
    if (small.Path().isEmpty())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    TestZip zip;
    zip.AddFile("app/kelvora", "#!/bin/sh\n", true);
    zip.AddZeros("app/filling", 112 * 1024 * 1024, 1000);
    ASSERT_TRUE(zip.Write(dir.filePath("filling.zip")));
    const QString out = small.Path() + "/out";
    qint64 lowest = 0;
    Ruvo::ZipShell shell;
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    {
        const LowestFreeSpace seen(small.Path());
        shell.Decompress(dir.filePath("filling.zip"), out);
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(out) || !failed.isEmpty(); }));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        lowest = seen.Lowest();
    }
    RecordProperty("lowestFree", QString::number(lowest).toStdString());
    EXPECT_GT(lowest, Ruvo::ZipShell::FreeSpaceMargin / 2);
    EXPECT_TRUE(WaitFor([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(shell.ErrorReason(), "There is not enough free disk space to unpack the update.");
    EXPECT_EQ(small.Left(), QStringList());
}

// unzip closes folders to their modes once it has written into them; a
// refused unpack goes all the same, folders its walk had not opened yet
// included. Permissions do not hold root back, so as root the test runs
// itself again as another user.
TEST_F(ZipShellTest, ARefusedUnpackGoesWholeAlsoWhereItsFoldersAreClosed)
{
    if (::geteuid() == 0) {
        const std::optional<int> asAnother = RunThisTestAsAnotherUser("ZipShellTest.ARefusedUnpackGoesWholeAlsoWhereItsFoldersAreClosed");
        if (!asAnother)
            GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(*asAnother, 0);
        return;
    }
    // The link out is refused on the second level, before the walk reaches
    // the closed folder on the third.
    TestZip zip;
    zip.AddLink("x/up", "../..");
    TestZip::Entry closed;
    closed.name = "z/y/w/";
    closed.mode = 040000u;
    zip.Add(closed);
    zip.AddFile("z/y/w/file", "x");
    ASSERT_TRUE(zip.Write(dir.filePath("closed.zip")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Unpack(dir.filePath("closed.zip"), dir.filePath("out")));
        EXPECT_EQ(Reason, "The update holds a link that points outside the application: “x/up”.");
        Ruvo::FinishPendingDeletions();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"closed.zip"});
    }
}

TEST_F(ZipShellTest, UnpackedModesLoseGroupAndOtherWriteAndSetId)
{
    TestZip zip;
    zip.AddFileWithMode("Kelvora/kelvora", "#!/bin/sh\n", 0777);
    zip.AddFileWithMode("Kelvora/helper", "x", 06755);
    zip.AddFileWithMode("Kelvora/readme", "x", 0664);
    zip.AddFolder("Kelvora/lib");
    zip.AddFileWithMode("Kelvora/lib/plugin", "x", 0646);
    const QString archive = dir.filePath("modes.zip");
    ASSERT_TRUE(zip.Write(archive));
    const QString out = dir.filePath("out");
    ASSERT_TRUE(Unpack(archive, out)) << Reason.toStdString();
    const auto mode = [&](const char *path) {
        struct stat info;
        ::lstat(QFile::encodeName(out + "/" + path).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode("Kelvora/kelvora"), 0755u);
    EXPECT_EQ(mode("Kelvora/helper") & 07022, 0u);
    EXPECT_EQ(mode("Kelvora/helper") & 0700, 0700u);
    EXPECT_EQ(mode("Kelvora/readme"), 0644u);
    EXPECT_EQ(mode("Kelvora/lib/plugin"), 0644u);
    EXPECT_EQ(mode("Kelvora") & 0022, 0u);
    EXPECT_EQ(mode("Kelvora/lib") & 0022, 0u);
}

TEST_F(ZipShellTest, CloseStopsAnUnpackMidwayAndRemovesItsFolder)
{
    // An unzip that writes part of the tree, then hangs.
    const QString tool = dir.filePath("slow-unzip");
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nmkdir -p \"$5/Kelvora\" && touch \"$5/Kelvora/partial\" && exec sleep 60\n");
    }
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    Ruvo::ZipShell::SetUnzipToolForTests(tool);
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    const QString out = dir.filePath("out");

    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::DecompressCompleted);
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    // Twice: once while the catalogue is read, once while the tool runs.
    shell.Decompress(dir.filePath("a.zip"), out);
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
    shell.Decompress(dir.filePath("a.zip"), out);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(out + "/Kelvora/partial"); }));
    EXPECT_TRUE(shell.IsRunning());
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_FALSE(QFileInfo::exists(out));
    QTest::qWait(200);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);

    // The same shell unpacks the next archive as usual.
    Ruvo::ZipShell::SetUnzipToolForTests({});
    shell.Decompress(dir.filePath("a.zip"), out);
    ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }));
    EXPECT_TRUE(QFileInfo(out + "/Kelvora/kelvora").isExecutable());
}

// Close returns while the worker reading a long catalogue is held at its
// first entry, and the worker then stops at its next one.
TEST_F(ZipShellTest, CloseDuringTheCatalogueCheckReturnsAtOnceAndTheCheckStops)
{
    TestZip zip;
    for (int i = 0; i < 20000; ++i)
        zip.AddFile(QStringLiteral("app/f%1").arg(i), {});
    ASSERT_TRUE(zip.Write(dir.filePath("long.zip")));
    QSemaphore atFirstEntry, goOn;
    std::atomic_bool heldUntilClose{false}, released{false};
    std::atomic_int readAfterRelease{0};
    Ruvo::ZipCatalogue::SetEntryHookForTests([&](quint64 entry) {
        if (entry == 0) {
            atFirstEntry.release();
            goOn.tryAcquire(1, 10000);
            released = true;
        } else if (released) {
            ++readAfterRelease;
        }
    });
    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::DecompressCompleted);
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    shell.Decompress(dir.filePath("long.zip"), dir.filePath("out"));
    ASSERT_TRUE(atFirstEntry.tryAcquire(1, 10000));
    shell.Close();
    heldUntilClose = !released;
    EXPECT_FALSE(shell.IsRunning());
    goOn.release();
    QThreadPool::globalInstance()->waitForDone(10000);
    Ruvo::ZipCatalogue::SetEntryHookForTests(nullptr);
    EXPECT_TRUE(heldUntilClose);
    EXPECT_LE(readAfterRelease, 1);
    QTest::qWait(100);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

TEST_F(ZipShellTest, TheToolNeverWaitsForAnAnswerAndASynchronousRunEndsAfterItsBound)
{
    // unzip asks whether to unpack an entry stored "in VMS format" (the
    // catalogue refuses such an entry, so a stand-in gives unzip one); with
    // nothing to read the question ends the tool, each time.
    TestZip vms;
    vms.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    TestZip::Entry odd;
    odd.name = "Kelvora/record";
    odd.data = "data";
    odd.versionNeeded = 0x0214;
    vms.Add(odd);
    ASSERT_TRUE(vms.Write(dir.filePath("vms.zip")));
    TestZip plain;
    plain.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(plain.Write(dir.filePath("plain.zip")));
    Ruvo::ZipShell::SetUnzipToolForTests(
        Tool("asked-unzip", "exec /usr/bin/unzip -qq -n '" + QFile::encodeName(dir.filePath("vms.zip")) + "' -d \"$5\"\n"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Unpack(dir.filePath("plain.zip"), dir.filePath("vms-out")));
        EXPECT_EQ(Reason, "The update archive could not be unpacked.");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("vms-out")));
    }

    // The tool reads an empty input and runs in a session of its own, away
    // from any terminal (where unzip would ask for a password).
    const QString session = dir.filePath("session");
    Ruvo::ZipShell::SetUnzipToolForTests(
        Tool("reading-unzip", "cat > /dev/null\necho \"$$ $(awk '{print $6}' /proc/$$/stat)\" > '"
                                  + QFile::encodeName(session) + "'\nexec /usr/bin/unzip \"$@\"\n"));
    TestZip zip;
    zip.AddFile("Kelvora/kelvora", "#!/bin/sh\n", true);
    ASSERT_TRUE(zip.Write(dir.filePath("a.zip")));
    ASSERT_TRUE(Unpack(dir.filePath("a.zip"), dir.filePath("a-out"))) << Reason.toStdString();
    QFile ids(session);
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
    const QList<QByteArray> pidAndSession = ids.readAll().trimmed().split(' ');
    ASSERT_EQ(pidAndSession.size(), 2);
    EXPECT_EQ(pidAndSession[0], pidAndSession[1]);

    // A synchronous run whose tool never ends is ended at its bound, and
    // again on the next attempt, whatever the operation; what it made goes.
    Ruvo::ZipShell::SetUnzipToolForTests(Tool("hanging-unzip", "mkdir -p \"$5/Kelvora\"\nexec sleep 30\n"));
    Ruvo::ZipShell::SetZipToolForTests(Tool("hanging-zip", "exec sleep 30\n"));
    Ruvo::ZipShell::SetToolTimeLimitForTests(300);
    const struct
    {
        const char *name;
        std::function<void(Ruvo::ZipShell &)> start;
        QString made;
        QString reason;
    } operations[] = {
        {"unpack", [&](Ruvo::ZipShell &shell) { shell.Decompress(dir.filePath("a.zip"), dir.filePath("sync-out")); },
         dir.filePath("sync-out"), "The update archive could not be unpacked."},
        {"pack", [&](Ruvo::ZipShell &shell) { shell.Compress(dir.filePath("a-out"), dir.filePath("packed.zip")); },
         dir.filePath("packed.zip"), "The archive could not be made."},
    };
    Ruvo::ZipShell shell;
    shell.SetSynchronous(true);
    QSignalSpy unpacked(&shell, &Ruvo::ZipShell::DecompressCompleted);
    QSignalSpy packed(&shell, &Ruvo::ZipShell::CompressCompleted);
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    for (const auto &operation : operations) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const qsizetype before = failed.size();
            operation.start(shell);
            EXPECT_FALSE(shell.IsRunning()) << operation.name;
            EXPECT_EQ(failed.size(), before + 1) << operation.name;
            EXPECT_EQ(shell.ErrorReason(), operation.reason) << operation.name;
            EXPECT_FALSE(QFileInfo::exists(operation.made)) << operation.name;
        }
    }
    Ruvo::ZipShell::SetToolTimeLimitForTests(0);
    EXPECT_TRUE(unpacked.isEmpty());
    EXPECT_TRUE(packed.isEmpty());
}

TEST_F(ZipShellTest, TheExecutableMustBeAPlainRegularExecutableFile)
{
    QDir(dir.path()).mkpath("app/folder");
    QFile plain(dir.filePath("app/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile runnable(dir.filePath("app/kelvora"));
    ASSERT_TRUE(runnable.open(QIODevice::WriteOnly));
    runnable.close();
    runnable.setPermissions(runnable.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::link("kelvora", dir.filePath("app/linked")));
    const QString app = dir.filePath("app");
    EXPECT_TRUE(Ruvo::UpdateInitiater::CheckReplacement(app, "kelvora", nullptr));
    // Reasons for the user, naming the executable.
    QString why;
    EXPECT_FALSE(Ruvo::UpdateInitiater::CheckReplacement(app, "missing", &why));
    EXPECT_EQ(why, "The update holds no executable “missing”.");
    EXPECT_FALSE(Ruvo::UpdateInitiater::CheckReplacement(app, "plain", &why));
    EXPECT_EQ(why, "“plain” in the update is not an executable file.");
    for (const QString name : {"", ".", "..", "../app/kelvora", "folder", "plain", "linked", "missing", "a\\b"}) {
        QString why;
        EXPECT_FALSE(Ruvo::UpdateInitiater::CheckReplacement(app, name, &why)) << name.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST_F(ZipShellTest, CompressKeepsTheSourceAsTopEntry)
{
    QDir(dir.path()).mkpath("Kelvora/lib");
    QFile file(dir.filePath("Kelvora/lib/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::CompressCompleted);
    shell.Compress(dir.filePath("Kelvora"));
    ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }));
    EXPECT_EQ(done.first().at(0).toString(), dir.filePath("Kelvora.zip"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(dir.filePath("Kelvora.zip")), "Kelvora");
}

TEST_F(ZipShellTest, CompressMakesExactlyTheArchiveNamedAndAFailedOneLeavesNothing)
{
    const auto makeSource = [&](const QString &name) {
        QDir(dir.path()).mkpath(name + "/lib");
        QFile file(dir.filePath(name + "/lib/a.txt"));
        return file.open(QIODevice::WriteOnly) && file.write("a") == 1;
    };
    const QString odd = "My \"App\" $HOME 'x'";
    ASSERT_TRUE(makeSource(odd));
    ASSERT_TRUE(makeSource("Second"));
    const QString archive = dir.filePath("archive");
    Ruvo::ZipShell shell;
    QSignalSpy done(&shell, &Ruvo::ZipShell::CompressCompleted);
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    const auto compress = [&](const QString &source) {
        const qsizetype before = done.size() + failed.size();
        shell.Compress(dir.filePath(source), archive);
        return WaitFor([&] { return done.size() + failed.size() > before; }) && failed.isEmpty();
    };

    // A name without ".zip" is the archive itself; a second run replaces it.
    ASSERT_TRUE(compress(odd));
    EXPECT_EQ(done.last().at(0).toString(), archive);
    EXPECT_FALSE(QFileInfo::exists(archive + ".zip"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(archive), odd);
    ASSERT_TRUE(compress("Second"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(archive), "Second");
    // With no destination, a source named with a trailing "/" is packed beside itself.
    shell.Compress(dir.filePath("Second/"));
    ASSERT_TRUE(WaitFor([&] { return done.size() == 3; }));
    EXPECT_EQ(done.last().at(0).toString(), dir.filePath("Second.zip"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(dir.filePath("Second.zip")), "Second");

    // A missing source fails, twice, leaving no archive; then it comes.
    QFile::remove(archive);
    EXPECT_FALSE(compress("Third"));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(shell.ErrorReason(), "The archive could not be made.");
    EXPECT_FALSE(compress("Third"));
    EXPECT_EQ(failed.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
    ASSERT_TRUE(makeSource("Third"));
    failed.clear();
    ASSERT_TRUE(compress("Third"));
    EXPECT_EQ(Ruvo::ZipShell::ContentsOf(archive), "Third");

    // The same shell unpacks what it packed.
    QSignalSpy unpacked(&shell, &Ruvo::ZipShell::DecompressCompleted);
    shell.Decompress(archive, dir.filePath("out"));
    ASSERT_TRUE(WaitFor([&] { return unpacked.size() == 1; }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/Third/lib/a.txt")));

    // No archive (or source) at all is refused before anything runs.
    EXPECT_THROW(shell.Decompress({}, dir.filePath("none")), RuvoException);
    EXPECT_THROW(shell.Compress({}), RuvoException);
    EXPECT_THROW(Ruvo::ZipShell::ContentsOf({}), RuvoException);
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
}

TEST_F(ZipShellTest, TheWindowsUnpackerRefusesOnThisPlatformAndTouchesNothing)
{
    const QString archive = dir.filePath("a.zip");
    Ruvo::ZipShell shell;
    QSignalSpy failed(&shell, &Ruvo::ZipShell::Error);
    try {
        shell.WindowsUnzip(archive, dir.filePath("out"));
        ADD_FAILURE() << "no exception";
    } catch (const RuvoException &error) {
        EXPECT_EQ(error.Message(), "This function cannot be used on this platform.");
        EXPECT_EQ(error.Location(), "Ruvo.ZipShell.WindowsUnzip");
    }
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(shell.CurrentOperation(), Ruvo::ZipShell::Operation::NoOperation);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

} // namespace
