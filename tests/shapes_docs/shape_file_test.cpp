// Shape files and the clipboard file: binary XML with root "OneShape", saved by replacing the old
// file in one step and loaded with every outside file treated as untrusted.
#include "docs/shape_files.h"
#include "docs_test_util.h"
#include "test_home.h"
#include "writes_fail.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace docs_test;

namespace
{

// Whatever an earlier run left under this name is removed, because several tests count the files
// in the folder and expect an exact number.
juce::File scratch_folder(const char* name)
{
    auto f = juce::File(tessmar_test::fresh_home()).getChildFile("shape_file_test").getChildFile(name);
    f.deleteRecursively();
    EXPECT_TRUE(f.createDirectory());
    return f;
}

// The loader returns a raw pointer that the caller has to delete; the unique_ptr takes it over,
// and null stands for a refused file.
std::unique_ptr<KALP_SHAPE_Store> load(const juce::File& f)
{
    auto path = f.getFullPathName();
    return std::unique_ptr<KALP_SHAPE_Store>(SG::Load_Current_Shape_from_Path(path));
}

// Gives a generator whose only curve is at index 0, so index 0 is the one that can be saved and 1
// is already out of range.
SGPtr sg_with(const std::vector<Seg>& curve)
{
    auto sg = fresh_sg();
    sg->clear_SG_LFO_SHAPE();
    sg->SG_LFO_SHAPE->push_back(make_store(curve).release());
    sg->Update_Morph();
    return sg;
}

// Its y and control values are whole hundred-thousandths (0.125 is 12500), so saving loses nothing
// and the loaded curve can be compared exactly. It has two segments where straight_line has one,
// which lets the shared clipboard test tell them apart by size.
const std::vector<Seg> bent = { { 0.0f, 0.25f, 0.125f, 0.875f, 0.5f, 0.75f }, { 0.5f, 0.75f, 0.5f, 0.5f, 1.0f, 0.0f } };

TEST(ShapeFile, FixturesLoadOrAreRefused)
{
    struct Row
    {
        const char* file;
        std::vector<Seg> expected; // empty: no curve
    };
    // Two kinds of damage are told apart: bad numbers inside a sound structure are replaced or
    // clamped and still give a curve, while a wrong root, missing segments or broken XML gives
    // none.
    const Row rows[] = {
        { "straight_line.xml", straight_line },
        { "two_segments.xml",
          { { 0.0f, v1e5(10000), v1e5(20000), v1e5(90000), 0.5f, v1e5(80000) },
            { 0.5f, v1e5(80000), 0.5f, 0.5f, 1.0f, v1e5(30000) } } },
        { "lowercase_root.xml", straight_line },
        { "not_finite.xml", straight_line },
        { "out_of_range.xml", { { 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } } },
        { "other_root.xml", {} },
        { "empty_root.xml", {} },
        { "zero_segments.xml", {} },
        { "nos_mismatch.xml", {} },
        { "non_numeric.xml", {} },
        { "plain_text.xml", {} },
        { "truncated.xml", {} },
        { "header_only.xml", {} },
        { "bad_magic.xml", {} },
        { "deep_nesting.xml", {} },
        { "doctype_entities.xml", {} },
        { "processing_instruction.xml", {} },
        { "unfinished_escape.xml", {} },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.file);
        // A missing file gives null as well, so without this check a misspelt name would let a
        // refusal row pass.
        ASSERT_TRUE(fixture("shape_files/" + std::string(r.file)).existsAsFile());
        auto s = load(fixture("shape_files/" + std::string(r.file)));
        if (r.expected.empty())
            EXPECT_EQ(s, nullptr);
        else
        {
            ASSERT_NE(s, nullptr);
            expect_segments(s.get(), r.expected);
        }
    }
    // The rows compare segments only; the start, speed and flag attributes of the curve itself are
    // checked here.
    auto two = load(fixture("shape_files/two_segments.xml"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->ST, 0.25f);
    EXPECT_EQ(two->SP, 2.0f);
    EXPECT_TRUE(two->LI);
}

TEST(ShapeFile, SaveThenLoadGivesTheSameCurve)
{
    const auto dir = scratch_folder("roundtrip");
    auto sg = sg_with(bent);
    (*sg->SG_LFO_SHAPE)[0]->SP = 4.0f;
    auto path = dir.getChildFile("bent.xml").getFullPathName();
    // The second argument is the index of the curve in the generator's list.
    ASSERT_TRUE(sg->Save_Shape_to_Path(path, 0));

    // The file is the binary wrapper of a "OneShape" root holding one "Shape".
    juce::MemoryBlock bytes;
    ASSERT_TRUE(juce::File(path).loadFileAsData(bytes));
    // The file is decoded with JUCE's own function and not with the loader under test, so a
    // mistake shared by writer and loader cannot hide.
    auto root = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), int(bytes.getSize()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "OneShape");
    ASSERT_EQ(root->getNumChildElements(), 1);
    EXPECT_EQ(root->getChildElement(0)->getTagName(), "Shape");

