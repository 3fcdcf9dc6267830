// Preset XML and preset text files: round trips through both, the label and lock rules, the
// failure codes of untrusted texts, and saves that refuse to leave the presets folder.
#include "long_curves.h"
#include "preset_fixture.h"
#include "preset_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

using namespace chain_test;
using namespace tessmar::presets;

namespace
{

// Writes the same index to GI and GJ and the lock code to GJN. Index 0 is the generator that the
// element "PR1" of a preset addresses, index 3 the one for "PR4". The default lock of -1 matches
// neither of the lock codes 0 and 1 used here.
std::string preset_sg(int index, int sg, const std::string& label, int lock = -1)
{
    return sg_el(index, 0, sg, -1, -1,
                 "L=\"1\" GI=\"" + std::to_string(index) + "\" GJ=\"" + std::to_string(index) + "\" GJN=\"" +
                     std::to_string(lock) + "\" PV=\"14\" PD=\"50000\" F=\"" + label + "\"");
}

// Four generators on level 0 that differ in what the load rules look at: lock code 0, lock code 1,
// a ":ISDISPLAY" label, and neither of them. The title "Test Device" matters as well, since preset
// texts of this structure must start with "Test Device_PRESET:".
std::string preset_structure()
{
    std::vector<std::string> fx;
    for (int i = 0; i < 4; ++i)
        fx.push_back(effect(i, 6, 0, 0, i));
    return kfx("SHO=\"1\" H=\"Test Device\"",
               effects(fx) + structure(4, preset_sg(0, 0, "ONE:x", 0) + preset_sg(1, 1, "TWO:x", 1) +
                                              preset_sg(2, 2, "SHOWN:ISDISPLAY:x") + preset_sg(3, 3, "FOUR:x")));
}

void set_values(PresetRoot& r, float v)
{
    for (int sg = 0; sg < 4; ++sg)
        r.structure(0, sg)->data->SG_GUI_POS_CURRENT_IN = v;
}

float value(PresetRoot& r, int sg)
{
    return r.structure(0, sg)->data->SG_GUI_POS_CURRENT_IN;
}

// Reads until fread returns 0, at the end of the stream or on an error. The stream stays open, so
// closing it is left to the caller.
std::string read_all(FILE* f)
{
    std::string out;
    char buffer[4096];
    size_t n = 0;
    // Appends by count, because the buffer has no terminating null and the last block is usually
    // shorter than 4096 bytes.
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    return out;
}

// A preset text around raw archive bytes.
juce::String text_of_archive(const juce::MemoryBlock& zip)
{
    // The frame has three parts split by colons: the title, the Base64 data and the end marker
    // with a name and its flags. Base64 uses no colon, so the data cannot end the field early.
    return "Test Device_PRESET:" + juce::Base64::toBase64(zip.getData(), zip.getSize()) + ":ENDX(A00)";
}

juce::MemoryBlock archive(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder b;
    // The builder takes over the stream, and the true makes the stream keep its own copy of the
    // bytes. The fixed default time keeps the clock out of the archive, so equal entries give
    // equal bytes.
    for (const auto& [name, bytes] : entries)
        b.addEntry(new juce::MemoryInputStream(bytes.getData(), bytes.getSize(), true), 9, name, juce::Time());
    juce::MemoryOutputStream out;
    b.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock binary_xml(const juce::String& xml)
{
    juce::MemoryBlock m;
    // The parse result is dereferenced at once, so the text passed in has to be well-formed XML.
    // Broken text needs the hand-built form used further down.
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), m);
    return m;
}

} // namespace

