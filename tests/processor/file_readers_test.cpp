// Every file the plug-in reads, with something other than a small regular file at its path: a
// FIFO, a link to an endless device, a folder, an empty file and a file far over any read limit.
// Each reader returns at once with its "missing" or "unreadable" answer and leaves the thing there.
#include "editor_posts.h"
#include "loader_wait.h"
#include "platform_paths.h"
#include "preferences.h"
#include "within_seconds.h"

#include "SG.h"
#include "presets/preset_cache.h"
#include "window/window_size.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessmar_test;

namespace
{

enum class Kind
{
    fifo,
    device_link,
    folder,
    empty,
    huge
};

const char* name_of(Kind k)
{
    switch (k)
    {
        case Kind::fifo:
            return "FIFO";
        case Kind::device_link:
            return "link to /dev/zero";
        case Kind::folder:
            return "folder";
        case Kind::empty:
            return "0 bytes";
        case Kind::huge:
            return "1 GiB (sparse)";
    }
    return "";
}

void make(Kind k, const juce::File& f)
{
    f.deleteRecursively();
    ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
    const auto path = f.getFullPathName().toRawUTF8();
    switch (k)
    {
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path, 0600), 0);
            break;
        case Kind::device_link:
            ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(f, true));
            break;
        case Kind::folder:
            ASSERT_TRUE(f.createDirectory().wasOk());
            break;
        case Kind::empty:
            ASSERT_TRUE(f.create().wasOk());
            break;
        case Kind::huge:
            ASSERT_TRUE(f.create().wasOk());
            ASSERT_EQ(::truncate(path, juce::int64(1) << 30), 0);
            break;
    }
}

// The thing made by make() is still there, untouched.
void expect_unchanged(Kind k, const juce::File& f)
{
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(f.getFullPathName().toRawUTF8(), &st), 0);
    switch (k)
    {
        case Kind::fifo:
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            break;
        case Kind::device_link:
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            break;
        case Kind::folder:
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            break;
        case Kind::empty:
            EXPECT_EQ(st.st_size, 0);
            break;
        case Kind::huge:
            EXPECT_EQ(st.st_size, juce::int64(1) << 30);
            break;
    }
}

struct FileReaders : EditorPosts
{
    juce::String plugin, prefs;
    juce::File presets;

    void SetUp() override
    {
        EditorPosts::SetUp();
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
        presets = juce::File(plugin + "Presets");
    }

    // One exchange on another processor, as the editor's creation runs it.
    static Replies replies_of(KALPAudioProcessor& proc)
    {
        {
            EngineOwner::Scope owner(proc.engine_owner(), true);
            proc.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        }
        Replies r;
        proc.engine_to_editor_ring().drain(r.posts);
        return r;
    }

    // A new processor with the MIDI preset switch on, its start-up replies dropped.
    std::unique_ptr<KALPAudioProcessor> switching_processor()
    {
        const juce::File option(prefs + "use_PRESETCH2.txt");
        EXPECT_TRUE(option.replaceWithText("ON"));
        auto proc = std::make_unique<KALPAudioProcessor>();
        option.deleteFile();
        replies_of(*proc);
        return proc;
    }

    // One host block holding a program change on channel 2.
    static void program_change(KALPAudioProcessor& proc, int number)
    {
        juce::AudioBuffer<float> b(2, 64);
        b.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::programChange(2, number), 0);
        proc.processBlock(b, midi);
    }

    // The load failure among the replies (0: none).
    static int failure_code(const Replies& r)
    {
        for (const auto* post : r.posts)
            if (post->code >= PostCode::load_no_end_marker && post->code <= PostCode::load_too_short)
                return post->code;
        return 0;
    }
};

// The load failure each kind gives: a FIFO or device counts as no file, a folder is no file (and
// is not collected by the MIDI switch), an empty file is too short, a huge one is refused unread.
int expected_load_failure(Kind k, bool folder_posts)
{
    switch (k)
    {
        case Kind::fifo:
        case Kind::device_link:
            return PostCode::load_no_file;
        case Kind::folder:
            return folder_posts ? PostCode::load_no_file : 0;
        case Kind::empty:
            return PostCode::load_too_short;
        case Kind::huge:
            return PostCode::load_bad_base64;
    }
    return -1;
}

} // namespace

