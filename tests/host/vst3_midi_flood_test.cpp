// Floods of host MIDI in one block through the VST3: every event reaches the plug-in, in time order
// (a host's order kept for one time), at its offset, whether the host lists them in order or not.
// The plug-in passes the host's MIDI on, and JUCE's wrapper hands a host at most 2048 events of a
// block (as Steinberg's host checker asks): the earliest 2048 of the block's MIDI. So a flood
// larger than that is played once per window of 2048 events, the window's events given the
// earliest times wherever they stand in the list, and each window must come back whole.
#include "raw_vst3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{

namespace Vst = Steinberg::Vst;
using tessmar_raw_vst3::Buses;
using tessmar_raw_vst3::EventList;
using tessmar_raw_vst3::Instance;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
// The most events of a block JUCE's wrapper hands the host.
constexpr size_t kHandedBack = 2048;

struct Note
{
    int index;
    int offset;
    bool operator==(const Note&) const = default;
};

// The host's list, in the order it lists the events.
using Flood = std::vector<Note>;

// The block's MIDI as the plug-in must see it: by time, the host's order within one time.
Flood in_time_order(Flood flood)
{
    std::stable_sort(flood.begin(), flood.end(), [](const Note& a, const Note& b) { return a.offset < b.offset; });
    return flood;
}

// n events spread over the block, each offset at least the one before.
Flood spread(int n)
{
    Flood flood;
    for (int i = 0; i < n; ++i)
        flood.push_back({ i, static_cast<int>(static_cast<long long>(i) * kBlock / n) });
    return flood;
}

// The notes the plug-in handed back in one block, in the order it handed them.
Flood play(Instance& plugin, Buses& buses, const Flood& flood)
{
    EventList in, out;
    for (const Note& n : flood)
        in.events.push_back(tessmar_raw_vst3::note_event(n.index, n.offset));
    buses.data.inputEvents = &in;
    buses.data.outputEvents = &out;
    EXPECT_EQ(plugin.process(buses), Steinberg::kResultOk);
    buses.data.inputEvents = nullptr;
    buses.data.outputEvents = nullptr;
    Flood back;
    for (const auto& e : out.events)
        back.push_back({ tessmar_raw_vst3::note_index(e), e.sampleOffset });
    return back;
}

Flood prefix(const Flood& flood, size_t n)
{
    return Flood(flood.begin(), flood.begin() + static_cast<std::ptrdiff_t>(std::min(n, flood.size())));
}

} // namespace

TEST(Vst3MidiFlood, EveryEventOfABlockArrivesInTimeOrderAtItsOffset)
{
    Instance plugin(TESSMAR_VST3_BUNDLE, Vst::SpeakerArr::kStereo, kBlock, kRate);
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    Buses buses(2, 2, kBlock);
    // A slot that sends MIDI sends its first value in the first blocks, then only changes: past
    // those, what comes back is the host's own.
    for (int b = 0; b < 8; ++b)
        play(plugin, buses, {});
    ASSERT_TRUE(play(plugin, buses, {}).empty());

    for (const int n : { 0, 1, 1000, 2048, 4000, 16000 })
    {
        SCOPED_TRACE(testing::Message() << n << " events");
        const Flood ordered = spread(n);
        Flood reversed(ordered.rbegin(), ordered.rend());
        Flood shuffled = ordered;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240601u + static_cast<unsigned>(n)));
        // Every other one one sample later than its list neighbours: a host that lists by note.
        Flood interleaved = ordered;
        for (size_t i = 0; i + 1 < interleaved.size(); i += 2)
            std::swap(interleaved[i].offset, interleaved[i + 1].offset);

        struct Order
        {
            const char* name;
            const Flood& flood;
        };
        for (const Order& order : { Order { "in offset order", ordered }, Order { "reversed", reversed },
                                    Order { "shuffled", shuffled }, Order { "pairs swapped", interleaved } })
        {
            SCOPED_TRACE(order.name);
            const Flood back = play(plugin, buses, order.flood);
            const Flood expected = prefix(in_time_order(order.flood), kHandedBack);
            ASSERT_EQ(back.size(), expected.size());
            EXPECT_TRUE(back == expected);
            if (back != expected)
                for (size_t i = 0; i < back.size(); ++i)
                    if (!(back[i] == expected[i]))
                    {
                        ADD_FAILURE() << "first difference at " << i << ": event " << back[i].index << " at "
                                      << back[i].offset << " where event " << expected[i].index << " at "
                                      << expected[i].offset << " belongs";
                        break;
                    }
        }

        // Each window of 2048 events in turn takes the block's first half, wherever it stands in
        // the list; the others the second half: every event of the list comes back once.
        if (n <= static_cast<int>(kHandedBack))
            continue;
        std::vector<int> seen(static_cast<size_t>(n), 0);
        for (int first = 0; first < n; first += static_cast<int>(kHandedBack))
        {
            SCOPED_TRACE(testing::Message() << "window from event " << first);
            const int last = std::min(n, first + static_cast<int>(kHandedBack));
            Flood flood;
            for (int i = 0; i < n; ++i)
                flood.push_back({ i, i >= first && i < last ? (i - first) * (kBlock / 2) / static_cast<int>(kHandedBack)
                                                            : kBlock / 2 + static_cast<int>(static_cast<long long>(i) *
                                                                                            (kBlock / 2) / n) });
            const Flood back = play(plugin, buses, flood);
            const Flood expected = prefix(in_time_order(flood), kHandedBack);
            ASSERT_EQ(back.size(), expected.size());
            EXPECT_TRUE(back == expected);
            for (const Note& note : back)
                if (note.index >= first && note.index < last)
                    ++seen[static_cast<size_t>(note.index)];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
    }
}