// Saves root a in the host's form and loads it into root b, which starts from other values, so
// that whatever matches afterwards must have travelled through the XML.
TEST(PresetXml, WrittenStateLoadsBackIntoAnotherRoot)
{
    PresetRoot a;
    ASSERT_TRUE(a.load(preset_structure()));
    set_values(a, 0.25f);
    a.structure(0, 3)->data->SG_GUI_POS_CURRENT_IN = 0.0f; // exactly 0 writes no "PA"
    a.structure(0, 1)->data->SG_MIDIMAP_CH = 3;
    a.structure(0, 1)->data->SG_MIDIMAP_CC = 7;
    a.root->PRESET_NAME = "Pad";
    a.root->PRESET_MODIFIED = true;
    a.root->PRESET_FAVOURITE = true;

    juce::XmlElement host("PRESET");
    a.root->fill_XML_KALP_PRESET(&host, 640, true);
    auto* data = host.getChildByName("Preset_Data");
    ASSERT_NE(data, nullptr);
    // The modified flag has no attribute of its own in this check: it shows as the star in front
    // of the name. Loading must split it again into "Pad" and a set flag.
    EXPECT_EQ(data->getStringAttribute("LP"), "*Pad");
    EXPECT_EQ(data->getIntAttribute("GUIH"), 640);
    ASSERT_NE(data->getChildByName("PR1"), nullptr);
    // Positions are stored as whole numbers in steps of 0.00001, so 0.25 becomes 25000.
    EXPECT_EQ(data->getChildByName("PR1")->getIntAttribute("PA"), 25000);
    EXPECT_FALSE(data->getChildByName("PR4")->hasAttribute("PA"));
    EXPECT_NE(data->getChildByName("PR1")->getChildByName("all_shapes"), nullptr);

    // Through the host's binary form, as a project save and reopen would.
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(host, blob);
    auto back = juce::AudioProcessor::getXmlFromBinary(blob.getData(), int(blob.getSize()));
    ASSERT_NE(back, nullptr);

    PresetRoot b;
    ASSERT_TRUE(b.load(preset_structure()));
    // 0.75 is a value that root a never holds, so a generator the load passes over is noticed.
    set_values(b, 0.75f);
    // The first child is "Preset_Data", the element the loader expects. The flags false, true mark
    // a host state; a preset text is loaded with true, false.
    b.root->Load_XML_KALP_PRESET(back->getFirstChildElement(), false, true);
    for (int sg = 0; sg < 3; ++sg)
        EXPECT_FLOAT_EQ(value(b, sg), 0.25f) << sg;
    // The written element has no "PA" here, so the loader must take a missing value as 0 and not
    // leave the old 0.75 in place.
    EXPECT_FLOAT_EQ(value(b, 3), 0.0f);
    EXPECT_EQ(b.structure(0, 1)->data->SG_MIDIMAP_CH, 3);
    EXPECT_EQ(b.root->PRESET_NAME, "Pad");
    EXPECT_TRUE(b.root->PRESET_MODIFIED);
    EXPECT_TRUE(b.root->PRESET_FAVOURITE);
    EXPECT_TRUE(b.root->HOST_STATE_MARKER);
    EXPECT_EQ(b.root->HOST_STATE_GUI_HEIGHT, 640);
}

TEST(PresetXml, ElementNumbersLabelsAndLocksDecideWhatApplies)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    set_values(r, 0.5f);
    // "PR" numbers start at 1, so "PR0" and "XYZ" address no generator and must be passed over
    // without harm to the rest. A "PA" of 10000 stands for 0.1.
    auto data = juce::parseXML("<Preset_Data SHO=\"1\"><PR0 PA=\"10000\"/><XYZ PA=\"10000\"/>"
                               "<PR1 PA=\"10000\"/><PR2 PA=\"10000\"/><PR3 PA=\"10000\"/><PR4 PA=\"10000\"/>"
                               "</Preset_Data>");

    // A preset text skips ":ISDISPLAY" generators; lock mode 0 protects lock code 0 ("ONE").
    r.root->LOCK_MODE = 0;
    // Generator 0 keeps 0.5 because its lock code equals the lock mode, and generator 2 because of
    // its label. Generator 1 has lock code 1, which mode 0 does not protect, so it moves to 0.1
    // like generator 3.
    r.root->Load_XML_KALP_PRESET(data.get(), true, false);
    EXPECT_FLOAT_EQ(value(r, 0), 0.5f);
    EXPECT_FLOAT_EQ(value(r, 1), 0.1f);
    EXPECT_FLOAT_EQ(value(r, 2), 0.5f);
    EXPECT_FLOAT_EQ(value(r, 3), 0.1f);
    EXPECT_FALSE(r.root->PRESET_FAVOURITE);

    // The host state applies everything.
    set_values(r, 0.5f);
    // The lock mode is still 0 and the labels are the same. Only the two flags differ, and they
    // alone lift both protections.
    r.root->Load_XML_KALP_PRESET(data.get(), false, true);
    for (int sg = 0; sg < 4; ++sg)
        EXPECT_FLOAT_EQ(value(r, sg), 0.1f) << sg;
}

