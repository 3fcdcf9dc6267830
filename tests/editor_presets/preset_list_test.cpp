// The preset bar's list: the selector filled from cache fixtures (items, pack records, which name
// selects what), single preset files added, removed and read again, and hand-edited caches.
#include "platform_paths.h"
#include "preset_info.h"
#include "presets/KALP_GUI_PRESET.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct PresetList : testing::Test
{
    PresetList()
    {
        juce::String unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        juce::File(folder).deleteRecursively();
        juce::File(folder).createDirectory();
        bar = std::make_unique<KALP_GUI_PRESET>(keys);
    }
    ~PresetList() override
    {
        bar.reset();
        juce::File(folder).deleteRecursively();
    }

    // Cache entries by path relative to the presets folder (absolute when starting with "/").
    void set_cache(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        auto& list = bar->cache().presets;
        list.clearQuick();
        for (const auto& [path, rank] : entries)
        {
            const juce::String p(path);
            list.add({ juce::File(p.startsWithChar('/') ? p : folder + p).getFileNameWithoutExtension(), rank,
                       p.startsWithChar('/') ? p : folder + p });
        }
    }
    juce::StringArray items() const { return bar->selector().items; }
    juce::String selected() const
    {
        const auto& s = bar->selector();
        return s.selected_index >= 0 ? s.items[s.selected_index] : juce::String("none");
    }
    void refresh(const char* name)
    {
        std::string copy = name != nullptr ? name : "";
        bar->refresh_preset_list(name != nullptr ? copy.data() : nullptr);
    }
    juce::File write(const juce::String& relative, const juce::String& tag)
    {
        const juce::File f(folder + relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(
            f.replaceWithText("TORV Tessmar_PRESET:UEsDBA==:END" + f.getFileNameWithoutExtension() + "(" + tag + ")"));
        return f;
    }
    juce::StringArray cached_paths() const
    {
        juce::StringArray out;
        for (const auto& p : bar->cache().presets)
            out.add(p.path.replace(folder, "P/"));
        return out;
    }

    juce::String folder;
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_PRESET> bar;
};

TEST_F(PresetList, InitComesFirstAndEveryNameSelectsItsOwnItem)
{
    set_cache({ { "Bass.txt", "A02" }, { "INIT.txt", "F00" }, { "Drums/Kick.txt", "A01" }, { "Zed.txt", "B10" } });
    refresh(nullptr);
    EXPECT_EQ(items(), (juce::StringArray { "INIT(F00)", "Bass(A02)", "Drums/Kick(A01)", "Zed(B10)" }));
    EXPECT_EQ(selected(), "none") << "nothing asked for, nothing shown";
    for (const char* name : { "INIT", "Bass", "Kick", "Drums/Kick", "/Drums/Kick", "Zed" })
    {
        refresh(name);
        EXPECT_EQ(
            juce::String(selected()).upToFirstOccurrenceOf("(", false, false).fromLastOccurrenceOf("/", false, false),
            juce::String(name).fromLastOccurrenceOf("/", false, false))
            << name;
    }
    // Exact and case-sensitive: "Init" is not "INIT", "Bas" not "Bass"; the selection stays.
    refresh("Zed");
    for (const char* name : { "Init", "Bas", "bass", "Zed " })
    {
        refresh(name);
        EXPECT_EQ(selected(), "Zed(B10)") << name;
    }
    // A name not asked for keeps the selection index.
    refresh(nullptr);
    EXPECT_EQ(selected(), "Zed(B10)");
}

TEST_F(PresetList, PacksAreRecordedInTheOrderOfTheirFirstPresets)
{
    set_cache({ { "Beta/A.txt", "A01" },
                { "Alpha/B.txt", "A01" },
                { "Beta/C.txt", "A01" },
                { "Top.txt", "A01" },
                { "beta/D.txt", "A01" },
                { "Alpha/b.txt", "A01" } });
    refresh(nullptr);
    const auto& packs = bar->selector().packs;
    ASSERT_EQ(packs.size(), 2);
    EXPECT_EQ(packs[0]->name, "Beta");
    EXPECT_EQ(packs[0]->path, folder + "Beta/");
    // Pack names and preset names compare ignoring case.
    EXPECT_EQ(packs[0]->preset_names, (std::vector<juce::String> { "A", "C", "D" }));
    EXPECT_EQ(packs[1]->name, "Alpha");
    EXPECT_EQ(packs[1]->preset_names, (std::vector<juce::String> { "B" }));
    EXPECT_EQ(items(), (juce::StringArray { "Beta/A(A01)", "Alpha/B(A01)", "Beta/C(A01)", "Top(A01)", "beta/D(A01)",
                                            "Alpha/b(A01)" }));

    // An empty cache empties the items and the packs.
    set_cache({});
    refresh("Top");
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(bar->selector().packs.size(), 0);
}

TEST_F(PresetList, APackAskedForWinsOverTheSameNameElsewhere)
{
    set_cache({ { "Other/Lead.txt", "A01" },
                { "MyPack/Lead.txt", "A02" },
                { "Third/Lead.txt", "A03" },
                { "Lead.txt", "A04" } });
    const struct
    {
        const char* name;
        const char* item;
    } cases[] = {
        { "MyPack/Lead", "MyPack/Lead(A02)" }, { "/MyPack/Lead", "MyPack/Lead(A02)" },
        { "Other/Lead", "Other/Lead(A01)" },   { "Lead", "Lead(A04)" }, // no pack given: the last entry of that name
        { "Nowhere/Lead", "Lead(A04)" },                                // a pack that does not hold it: the same
        { "mypack/Lead", "Lead(A04)" },                                 // the pack compares exactly
    };
    for (const auto& c : cases)
    {
        refresh(c.name);
        EXPECT_EQ(selected(), c.item) << c.name;
    }
}

TEST_F(PresetList, FirstFillSelectsTheNameShown)
{
    set_cache({ { "A.txt", "A01" }, { "B.txt", "A01" } });
    bar->selector().set_Displayed_preset_when_not_refreshed_yet("B");
    refresh(nullptr);
    EXPECT_EQ(selected(), "B(A01)");
    // Only the first fill: later ones keep the index.
    bar->selector().set_current_selection(0);
    bar->selector().displayed_name = "B";
    refresh(nullptr);
    EXPECT_EQ(selected(), "A(A01)");
}

TEST_F(PresetList, SavedFilesAreAddedAndSelectedOnlyInsideThePresetsFolder)
{
    set_cache({});
    const juce::File song = write("Pack1/Song.txt", "A01");
    const juce::File pad = write("Pad.txt", "B00");

    // Any extension given becomes ".txt"; adding one already listed still selects it.
    for (int i = 0; i < 2; ++i)
    {
        bar->preset_cache_add_or_delete(song.withFileExtension(".xml").getFullPathName(), true);
        EXPECT_EQ(cached_paths(), juce::StringArray { "P/Pack1/Song.txt" });
        EXPECT_EQ(selected(), "Pack1/Song(A01)");
    }
    bar->preset_cache_add_or_delete(pad.getFullPathName(), true);
    EXPECT_EQ(selected(), "Pad(B00)");
    EXPECT_EQ(cached_paths(), (juce::StringArray { "P/Pad.txt", "P/Pack1/Song.txt" }));
    const juce::String cache_file = bar->cache().cacheFile.loadFileAsString();
    EXPECT_TRUE(cache_file.contains("Pack1/Song.txt")) << cache_file;

    // Missing files, files outside the presets folder (an export to the Desktop) or deeper than a
    // pack, and names that are not paths add nothing and leave the selection.
    const juce::File desktop = _get_Desktop_folder().getChildFile("Exported.txt");
    ASSERT_TRUE(desktop.getParentDirectory().createDirectory());
    ASSERT_TRUE(desktop.replaceWithText("TORV Tessmar_PRESET:UEsDBA==:ENDExported(A01)"));
    const juce::File deep = write("Pack1/Inner/Deep.txt", "A01");
    for (const juce::String& path : { (folder + "Gone.txt"), desktop.getFullPathName(), deep.getFullPathName(),
                                      (folder + "../Presets/Pad2.txt"), juce::String("Pad.txt"), juce::String() })
    {
        bar->preset_cache_add_or_delete(path, true);
        EXPECT_EQ(cached_paths(), (juce::StringArray { "P/Pad.txt", "P/Pack1/Song.txt" })) << path;
        EXPECT_EQ(selected(), "Pad(B00)") << path;
    }
    desktop.deleteFile();

    // Removing takes the file from the cache without refilling the selector.
    bar->preset_cache_add_or_delete(song.getFullPathName(), false);
    EXPECT_EQ(cached_paths(), juce::StringArray { "P/Pad.txt" });
    EXPECT_EQ(items().size(), 2);
}

TEST_F(PresetList, ANewTagIsReadFromTheFileAgain)
{
    set_cache({});
    const juce::File pad = write("Pad.txt", "B00");
    bar->preset_cache_add_or_delete(pad.getFullPathName(), true);
    write("Pad.txt", "B01");
    bar->resave_cache_when_changing_rank(pad.withFileExtension(".wav").getFullPathName());
    ASSERT_EQ(bar->cache().presets.size(), 1);
    EXPECT_EQ(bar->cache().presets[0].rank, "B01");
    EXPECT_EQ(items(), juce::StringArray { "Pad(B00)" }) << "the selector is not refilled";
    bar->resave_cache_when_changing_rank(folder + "Missing.txt");
    EXPECT_EQ(bar->cache().presets.size(), 1);
}

TEST_F(PresetList, HandEditedCachesGiveItemsAndNoCrash)
{
    auto& list = bar->cache().presets;
    list.clearQuick();
    list.add({ "Dup", "A01", folder + "Dup.txt" });
    list.add({ "Dup", "A01", folder + "Dup.txt" });
    list.add({}); // every member missing
    list.add({ "Out", "A01", "/elsewhere/Out.txt" });
    list.add({ "Up", "A01", folder + "../Up.txt" });
    list.add({ "Rel", "", "relative/Rel.txt" });
    refresh("Dup");
    EXPECT_EQ(items(),
              (juce::StringArray { "Dup(A01)", "Dup(A01)", "()", "/Out(A01)", "../Up(A01)", "relative/Rel()" }));
    EXPECT_EQ(selected(), "Dup(A01)");
    EXPECT_EQ(bar->selector().selected_index, 1) << "the last of equal entries";
    // Outside the folder: a pack with an empty name.
    ASSERT_EQ(bar->selector().packs.size(), 3);
    EXPECT_EQ(bar->selector().packs[0]->name, "");
    // The presets-folder guard refuses what those items name.
    const juce::File presets(folder);
    for (const char* name : { "/Out", "../Up", "relative/inner/Rel" })
        EXPECT_EQ(_get_preset_file(presets, name), juce::File()) << name;

    // 20,000 entries.
    list.clearQuick();
    for (int i = 0; i < 20000; ++i)
        list.add({ "P" + juce::String(i), "A01",
                   folder + (i % 2 == 0 ? "Pack" + juce::String(i % 40) + "/" : "") + "P" + juce::String(i) + ".txt" });
    refresh("Pack38/P19998");
    EXPECT_EQ(items().size(), 20000);
    EXPECT_EQ(bar->selector().packs.size(), 20);
    EXPECT_EQ(selected(), "Pack38/P19998(A01)");
}

} // namespace
