// Value text from the engine thread and the editor thread at once: same texts as on one thread,
// and no allocation for the own units on the engine thread's allocation-free path.
#include "catalogue/HostValueText.h"
#include "catalogue/UnitText.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

using tessmar::catalogue::LabelText;

// Includes a value just under the middle, where rounding is delicate, and two outside 0..1, which
// the host thread below skips.
constexpr float values[] = { 0.0f, 0.013f, 0.25f, 0.4999f, 0.5f, 0.73f, 0.999f, 1.0f, -0.5f, 1.5f };

struct Expected
{
    std::vector<std::string> texts; // [unit][value][form]
    // With ten values, unit 2, value 3, short form is (2 x 10 + 3) x 2 + 1 = 47.
    const std::string& at(int unit, size_t vi, bool sf) const
    {
        return texts[(static_cast<size_t>(unit) * std::size(values) + vi) * 2 + (sf ? 1 : 0)];
    }
};

// The loop order must match Expected::at: unit outermost, form innermost with the long form first.
Expected expected_texts()
{
    Expected e;
    for (int unit = 0; unit < 127; ++unit)
        for (const float v : values)
            for (const bool sf : { false, true })
            {
                juce::String s;
                UNIT_get_LABEL(sf, s, unit, v);
                e.texts.push_back(s.toStdString());
            }
    return e;
}

TEST(ValueTextThreads, EngineThreadDoesNotAllocateForOwnUnits)
{
    // Starts at -1 so that a thread that never stores its result cannot pass as zero allocations.
    std::atomic<long> allocations { -1 };
    std::thread engine(
        [&]
        {
            LabelText t;
            const long before = alloc_counter::this_thread();
            // Runs past both ends of 0..126, so codes without a unit must not allocate either.
            for (int unit = -2; unit < 130; ++unit)
                for (const float v : values)
                    for (const bool sf : { false, true })
                    {
                        t.clear();
                        UNIT_get_LABEL(sf, t, unit, v);
                    }
            allocations = alloc_counter::this_thread() - before;
            // The counter does see this thread's allocations: the juce::String form allocates.
            juce::String s;
            UNIT_get_LABEL(false, s, 7, 0.5f);
            // A counter that sees nothing would make the test pass for no reason, so an unchanged
            // count after the juce::String call turns the result into a failure.
            if (alloc_counter::this_thread() - before == 0)
                allocations = -1;
        });
    engine.join();
    EXPECT_EQ(allocations.load(), 0);
}

TEST(ValueTextThreads, EngineEditorAndHostAtOnceGiveTheSingleThreadTexts)
{
    // Complete before any thread starts and only read afterwards, so it needs no lock.
    const Expected expect = expected_texts();
    // The threads only count mismatches; the expectations run on the test thread after the joins.
    std::atomic<int> mismatches { 0 };
    std::atomic<long> engine_allocations { 0 };
    constexpr int rounds = 20;

    std::thread engine(
        [&]
        {
            const long before = alloc_counter::this_thread();
            LabelText t;
            for (int r = 0; r < rounds; ++r)
                for (int unit = 0; unit < 127; ++unit)
                    for (size_t vi = 0; vi < std::size(values); ++vi)
                        for (const bool sf : { false, true })
                        {
                            t.clear();
                            UNIT_get_LABEL(sf, t, unit, values[vi]);
                            // This comparison lies inside the counted span, so it must not
                            // allocate: at() returns a reference and view() makes no std::string.
                            if (t.view() != expect.at(unit, vi, sf))
                                ++mismatches;
                        }
            engine_allocations = alloc_counter::this_thread() - before;
        });
    std::thread editor(
        [&]
        {
            for (int r = 0; r < rounds; ++r)
                for (int unit = 126; unit >= 0; --unit)
                    for (size_t vi = 0; vi < std::size(values); ++vi)
                    {
                        juce::String s;
                        UNIT_get_LABEL(true, s, unit, values[vi]);
                        if (s.toStdString() != expect.at(unit, vi, true))
                            ++mismatches;
                    }
        });
    std::thread host(
        [&]
        {
            for (int r = 0; r < rounds; ++r)
                for (int unit = 0; unit < 127; ++unit)
                    for (size_t vi = 0; vi < std::size(values); ++vi)
                    {
                        const float v = values[vi];
                        if (v < 0.0f || v > 1.0f)
                            continue;
                        // The callable takes 0..100 instead of 0..1. The 8 must not shorten the
                        // text, as the whole label is compared.
                        const juce::String s = valueToKALP_UNIT[static_cast<size_t>(unit)](v * 100.0f, 8);
                        juce::String want;
                        // Multiplying by 100 and then 0.01 in float may not give v back, so the
                        // expected text uses the same round trip; near a step edge, plain v could
                        // differ.
                        UNIT_get_LABEL(false, want, unit, (v * 100.0f) * 0.01f);
                        if (s != want)
                            ++mismatches;
                    }
        });
    // The threads hold references to locals, and destroying an unjoined std::thread ends the
    // program. The joins also make the final counts visible here.
    engine.join();
    editor.join();
    host.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(engine_allocations.load(), 0);
}

} // namespace
