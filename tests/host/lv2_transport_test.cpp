// The LV2 plug-in in a host that sends the transport's position only when it changes (a start, a stop,
// a locate, a new tempo), as jalv does, and gives it as a bar and the beat in it; or one that sends it
// only to the port without MIDI, as Ardour does on an audio track; and the values such a host hears
// from a new instance. The host here is the LV2 C interface itself, loaded from the built bundle: no
// JUCE hosting in between.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "built_lv2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace tessmar_raw_lv2;

// Level in dB of each 10 ms (ten periods of the 1 kHz tone).
std::vector<double> envelope_db(const std::vector<float>& x, size_t from)
{
    const size_t w = 480;
    std::vector<double> e;
    for (size_t i = from; i + w <= x.size(); i += w)
    {
        double p = 0.0;
        for (size_t j = i; j < i + w; ++j)
            p += double(x[j]) * double(x[j]);
        e.push_back(10.0 * std::log10(p / double(w) + 1e-30));
    }
    return e;
}

// Mean time between the envelope's upward crossings of its middle, with hysteresis.
double mean_period_seconds(const std::vector<double>& e)
{
    double lo = e[0], hi = e[0];
    for (const auto v : e)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double mid = 0.5 * (lo + hi), h = 0.2 * (hi - lo);
    std::vector<size_t> ups;
    bool armed = false;
    for (size_t i = 1; i < e.size(); ++i)
    {
        if (e[i] < mid - h)
            armed = true;
        if (armed && e[i - 1] < mid && e[i] >= mid)
        {
            ups.push_back(i);
            armed = false;
        }
    }
    if (ups.size() < 3)
        return 0.0;
    return double(ups.back() - ups.front()) / double(ups.size() - 1) * 0.01;
}

} // namespace

// The test gauge's "4th" lasts a quarter note at the host's tempo, whether the host sends the position
// once at the start of the roll or with every run, to the port that takes MIDI or to the transport port.
TEST(HostLv2Transport, TheGaugeFollowsTheHostsTempoWhereverAndHowOftenThePositionIsSent)
{
    struct Case
    {
        double bpm;
        bool every_run;
        bool time_port_only;
        // Another tempo on the port that takes MIDI in the same runs: the transport port's, read
        // last, holds.
        double other_bpm = 0.0;
    };
    for (const auto c : { Case { 90.0, false, false }, Case { 120.0, false, false }, Case { 150.0, false, false },
                          Case { 90.0, true, false }, Case { 90.0, false, true }, Case { 150.0, true, true },
                          Case { 150.0, false, false, 90.0 }, Case { 90.0, true, false, 150.0 } })
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, position " << (c.every_run ? "every run" : "once")
                                        << (c.time_port_only ? " to the transport port alone" : "")
                                        << (c.other_bpm > 0.0 ? ", another tempo on the port that takes MIDI" : ""));
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        host.set_time_port_only(c.time_port_only);
        if (c.other_bpm > 0.0)
            host.set_other_tempo_on_midi_port(c.other_bpm);
        host.set("Tess_20Level", 1.0f);
        host.set("Test_20Gauge", 1.0f);
        RawLv2Host::Transport t { 0, true, c.bpm };
        host.send_position(t);
        const auto out = host.play(t, 10.0, c.every_run);
        const auto e = envelope_db(out, size_t(kRate));
        const double expected = 60.0 / c.bpm;
        EXPECT_NEAR(mean_period_seconds(e), expected, 0.02 * expected);
    }
}

// A roll from the song's start, a stop, and a roll from the start again: the chaos walk plays the same
// samples in both rolls, whether the position comes only with those changes, with every run, or with
// every run to the transport port alone (Ardour's bounce of an audio track).
TEST(HostLv2Transport, ARollFromTheSamePositionRepeatsWhereverAndHowOftenThePositionIsSent)
{
    struct Case
    {
        bool every_run;
        bool time_port_only;
    };
    for (const auto c : { Case { false, false }, Case { true, false }, Case { true, true } })
    {
        SCOPED_TRACE(testing::Message() << "position " << (c.every_run ? "every run" : "once")
                                        << (c.time_port_only ? " to the transport port alone" : ""));
        const bool every_run = c.every_run;
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        host.set_time_port_only(c.time_port_only);
        host.set("Tess_20Level", 1.0f);
        host.set("Retime_20Rate", 1.0f);
        host.set("X_202", 1.0f);
        RawLv2Host::Transport t { 0, false, 120.0 };
        host.send_position(t);
        host.play(t, 0.5, every_run);

        t = { 0, true, 120.0 };
        host.send_position(t);
        const auto first = host.play(t, 4.0, every_run);
        t.rolling = false;
        host.send_position(t);
        host.play(t, 0.5, every_run);
        t = { 0, true, 120.0 };
        host.send_position(t);
        const auto second = host.play(t, 4.0, every_run);

        ASSERT_EQ(first.size(), second.size());
        size_t differing = 0, first_at = first.size();
        for (size_t i = 0; i < first.size(); ++i)
            if (first[i] != second[i])
            {
                ++differing;
                first_at = std::min(first_at, i);
            }
        EXPECT_EQ(differing, 0u) << "first at " << first_at;
        // The chaos moves the level: equal rolls are not two silent or steady ones.
        const auto e = envelope_db(first, 0);
        const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
        EXPECT_GT(*hi - *lo, 3.0);
    }
}