    auto back = load(juce::File(path));
    ASSERT_NE(back, nullptr);
    expect_same_curve(back.get(), (*sg->SG_LFO_SHAPE)[0]);
    // Only the file itself is left in the folder: no temporary file survives a save.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // This count includes hidden files, so a leftover whose name starts with a dot is found too.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(ShapeFile, ClipboardLivesInTheShapeFolderGiven)
{
    const auto shapes = scratch_folder("Shapes");
    // Before anything is saved the folder has no clipboard file, and that must read as "no curve".
    EXPECT_EQ(SG::Load_Current_Shape_from_Clipboard(shapes), nullptr);
    auto sg = sg_with(bent);
    // The clipboard loader gets only the folder, so the file has to be saved under exactly this
    // name to be found.
    auto path = shapes.getChildFile("Clipboard.xml").getFullPathName();
    ASSERT_TRUE(sg->Save_Shape_to_Path(path, 0));
    std::unique_ptr<KALP_SHAPE_Store> pasted(SG::Load_Current_Shape_from_Clipboard(shapes));
    ASSERT_NE(pasted, nullptr);
    expect_same_curve(pasted.get(), (*sg->SG_LFO_SHAPE)[0]);
}

// A save that cannot complete reports failure and leaves the old file as it was.
TEST(ShapeFile, FailedSaveKeepsTheOldFile)
{
    const auto dir = scratch_folder("failures");
    auto old_sg = sg_with(bent);
    const auto target = dir.getChildFile("keep.xml");
    auto path = target.getFullPathName();
    ASSERT_TRUE(old_sg->Save_Shape_to_Path(path, 0));
    juce::MemoryBlock before;
    // These bytes are the reference for all the failures below, which aim at the same path.
    ASSERT_TRUE(target.loadFileAsData(before));

    // A different curve is used, so a save that wrongly went through would change the bytes.
    auto other = sg_with(straight_line);
    EXPECT_FALSE(other->Save_Shape_to_Path(path, 1));
    EXPECT_FALSE(other->Save_Shape_to_Path(path, -1));

    auto empty = fresh_sg();
    empty->clear_SG_LFO_SHAPE();
    // The index is valid here, but the curve has no segments; the refusal must come before the old
    // file is touched.
    empty->SG_LFO_SHAPE->push_back(new KALP_SHAPE_Store());
    EXPECT_FALSE(empty->Save_Shape_to_Path(path, 0)); // nothing to write

    // A write that fails half-way (the file-size limit stands in for a full disk).
    {
        // The guard lives in its own block, so writing works again before the later checks and
        // each of those is refused for its own reason.
        tessmar_test::ScopedWritesFail fail(16);
        EXPECT_FALSE(other->Save_Shape_to_Path(path, 0));
    }
    juce::MemoryBlock after;
    ASSERT_TRUE(target.loadFileAsData(after));
    EXPECT_EQ(before, after);
    // This count has to come before the next step, which adds a folder of its own to the
    // directory.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1); // no temporary left

    // A folder at the path, a missing folder, a relative or empty path: refused, nothing created.
    const auto folder = dir.getChildFile("a_folder.xml");
    ASSERT_TRUE(folder.createDirectory());
    auto folder_path = folder.getFullPathName();
    EXPECT_FALSE(other->Save_Shape_to_Path(folder_path, 0));
    // A save that replaces its target must not remove a directory standing at that path.
    EXPECT_TRUE(folder.isDirectory());
    auto missing = dir.getChildFile("no_such_folder/x.xml").getFullPathName();
    EXPECT_FALSE(other->Save_Shape_to_Path(missing, 0));
    juce::String relative = "x.xml", nothing;
    EXPECT_FALSE(other->Save_Shape_to_Path(relative, 0));
    EXPECT_FALSE(other->Save_Shape_to_Path(nothing, 0));

    if (geteuid() != 0) // permissions do not bind the superuser
    {
        // Mode 0555 takes write permission from the folder, not from the file. Putting a new file
        // in place of an old one changes the folder's entries, so the save has to fail although
        // the file itself is still writable.
        ASSERT_EQ(chmod(dir.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_FALSE(other->Save_Shape_to_Path(path, 0));
        // Write permission is given back so that the folder can be emptied on the next run.
        chmod(dir.getFullPathName().toRawUTF8(), 0755);
        juce::MemoryBlock still;
        ASSERT_TRUE(target.loadFileAsData(still));
        EXPECT_EQ(before, still);
    }
}

TEST(ShapeFile, PathsThatAreNotShapeFilesGiveNoCurve)
{
    const auto dir = scratch_folder("odd_paths");
    juce::String empty;
    EXPECT_EQ(SG::Load_Current_Shape_from_Path(empty), nullptr);
    // A shape fixture has this very name, but a bare name depends on the current directory and is
    // refused.
    juce::String relative = "straight_line.xml";
    EXPECT_EQ(SG::Load_Current_Shape_from_Path(relative), nullptr);
    EXPECT_EQ(load(dir.getChildFile("missing.xml")), nullptr);

    const auto folder = dir.getChildFile("folder.xml");
    ASSERT_TRUE(folder.createDirectory());
    EXPECT_EQ(load(folder), nullptr);

    // A pipe would block the reader forever if it were opened.
    const auto fifo = dir.getChildFile("pipe.xml");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    // The loader has to look at the type of the file before opening it; otherwise this line would
    // hang instead of failing.
    EXPECT_EQ(load(fifo), nullptr);

    const auto dangling = dir.getChildFile("dangling.xml");
    // The link is made to a file that is never created.
    ASSERT_TRUE(dir.getChildFile("nowhere.xml").createSymbolicLink(dangling, true));
    EXPECT_EQ(load(dangling), nullptr);

    // Linked to a copy: the test main's clean-up changes permissions through links.
    const auto linked = dir.getChildFile("linked.xml");
    const auto copy = dir.getChildFile("copy.bin");
    ASSERT_TRUE(fixture("shape_files/straight_line.xml").copyFileTo(copy));
    ASSERT_TRUE(copy.createSymbolicLink(linked, true));
    // Links as such are not refused: what counts is that the target is a regular, readable file.
    EXPECT_NE(load(linked), nullptr);

    const auto empty_file = dir.getChildFile("empty.xml");
    ASSERT_TRUE(empty_file.create());
    EXPECT_EQ(load(empty_file), nullptr);

    // An oversized file is refused before it is read (sparse, so the test writes nothing).
    const auto huge = dir.getChildFile("huge.xml");
    ASSERT_TRUE(fixture("shape_files/straight_line.xml").copyFileTo(huge));
    // The file begins with a loadable shape and is then extended to one byte over the limit, the
    // smallest size that must be refused.
    ASSERT_EQ(truncate(huge.getFullPathName().toRawUTF8(), sgxml::max_shape_file_bytes + 1), 0);
    EXPECT_EQ(load(huge), nullptr);

    // The superuser can read a file of mode 0, so the check would mean nothing there.
    if (geteuid() != 0)
    {
        const auto locked = dir.getChildFile("locked.xml");
        ASSERT_TRUE(fixture("shape_files/straight_line.xml").copyFileTo(locked));
        ASSERT_EQ(chmod(locked.getFullPathName().toRawUTF8(), 0), 0);
        EXPECT_EQ(load(locked), nullptr);
    }
}

TEST(ShapeFile, RunawayNestingIsRefusedWithoutCrashing)
{
    const auto dir = scratch_folder("nesting");
    juce::MemoryOutputStream text;
    // None of the 300000 elements is closed. A parser that calls itself for each level would use
    // up its stack long before it reached the end and found the error.
    text << "<OneShape>";
    for (int i = 0; i < 300000; ++i)
        text << "<a>";
    juce::MemoryBlock bytes;
    {
        // The inner block matters: the stream trims the memory block to the written size when it
        // is destroyed, so the bytes are complete only after it.
        juce::MemoryOutputStream out(bytes, false);
        out.writeInt(0x21324356);
        // The header gives the length of the text that follows, here 10 + 300000 * 3 = 900010
        // bytes.
        out.writeInt(int(text.getDataSize()));
        out.write(text.getData(), text.getDataSize());
    }
    const auto f = dir.getChildFile("deep.xml");
    ASSERT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_EQ(load(f), nullptr);
}

// Two instances share the clipboard: a reader running beside a writer always sees a whole file.
TEST(ShapeFile, ReadersNeverSeeAHalfWrittenClipboard)
{
    const auto shapes = scratch_folder("shared");
    auto a = sg_with(bent);
    auto b = sg_with(straight_line);
    auto path = shapes.getChildFile("Clipboard.xml").getFullPathName();
    // The first save happens before the threads compete, so a read that finds no file is a real
    // failure and not just an early one.
    ASSERT_TRUE(a->Save_Shape_to_Path(path, 0));

    // Both variables are shared between the threads and so are atomic; the writer only counts its
    // failures and leaves the checks to the main thread.
    std::atomic<bool> stop { false };
    std::atomic<int> failures { 0 };
    std::thread writer(
        [&]
        {
            auto p = path;
            // Even rounds save the one-segment curve and odd rounds the two-segment one, so the
            // content changes with each replacement.
            for (int i = 0; i < 200 && failures == 0; ++i)
                if (!((i % 2) ? a : b)->Save_Shape_to_Path(p, 0))
                    ++failures;
            // Set after a failed save too, otherwise the reading loop would never end.
            stop = true;
        });
    int reads = 0, missing = 0;
    while (!stop)
    {
        std::unique_ptr<KALP_SHAPE_Store> s(SG::Load_Current_Shape_from_Clipboard(shapes));
        ++reads;
        // A whole file holds one segment (straight_line) or two (bent); null or another size means
        // the reader caught an incomplete state.
        if (s == nullptr || (s->size() != 1 && s->size() != 2))
            ++missing;
    }
    // The thread uses the generators and counters of this function by reference, so it must have
    // ended before they are checked and destroyed.
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(missing, 0);
}

} // namespace
