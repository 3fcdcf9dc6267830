// The trash as desktop file managers read it: the file in files/, its record in info/ naming the
// original path and the deletion time, free names for files of the same name, the folders made on
// a fresh account, and a move that fails leaving the file and no record.
#include "test_home.h"
#include "trash.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace
{

juce::File home()
{
    return juce::File(tessmar_test::fresh_home());
}

class Trash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("XDG_DATA_HOME");
        home().getChildFile(".local").deleteRecursively();
        home().getChildFile("data").deleteRecursively();
        work = home().getChildFile("trash test");
        work.deleteRecursively();
        ASSERT_TRUE(work.createDirectory().wasOk());
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        home().getChildFile(".local").deleteRecursively();
        home().getChildFile("data").deleteRecursively();
        work.deleteRecursively();
    }

    juce::File file(const juce::String& name, const juce::String& text)
    {
        const auto f = work.getChildFile(name);
        EXPECT_TRUE(f.replaceWithText(text, false, false, nullptr));
        return f;
    }
    // The record's lines after its header, as key=value.
    static juce::StringPairArray record(const juce::File& info)
    {
        juce::StringArray lines;
        lines.addLines(info.loadFileAsString());
        juce::StringPairArray fields;
        EXPECT_EQ(lines[0], "[Trash Info]");
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].isNotEmpty())
                fields.set(lines[i].upToFirstOccurrenceOf("=", false, false),
                           lines[i].fromFirstOccurrenceOf("=", false, false));
        return fields;
    }

    juce::File work;
};