TEST(PresetXml, MissingUserLockFileIsCreatedLockingEverything)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    // Starts all false, so the true values checked below can only come from the call.
    bool flags[256] = {};
    r.root->_TORV_get_all_lock_user(flags);
    EXPECT_TRUE(std::all_of(std::begin(flags), std::end(flags), [](bool f) { return f; }));
    const juce::File file = r.prefs.dir.getChildFile("userlock.txt");
    // One character per flag, 256 in all. The call has to write the file as well as fill the
    // array.
    EXPECT_EQ(file.loadFileAsString(), juce::String::repeatedString("1", 256));

    // A short file: characters past its end read as unlocked.
    file.replaceWithText("0101");
    // Reads the file again and does not reuse the first answer. "0101" gives false, true, false,
    // true, and flag 4 is already past the end.
    r.root->_TORV_get_all_lock_user(flags);
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[1]);
    EXPECT_TRUE(flags[3]);
    EXPECT_FALSE(flags[4]);
}

TEST(PresetXml, EmptyMasterListWritesNothing)
{
    PresetRoot r;
    r.root->MASTER_SG_CHAIN->clear();
    juce::XmlElement e("PRESET");
    r.root->fill_XML_KALP_PRESET(&e, 0, false);
    EXPECT_EQ(e.getNumChildElements(), 0);
}

TEST(PresetText, SavedFileLoadsBackWithNameAndTag)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    set_values(r, 0.25f);
    // The "Pack" folder does not exist yet; saving has to create it.
    const juce::File file = r.presets.dir.getChildFile("Pack").getChildFile("Warm.txt");
    ASSERT_TRUE(r.root->Save_TORV_Preset(file.getFullPathName(), false, "Pack:/", true));

    const juce::String text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("Test Device_PRESET:"));
    // The end marker joins the prefix "Pack:/", the file name without its extension and the flags.
    // The first digit follows the second argument of the save, here false, and the last digit the
    // fourth, here true.
    EXPECT_TRUE(text.endsWith(":ENDPack:/Warm(A01)"));
    // Nothing but the preset is left in the folder.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
    // Counts hidden files too, so a temporary file left behind under a dotted name would raise the
    // number to 2.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    std::unique_ptr<juce::XmlElement> xml;
    ASSERT_EQ(decode_preset_text(text, "Test Device_PRESET", xml), LOAD_OK);
    EXPECT_EQ(xml->getTagName(), "PRESET");

    // A name holding ":" still loads: the end marker follows the data field.
    set_values(r, 0.75f);
    // Throws away what the save posted, so the codes read after the load belong to the load alone.
    r.take_codes();
    EXPECT_TRUE(r.root->Load_TORV_Preset(file.getFullPathName(), nullptr, false, nullptr));
    EXPECT_FLOAT_EQ(value(r, 0), 0.25f);
    const auto codes = r.take_codes();
    // The failure codes lie between 531 and 540. Other posts are welcome after a good load, so
    // only this range is ruled out.
    for (int c : codes)
        EXPECT_TRUE(c < 531 || c > 540) << c;
}

TEST(PresetText, ArchivesOfEveryLengthModuloThreeDecode)
{
    // The entry name's length moves the archive's size through all three Base64 tails (none, "=", "==").
    const juce::MemoryBlock entry = binary_xml("<PRESET><Preset_Data SHO=\"1\"/></PRESET>");
    std::set<size_t> tails;
    // A ZIP archive stores the entry name twice, in the local header and in the central directory,
    // so one more letter adds two bytes. Three sizes that are two bytes apart leave three
    // different remainders when divided by 3.
    for (const char* name : { "a.xml", "ab.xml", "abc.xml" })
    {
        const juce::MemoryBlock zip = archive({ { name, entry } });
        tails.insert(zip.getSize() % 3);
        std::unique_ptr<juce::XmlElement> xml;
        ASSERT_EQ(decode_preset_text(text_of_archive(zip), "Test Device_PRESET", xml), LOAD_OK) << name;
        EXPECT_EQ(xml->getChildByName("Preset_Data")->getIntAttribute("SHO"), 1);
    }
    // Proves that the names really reached all three remainders. Without it the loop could pass
    // while testing a single tail.
    EXPECT_EQ(tails.size(), 3u);
}