// A host knows only the defaults the .ttl declares, and each new instance draws its own chaos seed: in
// its first run the plug-in tells a host that instantiates and runs it (as jalv and Ardour do, with no
// state to restore) every value it holds. The seed it tells is the one its state holds, as a second
// instance that takes the state tells it. Several instances, as one seed in a hundred is the default.
TEST(HostLv2Values, ANewInstanceTellsTheHostEveryValueItStartsWith)
{
    // The host IDs of every parameter, as the bundle's .ttl declares them writable.
    std::vector<std::string> ids;
    {
        const auto ttl = std::filesystem::path(TESSMAR_LV2_BUNDLE) / "dsp.ttl";
        FILE* f = std::fopen(ttl.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
        const auto from = text.find("patch:writable");
        ASSERT_NE(from, std::string::npos);
        const auto to = text.find(';', from);
        for (size_t at = text.find("plug:", from); at < to; at = text.find("plug:", at))
        {
            at += 5;
            const auto end = text.find_first_of(" ,;\n\t", at);
            ids.push_back(text.substr(at, end - at));
        }
    }
    ASSERT_NE(std::find(ids.begin(), ids.end(), "Chaos_20Voro"), ids.end());

    for (int instance = 0; instance < 3; ++instance)
    {
        SCOPED_TRACE("instance " + std::to_string(instance));
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        RawLv2Host::Transport t { 0, false, 120.0 };
        host.play(t, double(kBlock) / kRate);
        for (const auto& id : ids)
        {
            EXPECT_EQ(host.heard().count(id), 1u) << id;
        }
        ASSERT_EQ(host.heard().count("Chaos_20Voro"), 1u);
        const float seed = host.heard().at("Chaos_20Voro");
        // The port carries the choice's own number.
        EXPECT_EQ(seed, std::round(seed));
        EXPECT_GE(seed, 0.0f);
        EXPECT_LE(seed, 99.0f);

        BuiltLv2 second;
        ASSERT_TRUE(second.ready());
        EXPECT_EQ(second.restore_state(host.save_state()), LV2_STATE_SUCCESS);
        second.play(t, double(kBlock) / kRate);
        ASSERT_EQ(second.heard().count("Chaos_20Voro"), 1u);
        EXPECT_EQ(second.heard().at("Chaos_20Voro"), seed);
    }
}

namespace
{

// The value of "Level Amplitude" (0..100000) in a state the plug-in saved; -1 when it is not there.
int level_amplitude_in(const std::vector<std::pair<LV2_URID, std::string>>& state)
{
    for (const auto& [key, text] : state)
    {
        juce::MemoryBlock block;
        if (!block.fromBase64Encoding(juce::String(text)))
            continue;
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        if (const auto* data = xml != nullptr ? xml->getChildByName("Preset_Data") : nullptr)
            if (const auto* pr = data->getChildByName("PR12"))
                return pr->getIntAttribute("PA", -1);
    }
    return -1;
}

std::vector<uint8_t> level_set(RawLv2Host& h, float value)
{
    return object_body(h.urid(LV2_PATCH__Set),
                       { { h.urid(LV2_PATCH__property), h.urid(LV2_ATOM__URID),
                           bytes_of(h.urid((std::string(kUri) + ":Level_20Amplitude").c_str())) },
                         { h.urid(LV2_PATCH__value), h.urid(LV2_ATOM__Float), bytes_of(value) } });
}

std::vector<uint8_t> rolling_position(RawLv2Host& h, float bpm)
{
    return object_body(h.urid(LV2_TIME__Position),
                       { { h.urid(LV2_TIME__frame), h.urid(LV2_ATOM__Long), bytes_of<int64_t>(0) },
                         { h.urid(LV2_TIME__speed), h.urid(LV2_ATOM__Float), bytes_of(1.0f) },
                         { h.urid(LV2_TIME__beatsPerMinute), h.urid(LV2_ATOM__Float), bytes_of(bpm) } });
}

// A system-exclusive message that never ends: a reader looks for its end as far as the size says.
const std::vector<uint8_t> kOpenSysex = { 0xf0, 0x7d, 0x01, 0x02 };

} // namespace

// A state string whose byte count is negative or 2^31 and above threw std::bad_alloc out of the
// restore, and the host aborted. Each damaged string leaves the state as it was, and the restore tells
// the host it failed (the value is not of the kind the plug-in's key holds) rather than that it
// succeeded; a sound one still restores.
TEST(HostLv2State, ADamagedStateStringLeavesTheStateAsItWasAndTheRestoreSaysSo)
{
    BuiltLv2 other;
    ASSERT_TRUE(other.ready());
    other.set("Level_20Amplitude", 25.0f);
    RawLv2Host::Transport t { 0, false, 120.0 };
    other.play(t, 2.0 * kBlock / kRate);
    const auto sound = other.save_state();
    ASSERT_EQ(sound.size(), 1u);
    ASSERT_EQ(level_amplitude_in(sound), 25000);
    const std::string text = sound[0].second.c_str();
    const std::string payload = text.substr(text.find('.'));

    BuiltLv2 host;
    ASSERT_TRUE(host.ready());
    host.play(t, double(kBlock) / kRate);
    const auto before = host.save_state();
    ASSERT_EQ(level_amplitude_in(before), 100000);
    const char* const damaged[] = { "-1.",         "-7000.",    "3000000000.", "4294967295.",
                                    "2147483647.", "16777217.", "0.",          "x." };
    for (const char* prefix : damaged)
        for (const std::string& rest : { std::string(), payload.substr(1) })
        {
            SCOPED_TRACE(prefix + rest.substr(0, 8));
            EXPECT_EQ(host.restore_state({ { sound[0].first, prefix + rest } }), LV2_STATE_ERR_BAD_TYPE);
            EXPECT_EQ(host.save_state(), before);
        }
    // Cut short, and one character too many.
    for (const std::string& bad : { text.substr(0, text.size() - 1), text + "A" })
    {
        EXPECT_EQ(host.restore_state({ { sound[0].first, bad } }), LV2_STATE_ERR_BAD_TYPE);
        EXPECT_EQ(host.save_state(), before);
    }
    EXPECT_EQ(host.restore_state(sound), LV2_STATE_SUCCESS);
    EXPECT_EQ(level_amplitude_in(host.save_state()), 25000);
}

// Events whose sizes run past the sequence the host wrote, on either port that takes a position: the
// plug-in reads nothing outside the sequence (it ends where an unreadable page begins) and plays on.
TEST(HostLv2HostileEvents, NothingOutsideTheSequenceIsRead)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> (*sequence)(RawLv2Host&);
    };
    const Case cases[] = {
        { "a system-exclusive message of 2 GB",
          [](RawLv2Host& h)
          {
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(0x7ffffff0u, h.urid(LV2_MIDI__MidiEvent), kOpenSysex)
                  .done();
          } },
        { "a MIDI event of no bytes, at the sequence's end", [](RawLv2Host& h)
          { return RawSequence(h.urid(LV2_ATOM__Sequence)).event(0, h.urid(LV2_MIDI__MidiEvent)).done(); } },
        { "a position of 2 GB",
          [](RawLv2Host& h)
          {
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(0x80000000u, h.urid(LV2_ATOM__Object), rolling_position(h, 90.0f))
                  .done();
          } },
        { "an event header cut by the sequence's end",
          [](RawLv2Host& h) { return RawSequence(h.urid(LV2_ATOM__Sequence)).raw(bytes_of<int64_t>(0)).done(); } },
        { "an object shorter than its own header", [](RawLv2Host& h)
          { return RawSequence(h.urid(LV2_ATOM__Sequence)).event(0, h.urid(LV2_ATOM__Object)).done(); } },
        { "a property header cut by the object's end",
          [](RawLv2Host& h)
          {
              auto body = object_body(h.urid(LV2_TIME__Position), {});
              const auto key = bytes_of<uint64_t>(h.urid(LV2_TIME__frame));
              body.insert(body.end(), key.begin(), key.end());
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(static_cast<uint32_t>(body.size()), h.urid(LV2_ATOM__Object), body)
                  .done();
          } },
        { "a value past the object's end",
          [](RawLv2Host& h)
          {
              const auto body = object_body(h.urid(LV2_TIME__Position),
                                            { { h.urid(LV2_TIME__frame), h.urid(LV2_ATOM__Long), {}, 8 } });
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(static_cast<uint32_t>(body.size()), h.urid(LV2_ATOM__Object), body)
                  .done();
          } },
        { "a parameter change whose property is a URID without its bytes, at the sequence's end",
          [](RawLv2Host& h)
          {
              const auto body = object_body(h.urid(LV2_PATCH__Set),
                                            { { h.urid(LV2_PATCH__value), h.urid(LV2_ATOM__Float), bytes_of(0.25f) },
                                              { h.urid(LV2_PATCH__property), h.urid(LV2_ATOM__URID), {} } });
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(static_cast<uint32_t>(body.size()), h.urid(LV2_ATOM__Object), body)
                  .done();
          } },
        { "a parameter change whose subject is a URID without its bytes, at the sequence's end",
          [](RawLv2Host& h)
          {
              const auto body = object_body(h.urid(LV2_PATCH__Set),
                                            { { h.urid(LV2_PATCH__value), h.urid(LV2_ATOM__Float), bytes_of(0.25f) },
                                              { h.urid(LV2_PATCH__subject), h.urid(LV2_ATOM__URID), {} } });
              return RawSequence(h.urid(LV2_ATOM__Sequence))
                  .event(static_cast<uint32_t>(body.size()), h.urid(LV2_ATOM__Object), body)
                  .done();
          } },
    };
    for (const bool time_port : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << c.what << (time_port ? ", on the transport port" : ", on the port that takes MIDI"));
            BuiltLv2 host;
            ASSERT_TRUE(host.ready());
            host.send_raw_once(time_port, c.sequence(host));
            RawLv2Host::Transport t { 0, true, 120.0 };
            const auto out = host.play(t, 0.1);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
        }
}

