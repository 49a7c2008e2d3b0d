/*
 * Checks that PreferencesFile keeps a list of skipped versions across a save and a load, writes it
 * as indented JSON under IgnoreVersionsPref, and loads an empty list from any content that lacks a
 * usable array. It also checks that a save that cannot write leaves the earlier file as it was.
 */
#include "tests/update/engine/EngineTestSupport.h"
#include "update/engine/feed/PreferencesFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(PreferencesFile, SkippedVersionsSurviveAndACorruptFileGivesAnEmptyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Ruvo_Preferences");
    // No file exists yet, so Load is expected to give an empty list rather than fail.
    EXPECT_TRUE(Ruvo::PreferencesFile::Load(path).isEmpty());
    ASSERT_TRUE(Ruvo::PreferencesFile::Save(path, {"1.1.0", "1.2b3"}));
    EXPECT_EQ(Ruvo::PreferencesFile::Load(path), (QStringList{"1.1.0", "1.2b3"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\n    \"IgnoreVersionsPref\": [\n")); // indented form
    file.close();

    const struct
    {
        const char *content;
        QStringList list;
    } cases[] = {
        {R"({"Other": 1})", {}},
        {R"({"IgnoreVersionsPref": ["1.0", 2, true, null], "Other": 1})", {"1.0", "2", "true", ""}},
        {R"({"IgnoreVersionsPref": "1.0"})", {}},
        {"{not json", {}},
        {"[]", {}},
        {"\xFF\xFE\x00", {}},
    };
    // Each case overwrites the same path. Scalars inside the array come back as strings and null
    // as an empty string, while a non-array value or content that does not parse gives no entries.
    for (const auto &c : cases) {
        WriteFile(path, c.content);
        EXPECT_EQ(Ruvo::PreferencesFile::Load(path), c.list) << c.content;
    }
    // A file that cannot be written keeps the old one whole.
    WriteFile(path, R"({"IgnoreVersionsPref": ["1.0"]})");
    // Only the directory is made unwriteable. It is made writeable again before the Load so the
    // old content can be read and the temporary directory can be removed.
    if (!SetUnwriteable(dir.path(), true))
        GTEST_SKIP() << "this file system cannot make a file unwriteable here";
    EXPECT_FALSE(Ruvo::PreferencesFile::Save(path, {"2.0"}));
    ASSERT_TRUE(SetUnwriteable(dir.path(), false));
    EXPECT_EQ(Ruvo::PreferencesFile::Load(path), QStringList{"1.0"});
    // A missing parent folder also fails the save, so Save does not create folders.
    EXPECT_FALSE(Ruvo::PreferencesFile::Save(dir.filePath("no/such/folder/file"), {}));
}

} // namespace