TEST(PresetText, ExternalToolsSeeOneEntryNamedAfterThePreset)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    const juce::File file = r.presets.dir.getChildFile("INIT.txt");
    ASSERT_TRUE(r.root->Save_TORV_Preset(file.getFullPathName(), false, {}, false));
    const juce::String script = juce::String(TESSMAR_TEST_DATA_DIR) + "/../engine_chain/list_preset_zip.sh";
    // Error output is folded into the listing, so a failing script explains itself in the messages
    // below.
    FILE* p = popen(("bash '" + script + "' '" + file.getFullPathName() + "' 2>&1").toRawUTF8(), "r");
    ASSERT_NE(p, nullptr);
    // The pipe is read to its end before pclose, which waits for the script. A script blocked on a
    // full pipe would never finish.
    const std::string listing = read_all(p);
    EXPECT_EQ(pclose(p), 0) << listing;
    // The entry takes the preset's file name with the extension changed: INIT.txt holds INIT.xml.
    EXPECT_NE(listing.find("INIT.xml"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
}

TEST(PresetText, BrokenTextsGiveTheirCodeAndChangeNothing)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    set_values(r, 0.25f);
    const juce::File good = r.presets.dir.getChildFile("Good.txt");
    ASSERT_TRUE(r.root->Save_TORV_Preset(good.getFullPathName(), false, {}, false));
    const juce::String goodText = good.loadFileAsString();
    // The real data field, cut out between the first two colons. The cases with a wrong title or a
    // broken end marker use it, so that the frame is the only thing wrong with them.
    const juce::String data =
        goodText.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false);
    const juce::MemoryBlock xmlEntry = binary_xml("<PRESET><Preset_Data SHO=\"1\"/></PRESET>");
    juce::MemoryBlock huge;
    // Zeros compress to very little, so the text stays small while its entry unpacks to 1024 bytes
    // more than the limit.
    huge.setSize(size_t(kMaxEntryBytes) + 1024, true);

    // "QUJD" is valid Base64 for "ABC", so the short cases fail only through their padding: too
    // much of it, or in the wrong place. The last case repeats it until the data alone fills the
    // text limit up to a multiple of four, and the title and marker push it over.
    const std::pair<juce::String, int> cases[] = {
        { "Test Device_PRESET:not*base64!:ENDX(A00)", LOAD_BAD_BASE64 },
        { "Test Device_PRESET:QUJD=:ENDX(A00)", LOAD_BAD_BASE64 },
        { "Test Device_PRESET:QUJD====:ENDX(A00)", LOAD_BAD_BASE64 },
        { "Test Device_PRESET:QQ=Q:ENDX(A00)", LOAD_BAD_BASE64 },
        { "Test Device_PRESET:Q===:ENDX(A00)", LOAD_BAD_BASE64 },
        { "Test Device_PRESET:QU=JD===:ENDX(A00)", LOAD_BAD_BASE64 },
        { text_of_archive(archive({})), LOAD_NO_ENTRY },
        { text_of_archive(archive({ { "a.xml", xmlEntry }, { "b.xml", xmlEntry } })), LOAD_NO_ENTRY },
        { text_of_archive(archive({ { "a.xml", huge } })), LOAD_BAD_XML },
        { text_of_archive(archive({ { "a.xml", juce::MemoryBlock("plain text", 10) } })), LOAD_BAD_XML },
        { text_of_archive(archive({ { "a.xml", binary_xml("<OTHER/>") } })), LOAD_NOT_PRESET },
        { text_of_archive(archive({ { "../../a.xml", juce::MemoryBlock() } })), LOAD_EMPTY_ENTRY },
        { "Other Thing_PRESET:" + data + ":ENDGood(A00)", LOAD_NO_END_MARKER },
        { "Test Device_PRESET:" + data + "ENDGood(A00)", LOAD_NO_END_MARKER },
        { "123456789", LOAD_TOO_SHORT },
        { "Test Device_PRESET:" + juce::String::repeatedString("QUJD", int(kMaxTextBytes / 4)) + ":ENDX(A00)",
          LOAD_BAD_BASE64 },
    };
    // Moves the engine away from the 0.25 saved in the good file, so a broken text that was
    // applied after all would change the state.
    set_values(r, 0.75f);
    const juce::String before = r.state();
    r.take_codes();
    for (const auto& [text, code] : cases)
    {
        const juce::File f = r.presets.dir.getChildFile("Broken.txt");
        f.replaceWithText(text);
        EXPECT_FALSE(r.root->Load_TORV_Preset(f.getFullPathName(), nullptr, false, nullptr)) << code;
        const auto codes = r.take_codes();
        // Searches for the code and does not compare the whole list, since a failed load may post
        // other things too.
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << text.substring(0, 60);
        EXPECT_EQ(r.state(), before) << code;
        EXPECT_TRUE(f.existsAsFile()); // a broken preset is never deleted
    }

    EXPECT_FALSE(
        r.root->Load_TORV_Preset(r.presets.dir.getChildFile("missing.txt").getFullPathName(), nullptr, false, nullptr));
    EXPECT_FALSE(r.root->Load_TORV_Preset(r.presets.dir.getFullPathName(), nullptr, false, nullptr));
    EXPECT_FALSE(r.root->Load_TORV_Preset({}, nullptr, false, nullptr));
    // A missing file, a folder in place of a file and an empty path give the same code, once per
    // call and with no other post.
    EXPECT_EQ(r.take_codes(), (std::vector<int> { LOAD_NO_FILE, LOAD_NO_FILE, LOAD_NO_FILE }));

    // An element handed in directly: a wrong root is reported, a lower-case "preset" accepted.
    EXPECT_FALSE(r.root->Load_TORV_Preset({}, nullptr, false, juce::parseXML("<KFX/>")));
    // With an element handed in, the empty path is no failure: the element is used directly.
    EXPECT_TRUE(r.root->Load_TORV_Preset({}, nullptr, false, juce::parseXML("<preset><Preset_Data/></preset>")));
}