TEST_F(FileReaders, EveryReaderAnswersAtOnceForAnythingButASmallRegularFile)
{
    struct Reader
    {
        const char* name;
        juce::File file;
        std::function<void(Kind)> read_and_check;
        bool rewrites_empty = false; // an empty file is a broken one that the reader writes anew
    };

    const juce::File shapes_file = juce::File(plugin).getChildFile("shape test.xml");
    const std::vector<Reader> readers = {
        { "INIT.txt at start-up", presets.getChildFile("INIT.txt"),
          [&](Kind k)
          {
              KALPAudioProcessor fresh;
              EXPECT_EQ(failure_code(replies_of(fresh)), expected_load_failure(k, false));
          } },
        { "=5.txt by MIDI program change on channel 2", presets.getChildFile("=5.txt"),
          [&](Kind k)
          {
              const auto fresh = switching_processor();
              program_change(*fresh, 5);
              wait_for_preset_loader(*fresh);
              EXPECT_EQ(failure_code(replies_of(*fresh)), expected_load_failure(k, false));
          } },
        { "a preset chosen in the editor", presets.getChildFile("Chosen.txt"),
          [&](Kind k)
          {
              root().Load_TORV_Preset(presets.getChildFile("Chosen.txt").getFullPathName(), nullptr, false, nullptr);
              EXPECT_EQ(failure_code(exchange()), expected_load_failure(k, true));
          } },
        { "userlock.txt", juce::File(prefs + "userlock.txt"),
          [&](Kind k)
          {
              bool locks[256];
              std::fill(std::begin(locks), std::end(locks), k != Kind::folder);
              root()._TORV_get_all_lock_user(locks);
              // A folder counts as missing (every slot locked); anything else as no text.
              for (bool locked : locks)
                  ASSERT_EQ(locked, k == Kind::folder);
          } },
        { "defaultusermidimapping.dat", juce::File(prefs + "defaultusermidimapping.dat"),
          [&](Kind k)
          {
              std::vector<MIDIMAP_Structure> map;
              const bool read =
                  Engine_FX_Chain::loadMIDIMappingFromFile(juce::File(prefs + "defaultusermidimapping.dat"), map);
              // An empty regular file is an empty map; anything else is no map.
              EXPECT_EQ(read, k == Kind::empty);
              EXPECT_TRUE(map.empty());
          } },
        { "presets_cache.json", juce::File(prefs + "presets_cache.json"),
          [&](Kind k)
          {
              PresetCacheManager cache;
              cache.presets.add(PresetInfo { "kept", "A00", "/kept.txt" });
              cache.loadCache();
              // An empty file does not parse: the list comes from the presets folder instead.
              if (k == Kind::empty)
              {
                  EXPECT_EQ(cache.presets.size(), presets.getNumberOfChildFiles(juce::File::findFiles, "*.txt"));
                  EXPECT_TRUE(juce::File(prefs + "presets_cache.json").loadFileAsString().startsWith("["));
                  return;
              }
              ASSERT_EQ(cache.presets.size(), 1);
              EXPECT_EQ(cache.presets[0].name, "kept");
          },
          true },
        { "a preference file", juce::File(prefs + "Latency.txt"),
          [&](Kind k)
          {
              // Defaults to on; a present but empty file is not "ON".
              EXPECT_EQ(tessmar::read_preference(prefs, 8), k != Kind::empty);
          } },
        { "last_resized_H.txt", juce::File(prefs + "last_resized_H.txt"),
          [&](Kind)
          { EXPECT_EQ(tessmar::editor::read_remembered_height(juce::File(prefs + "last_resized_H.txt")), 0); } },
        { "a shape file", shapes_file,
          [&](Kind)
          {
              juce::String path = shapes_file.getFullPathName();
              std::unique_ptr<KALP_SHAPE_Store> shape(SG::Load_Current_Shape_from_Path(path));
              EXPECT_EQ(shape, nullptr);
          } },
    };

    for (const auto& reader : readers)
        for (Kind k : { Kind::fifo, Kind::device_link, Kind::folder, Kind::empty, Kind::huge })
        {
            const std::string what = std::string(reader.name) + " as " + name_of(k);
            SCOPED_TRACE(what);
            make(k, reader.file);
            within_seconds(
                10, [&] { reader.read_and_check(k); }, what.c_str());
            if (!(reader.rewrites_empty && k == Kind::empty))
                expect_unchanged(k, reader.file);
            reader.file.deleteRecursively();
        }
}

// A channel-2 load never runs in the host's audio callback: the blocks stay short while the preset
// loader reads a text too short to be a preset again for 10 ms (another writer may still be
// filling it) and then reports it too short.
TEST_F(FileReaders, ChannelTwoLoadsNeverHoldTheAudioCallback)
{
    const juce::File file = presets.getChildFile("=5.txt");
    ASSERT_TRUE(file.replaceWithText("short"));
    const auto fresh = switching_processor();

    // The fastest of three blocks, so that a busy machine cannot pass for a sleep.
    double fastest_ms = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        program_change(*fresh, 5);
        fastest_ms = std::min(fastest_ms, juce::Time::getMillisecondCounterHiRes() - t0);
        wait_for_preset_loader(*fresh);
        EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - t0, 10.0);
        EXPECT_EQ(failure_code(replies_of(*fresh)), PostCode::load_too_short);
    }
    EXPECT_LT(fastest_ms, 10.0);
    file.deleteFile();
}
