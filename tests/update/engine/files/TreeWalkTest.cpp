#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"
#include "update/engine/files/TreeWalk.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

namespace {

// Names are bytes to the file system; those that are no UTF-8 text are
// walked and deleted like any other.
TEST(TreeWalk, TreesAreWalkedAndDeletedByTheBytesOfTheirNames)
{
    TestFolder dir;
    const QByteArray tree = QFile::encodeName(dir.filePath("tree"));
    ASSERT_TRUE(MakeRawFolder(tree));
    ASSERT_TRUE(MakeRawFile(tree + "/a.txt"));
    ASSERT_TRUE(MakeRawFolder(tree + "/\xfd", 0777));
    ASSERT_TRUE(MakeRawFile(tree + "/\xfd/open.txt", 0666));
    ASSERT_TRUE(MakeRawFolder(tree + "/\xfd/\xc3\x28"));
    ASSERT_TRUE(MakeRawFile(tree + "/\xfd/\xc3\x28/deep"));
    ASSERT_TRUE(MakeRawLink(tree + "/\xfd/esc", "../../../../../../etc/passwd"));
    ASSERT_TRUE(MakeRawLink(tree + "/\xfe", "/etc"));
    ASSERT_TRUE(MakeRawFile(tree + "/\x9bname"));

    EXPECT_TRUE(Ruvo::IsWriteableRecursive(QFile::decodeName(tree)));
    Ruvo::DeleteRecursive(QFile::decodeName(tree));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(tree)));
    EXPECT_TRUE(QFileInfo::exists("/etc/passwd"));
}

// count parts joined by "/", and then last.
QByteArray Parts(const QByteArray &part, int count, const QByteArray &last = {})
{
    QByteArrayList parts(count, part);
    if (!last.isEmpty())
        parts.append(last);
    return parts.join('/');
}

// The check looks a link's target up from the folder it has reached, with
// only a few folders held open: folders deep down a chain are let go, and
// found again from above or, as a way climbs back, from below. Whichever
// way, it finds the folder the system finds, and so the link esc that
// leads from it to the top: app/t leads out when its way reaches esc and
// climbs one more, as the system follows it. (Below c 100 deep, each
// folder holds a folder x as well.)
TEST(TreeWalk, LinksDownAChainLeadWhereTheSystemLeads)
{
    TestFolder dir;
    const QByteArray tree = QFile::encodeName(dir.filePath("tree"));
    const QByteArray app = tree + "/app";
    ASSERT_TRUE(MakeRawFolder(tree));
    ASSERT_TRUE(MakeRawFolder(app));
    QByteArray chain = app;
    for (int level = 1; level <= 150; ++level) {
        chain += "/c";
        ASSERT_TRUE(MakeRawFolder(chain));
        if (level == 100) {
            ASSERT_TRUE(MakeRawLink(chain + "/esc", Parts("..", 100)));
        }
        if (level >= 100) {
            ASSERT_TRUE(MakeRawFolder(chain + "/x"));
        }
    }
    chain = app;
    for (int level = 1; level <= 60; ++level) {
        chain += "/d";
        ASSERT_TRUE(MakeRawFolder(chain));
    }
    ASSERT_TRUE(MakeRawLink(app + "/p", Parts("c", 100)));

    const struct
    {
        const char *name;
        QByteArray target; // of app/t
        bool inside;
    } cases[] = {
        // Down 150 folders, up 50 without a look-up.
        {"down-and-up", Parts("c", 150) + "/" + Parts("..", 50, "esc/.."), false},
        {"down-and-up-inside", Parts("c", 150) + "/" + Parts("..", 50, "esc"), true},
        // Up 50 folders, a name looked up in each.
        {"up-looking-in-each", Parts("c", 150) + "/" + Parts("x/../..", 50, "esc/.."), false},
        // Back through p to the folder it leads to, let go on the way down
        // another chain.
        {"back-through-link", "p/x/../" + Parts("..", 100) + "/" + Parts("d", 60) + "/" + Parts("..", 60, "p/esc/.."), false},
        {"back-through-link-inside", "p/x/../" + Parts("..", 100) + "/" + Parts("d", 60) + "/" + Parts("..", 60, "p/esc"), true},
    };
    for (const auto &c : cases) {
        ::unlink((app + "/t").constData());
        ASSERT_TRUE(MakeRawLink(app + "/t", c.target)) << c.name;
        char real[PATH_MAX];
        ASSERT_TRUE(::realpath((app + "/t").constData(), real)) << c.name;
        const QByteArray followed(real);
        EXPECT_EQ(followed == app || followed.startsWith(app + '/'), c.inside) << c.name << ": " << real;
        const QString reason = Ruvo::TreeRefusal(QFile::decodeName(tree), true, Ruvo::MaxUpdateItems());
        EXPECT_EQ(reason, c.inside ? QString() : "The update holds a link that points outside the application: “app/t”.")
            << c.name;
    }
}

} // namespace