TEST(PresetText, SavesOutsideThePresetsFolderAreRefused)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    TempFolder outside("chain-outside");
    const juce::File link = r.presets.dir.getChildFile("escape");
    // The link lies inside the presets folder but leads out of it, so a path through it looks
    // right by its text. Only resolving the link shows where the file would go.
    ASSERT_TRUE(outside.dir.createSymbolicLink(link, true));
    const juce::String base = r.presets.dir.getFullPathName();

    // Climbing out directly, climbing out through a subfolder, a plain outside path, two paths
    // through the link, and a relative path. The last row has a good path, and its prefix "../"
    // alone must be enough to refuse it.
    const std::pair<juce::String, juce::String> cases[] = {
        { base + "/../evil.txt", {} },
        { base + "/Pack/../../evil.txt", {} },
        { outside.dir.getChildFile("evil.txt").getFullPathName(), {} },
        { link.getChildFile("evil.txt").getFullPathName(), {} },
        { link.getChildFile("sub/evil.txt").getFullPathName(), "sub/" },
        { "relative/evil.txt", {} },
        { base + "/fine.txt", "../" },
    };
    r.take_codes();
    for (const auto& [path, prefix] : cases)
    {
        EXPECT_FALSE(r.root->Save_TORV_Preset(path, true, prefix, false)) << path;
        // Exactly one post per refused save, so the user is told once and nothing else happens.
        EXPECT_EQ(r.take_codes(), std::vector<int> { LOAD_NO_FILE }) << path;
    }
    // The search takes in folders as well, so a refused save must not even have created "sub"
    // behind the link.
    EXPECT_EQ(outside.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_FALSE(r.presets.dir.getChildFile("fine.txt").exists());
    // This is where the first two paths would have landed, one level above the presets folder.
    EXPECT_FALSE(r.presets.dir.getParentDirectory().getChildFile("evil.txt").exists());
}

TEST(PresetText, ResavingReplacesTheOldTextWhole)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    const juce::File file = r.presets.dir.getChildFile("Same.txt");
    set_values(r, 0.25f);
    ASSERT_TRUE(r.root->Save_TORV_Preset(file.getFullPathName(), true, {}, false));
    set_values(r, 0.5f);
    ASSERT_TRUE(r.root->Save_TORV_Preset(file.getFullPathName(), true, {}, false));
    // Neither of the saved values, so the 0.5 checked below must come from the file and from its
    // second save.
    set_values(r, 0.0f);
    ASSERT_TRUE(r.root->Load_TORV_Preset(file.getFullPathName(), nullptr, false, nullptr));
    EXPECT_FLOAT_EQ(value(r, 0), 0.5f);
    // The flags are the other way round from the earlier save with A01: the second argument is
    // true and the fourth false, which gives A10.
    EXPECT_TRUE(file.loadFileAsString().endsWith("Same(A10)"));
}