TEST_F(Trash, ARecordNamesTheOriginalPathEncodedAndTheLocalTime)
{
    const juce::Time when(2024, 1, 5, 7, 8, 9, 0, true);
    struct Row
    {
        const char* path;
        const char* encoded;
    };
    const Row rows[] = {
        { "/home/u/Pad.txt", "/home/u/Pad.txt" },
        { "/home/u/TORV Audio/My Lead (soft).txt", "/home/u/TORV%20Audio/My%20Lead%20%28soft%29.txt" },
        { "/h/a-b_c.d~e/100%.txt", "/h/a-b_c.d~e/100%25.txt" },
        { "/h/K\xc3\xa4se#1?.txt", "/h/K%C3%A4se%231%3F.txt" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(tessmar::trash_record(juce::String::fromUTF8(row.path), when),
                  "[Trash Info]\nPath=" + juce::String(row.encoded) + "\nDeletionDate=2024-02-05T07:08:09\n")
            << row.path;
}

// Where the trash is and what it holds before the move: a fresh account without any of it, a
// trash with its folders, one under XDG_DATA_HOME, and one whose files/ lacks info/.
TEST_F(Trash, AFileGoesIntoFilesWithItsRecordWhereverTheTrashStands)
{
    struct Row
    {
        const char* what;
        const char* data_home; // XDG_DATA_HOME below the home folder, or none
        const char* made;      // folders made first, below the trash
    };
    const Row rows[] = {
        { "no trash at all (a fresh account)", nullptr, nullptr },
        { "a trash with both folders", nullptr, "files info" },
        { "a trash without info/", nullptr, "files" },
        { "XDG_DATA_HOME", "data/share", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        home().getChildFile(".local").deleteRecursively();
        home().getChildFile("data").deleteRecursively();
        if (row.data_home != nullptr)
            setenv("XDG_DATA_HOME", home().getChildFile(row.data_home).getFullPathName().toRawUTF8(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        const auto trash =
            home().getChildFile(row.data_home != nullptr ? row.data_home : ".local/share").getChildFile("Trash");
        if (row.made != nullptr)
        {
            for (const auto& sub : juce::StringArray::fromTokens(row.made, false))
                ASSERT_TRUE(trash.getChildFile(sub).createDirectory().wasOk());
        }

        const auto pad = file("Pad Soft.txt", "the preset");
        const auto before = juce::Time::getCurrentTime();
        ASSERT_TRUE(tessmar::move_to_trash(pad));
        EXPECT_FALSE(pad.exists());
        EXPECT_EQ(trash.getChildFile("files/Pad Soft.txt").loadFileAsString(), "the preset");
        const auto info = trash.getChildFile("info/Pad Soft.txt.trashinfo");
        ASSERT_TRUE(info.existsAsFile());
        const auto fields = record(info);
        EXPECT_EQ(fields["Path"], work.getFullPathName().replace(" ", "%20") + "/Pad%20Soft.txt");
        // Local time, to the second, between the call's start and now.
        const auto stamp = fields["DeletionDate"];
        ASSERT_EQ(stamp.length(), 19) << stamp;
        const juce::Time deleted(stamp.substring(0, 4).getIntValue(), stamp.substring(5, 7).getIntValue() - 1,
                                 stamp.substring(8, 10).getIntValue(), stamp.substring(11, 13).getIntValue(),
                                 stamp.substring(14, 16).getIntValue(), stamp.substring(17, 19).getIntValue(), 0, true);
        EXPECT_GE(deleted.toMilliseconds(), before.toMilliseconds() - 1000);
        EXPECT_LE(deleted.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds());
        // The folders it made are the user's alone.
        for (const auto& folder : { trash, trash.getChildFile("files"), trash.getChildFile("info") })
        {
            struct stat st
            {
            };
            ASSERT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &st), 0);
            const bool made_here =
                row.made != nullptr && (folder == trash || juce::String(row.made).contains(folder.getFileName()));
            if (!made_here)
            {
                EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.getFullPathName();
            }
        }
    }
}

// Files of one name deleted in turn, a trashed file whose record went, and a record whose file
// went: each file gets the lowest free "stem.N.ext", and nothing already there is replaced.
TEST_F(Trash, FilesOfTheSameNameTakeTheNextFreeName)
{
    const auto trash = home().getChildFile(".local/share/Trash");
    ASSERT_TRUE(trash.getChildFile("files").createDirectory().wasOk());
    ASSERT_TRUE(trash.getChildFile("info").createDirectory().wasOk());
    ASSERT_TRUE(trash.getChildFile("files/Pad.3.txt").replaceWithText("orphan"));
    ASSERT_TRUE(trash.getChildFile("info/Pad.4.txt.trashinfo").replaceWithText("[Trash Info]\n"));

    for (const char* expected : { "Pad.txt", "Pad.2.txt", "Pad.5.txt" })
    {
        ASSERT_TRUE(tessmar::move_to_trash(file("Pad.txt", expected)));
        EXPECT_EQ(trash.getChildFile("files").getChildFile(expected).loadFileAsString(), expected);
        EXPECT_TRUE(trash.getChildFile("info").getChildFile(juce::String(expected) + ".trashinfo").existsAsFile());
    }
    EXPECT_EQ(trash.getChildFile("files/Pad.3.txt").loadFileAsString(), "orphan");
    EXPECT_FALSE(trash.getChildFile("info/Pad.3.txt.trashinfo").exists());
    EXPECT_FALSE(trash.getChildFile("files/Pad.4.txt").exists());
}

// What the trash cannot take stays where it was, and no record is left to list a file that is
// not there. Permissions do not stop root: the trash's folders are files instead.
TEST_F(Trash, AMoveThatCannotBeDoneLeavesTheFileAndNoRecord)
{
    const auto trash = home().getChildFile(".local/share/Trash");
    struct Row
    {
        const char* what;
        std::function<juce::File()> make; // the file to trash
    };
    const Row rows[] = {
        { "files/ is a file",
          [&]
          {
              EXPECT_TRUE(trash.createDirectory().wasOk());
              EXPECT_TRUE(trash.getChildFile("files").replaceWithText("x"));
              return file("Pad.txt", "kept");
          } },
        { "the trash is a file",
          [&]
          {
              EXPECT_TRUE(trash.getParentDirectory().createDirectory().wasOk());
              EXPECT_TRUE(trash.replaceWithText("x"));
              return file("Pad.txt", "kept");
          } },
        { "a missing file", [&] { return work.getChildFile("Gone.txt"); } },
        { "a folder",
          [&]
          {
              EXPECT_TRUE(work.getChildFile("Folder").createDirectory().wasOk());
              return work.getChildFile("Folder");
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        home().getChildFile(".local").deleteRecursively();
        const auto f = row.make();
        const bool existed = f.exists();
        EXPECT_FALSE(tessmar::move_to_trash(f));
        EXPECT_EQ(f.exists(), existed);
        if (f.existsAsFile())
        {
            EXPECT_EQ(f.loadFileAsString(), "kept");
        }
        EXPECT_TRUE(trash.getChildFile("info").findChildFiles(juce::File::findFiles, false, "*").isEmpty());
    }
}

} // namespace
