#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/files/FileUtilities.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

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

} // namespace