TEST(PresetText, InvalidUtf8IsReadAsBytes)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(preset_structure()));
    // Broken UTF-8 sequences around the frame (a fuzzed text once overran a string built from them).
    const char bytes[] = "Test Device_PRESET:\xc3\xff\xf0\x9f:END\xe2\x82(A00)\xf4\x90\x80\x80";
    const juce::File f = r.presets.dir.getChildFile("Bytes.txt");
    // Written as raw bytes, because passing them through a juce::String could change the broken
    // sequences. The -1 leaves out the literal's terminating null.
    ASSERT_TRUE(f.replaceWithData(bytes, sizeof(bytes) - 1));
    r.take_codes();
    EXPECT_FALSE(r.root->Load_TORV_Preset(f.getFullPathName(), nullptr, false, nullptr));
    // The code shows how far the reader got: it still found the title and the end marker among the
    // broken bytes and refused only the data between them.
    EXPECT_EQ(r.take_codes(), std::vector<int> { LOAD_BAD_BASE64 });
}

TEST(PresetText, EntryWithBrokenXmlTextIsRefused)
{
    // Binary XML whose text holds broken UTF-8, and one nested far deeper than any preset.
    auto binary = [](const std::string& text)
    {
        // Builds JUCE's binary XML layout by hand: four marker bytes, the length with the
        // terminating null counted in, the text, and the null. JUCE's own writer starts from a
        // parsed element and so could not produce broken text.
        juce::MemoryOutputStream out;
        out.write("VC2!", 4);
        out.writeInt(int(text.size() + 1));
        out.write(text.data(), text.size());
        out.writeByte(0);
        return out.getMemoryBlock();
    };
    std::string deep;
    // The 5000 tags are never closed, so the text is both very deep and unfinished. It has to come
    // back as an error code and not exhaust the stack.
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    for (const auto& text : { std::string("<PRESET><Preset_Data LP=\"\xc3\"/>\xff</PRESET>"), deep })
    {
        std::unique_ptr<juce::XmlElement> xml;
        EXPECT_EQ(
            decode_preset_text(text_of_archive(archive({ { "a.xml", binary(text) } })), "Test Device_PRESET", xml),
            LOAD_BAD_XML);
    }
}

TEST(PresetXml, GeneratorsSharingAPresetIndexKeepTheirOwnValues)
{
    // In the default structure "Morph" and "Retime Rate" share preset index 0, "Gauge Rate" and
    // "Slide Up" index 4, "Manual Gauge Value" and "Slide Down" index 5.
    struct Pair
    {
        int lv1, sg1, lv2, sg2;
    };
    // The numbers are level and generator, once for each partner of a pair that shares its index.
    const Pair pairs[] = { { 36, 1, 39, 0 }, { 33, 1, 35, 1 }, { 32, 1, 35, 2 } };

    PresetRoot a;
    ASSERT_TRUE(a.load_default());
    float v = 0.1f;
    // The partners get 0.1 and 0.6, then 0.2 and 0.7, then 0.3 and 0.8. As all six differ, a value
    // that went to the wrong partner or the wrong pair is seen.
    for (const Pair& p : pairs)
    {
        a.structure(p.lv1, p.sg1)->data->SG_GUI_POS_CURRENT_IN = v;
        a.structure(p.lv2, p.sg2)->data->SG_GUI_POS_CURRENT_IN = v + 0.5f;
        v += 0.1f;
    }
    juce::XmlElement preset("PRESET");
    a.root->fill_XML_KALP_PRESET(&preset, 0, false);

    PresetRoot b;
    ASSERT_TRUE(b.load_default());
    b.root->Load_XML_KALP_PRESET(preset.getFirstChildElement(), false, true);
    // Starts over and repeats the same additions as the loop that set the values, so the expected
    // floats carry the same rounding.
    v = 0.1f;
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.lv1);
        EXPECT_FLOAT_EQ(b.structure(p.lv1, p.sg1)->data->SG_GUI_POS_CURRENT_IN, v);
        EXPECT_FLOAT_EQ(b.structure(p.lv2, p.sg2)->data->SG_GUI_POS_CURRENT_IN, v + 0.5f);
        v += 0.1f;
    }
}