// The events before one that does not fit are read, the ones after it are not: the host's values on
// the port that takes MIDI, the position on the transport port.
TEST(HostLv2HostileEvents, AnEventThatDoesNotFitEndsTheSequence)
{
    {
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        host.send_raw_once(false, RawSequence(host.urid(LV2_ATOM__Sequence))
                                      .event(static_cast<uint32_t>(level_set(host, 25.0f).size()),
                                             host.urid(LV2_ATOM__Object), level_set(host, 25.0f))
                                      .event(0x7ffffff0u, host.urid(LV2_MIDI__MidiEvent), kOpenSysex)
                                      .event(static_cast<uint32_t>(level_set(host, 75.0f).size()),
                                             host.urid(LV2_ATOM__Object), level_set(host, 75.0f))
                                      .done());
        RawLv2Host::Transport t { 0, false, 120.0 };
        host.play(t, 2.0 * kBlock / kRate);
        EXPECT_EQ(level_amplitude_in(host.save_state()), 25000);
    }
    BuiltLv2 host;
    ASSERT_TRUE(host.ready());
    host.set("Tess_20Level", 1.0f);
    host.set("Test_20Gauge", 1.0f);
    const auto at_90 = rolling_position(host, 90.0f), at_150 = rolling_position(host, 150.0f);
    host.send_raw_once(true, RawSequence(host.urid(LV2_ATOM__Sequence))
                                 .event(static_cast<uint32_t>(at_90.size()), host.urid(LV2_ATOM__Object), at_90)
                                 .event(0x80000000u, host.urid(LV2_ATOM__Object), at_150)
                                 .event(static_cast<uint32_t>(at_150.size()), host.urid(LV2_ATOM__Object), at_150)
                                 .done());
    RawLv2Host::Transport t { 0, true, 90.0 };
    const auto out = host.play(t, 10.0);
    // The gauge's quarter note at 90 bpm.
    EXPECT_NEAR(mean_period_seconds(envelope_db(out, size_t(kRate))), 60.0 / 90.0, 0.02 * 60.0 / 90.0);
}

// A roll near the end of the 64-bit song range: the position the plug-in moves on between the host's
// positions holds at the range's end rather than wrapping round, and the plug-in plays on.
TEST(HostLv2Transport, ARollAtTheEndOfTheSongRangePlaysOn)
{
    constexpr int64_t last = std::numeric_limits<int64_t>::max();
    for (const int64_t start : { last - 1000, last - 1, last })
    {
        SCOPED_TRACE(start);
        BuiltLv2 host;
        ASSERT_TRUE(host.ready());
        RawLv2Host::Transport t { start, true, 120.0 };
        host.send_position(t);
        const auto out = host.play(t, 0.1);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
        EXPECT_EQ(t.frame, last);
    }
}