// The damaged preset corpus: each text is named "<fault>.<code>.txt" after the failure it must give;
// none changes the engine or loses its file.
TEST(PresetText, DamagedPresetCorpusGivesEachItsCode)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    r.make_params();
    const juce::String before = r.state();
    const auto files =
        juce::File(TESSMAR_TEST_DATA_DIR "/damaged_presets").findChildFiles(juce::File::findFiles, false, "*.txt");
    // Guards against a missing or empty folder, with which the loop below would check nothing and
    // still pass.
    ASSERT_GE(files.size(), 10);
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName().toStdString());
        // Takes the digits after the last dot once the extension is gone, so a fault name may
        // itself contain dots.
        const int code = file.getFileNameWithoutExtension().fromLastOccurrenceOf(".", false, false).getIntValue();
        r.take_codes();
        EXPECT_FALSE(r.root->Load_TORV_Preset(file.getFullPathName(), nullptr, false, nullptr));
        const auto codes = r.take_codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end());
        // Compared with the state from before the loop, so a small change by one file would also
        // show at the files after it.
        EXPECT_EQ(r.state(), before);
        EXPECT_TRUE(file.existsAsFile());
    }
}

// A preset text of over 1 MB (random curves of 256 segments on every generator whose curves a preset
// keeps) saves and loads back whole: the document stays within the XML guard's counts.
TEST(PresetText, TextOfAMegabyteOfCurvesLoadsBackWhole)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    r.make_params();
    // Heights and bends on the format's own grid of 0.00001, none exactly 0.5 (a bend of 0.5 is not
    // written), so that they read back as they were.
    std::mt19937 rng(3);
    const auto u = [&rng]
    {
        // Gives 0 to 99999 steps of 0.00001. The one draw that would be 0.5 is moved a step up to
        // 0.50001.
        const int k = int(rng() % 100000);
        return float((k == 50000 ? 50001 : k) * 0.00001);
    };
    for (SG* s : long_curves::curve_generators(*r.root))
    {
        s->clear_SG_LFO_SHAPE();
        // 17 curves of 256 segments make 4352 segments for one generator, which is what drives the
        // text past a megabyte.
        for (int c = 0; c < 17; ++c)
        {
            auto* curve = new KALP_SHAPE_Store();
            // A segment ends at the position where the next one starts. Positions are multiples of
            // 1/256, which a float holds exactly, while the heights are drawn anew and need not
            // join.
            for (int k = 0; k < 256; ++k)
                curve->push_segment(new KALP_SHAPE_SEGMENT_Store(k / 256.0f, u(), u(), u(), (k + 1) / 256.0f, u()));
            s->SG_LFO_SHAPE->push_back(curve);
        }
        s->Update_Morph();
    }
    const juce::File file = r.presets.dir.getChildFile("Big.txt");
    ASSERT_TRUE(r.root->Save_TORV_Preset(file.getFullPathName(), true, {}, false));
    // 1 << 20 is 1048576 bytes. The check keeps the test honest should the curves ever be stored
    // more tightly.
    EXPECT_GT(file.getSize(), 1 << 20);
    const juce::String saved = r.state();

    // Replaces the curves of all generators that have any with a single default one, so the big
    // curves can only return from the file.
    for (SG* s : *r.root->SG_CHAIN)
        if (s != nullptr && s->SG_LFO_SHAPE != nullptr)
        {
            s->clear_SG_LFO_SHAPE();
            s->SG_LFO_SHAPE->push_back(SG::new_default_shape());
            s->Update_Morph();
        }
    // Makes sure the reset changed the state. Otherwise a load that did nothing would satisfy the
    // last check.
    ASSERT_NE(r.state(), saved);
    r.take_codes();
    EXPECT_TRUE(r.root->Load_TORV_Preset(file.getFullPathName(), nullptr, false, nullptr));
    // Compares the whole state as text, so one lost or altered segment among the thousands is
    // enough to fail.
    EXPECT_EQ(r.state(), saved);
}
