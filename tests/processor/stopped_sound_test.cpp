// What the plug-in did to its input while the transport stood, told back as a gain map: the map
// applied to the input gives what was heard, and sound too quiet or too long gone gives none.
#include "stopped_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;

struct Case
{
    std::string name;
    float ll, lr, rl, rr; // what the stopped plug-in does
    bool mono;            // both inputs carry one sound
    bool right_silent;    // only the left input sounds
    bool expect_identity;
};

struct Heard
{
    std::vector<float> in_l, in_r, out_l, out_r;
};

Heard played(const Case& c, int frames, int from = 0)
{
    Heard r;
    for (int i = from; i < from + frames; ++i)
    {
        const double t = i / rate;
        const auto l = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 97.0 * t));
        const auto rr = c.right_silent ? 0.0f
                        : c.mono       ? l
                                       : static_cast<float>(0.4 * std::sin(2.0 * M_PI * 1510.0 * t + 0.3));
        r.in_l.push_back(l);
        r.in_r.push_back(rr);
        r.out_l.push_back(c.ll * l + c.lr * rr);
        r.out_r.push_back(c.rl * l + c.rr * rr);
    }
    return r;
}

void feed(tessmar::StoppedSound& s, const Heard& r, int block)
{
    for (size_t i = 0; i < r.in_l.size(); i += size_t(block))
    {
        const int n = int(std::min(r.in_l.size() - i, size_t(block)));
        s.add(&r.in_l[i], &r.in_r[i], &r.out_l[i], &r.out_r[i], n);
    }
}

} // namespace

TEST(StoppedSound, TheMapGivesWhatThePluginPlayedFromItsInput)
{
    const Case cases[] = {
        { "passed through", 1.0f, 0.0f, 0.0f, 1.0f, false, false, true },
        { "a level", 0.5f, 0.0f, 0.0f, 0.5f, false, false, false },
        { "a pan", 0.7f, 0.0f, 0.0f, 1.2f, false, false, false },
        { "swapped sides", 0.0f, 1.0f, 1.0f, 0.0f, false, false, false },
        { "a width", 0.8f, 0.3f, 0.3f, 0.8f, false, false, false },
        { "a mono input panned", 0.6f, 0.0f, 0.0f, 1.3f, true, false, false },
        { "a left input on both sides", 0.8f, 0.0f, 0.5f, 1.0f, false, true, false },
    };
    for (const Case& c : cases)
        for (const int block : { 1, 7, 64 })
        {
            SCOPED_TRACE(c.name + " in blocks of " + std::to_string(block));
            tessmar::StoppedSound s;
            s.prepare(rate);
            const Heard r = played(c, 4800);
            feed(s, r, block);
            const auto m = s.map();
            EXPECT_EQ(m.identity, c.expect_identity);
            // What the map makes of the last input is what was heard.
            for (size_t i = r.in_l.size() - 48; i < r.in_l.size(); ++i)
            {
                EXPECT_NEAR(m.ll * r.in_l[i] + m.lr * r.in_r[i], r.out_l[i], 1e-4f);
                EXPECT_NEAR(m.rl * r.in_l[i] + m.rr * r.in_r[i], r.out_r[i], 1e-4f);
            }
        }
}

TEST(StoppedSound, NoSoundToTellAGainByGivesTheDryInput)
{
    const Case level { "a level", 0.5f, 0.0f, 0.0f, 0.5f, false, false, false };
    const Heard r = played(level, 4800);
    // Input and output held at one value.
    const auto steady = [](float in, float out, int frames)
    {
        Heard h;
        h.in_l.assign(size_t(frames), in);
        h.in_r = h.in_l;
        h.out_l.assign(size_t(frames), out);
        h.out_r = h.out_l;
        return h;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    tessmar::StoppedSound s;
    s.prepare(rate);
    EXPECT_TRUE(s.map().identity) << "nothing heard yet";

    feed(s, r, 64);
    ASSERT_FALSE(s.map().identity);
    // 10 ms of silence after the sound: it is gone.
    feed(s, steady(0.0f, 0.0f, 480), 64);
    EXPECT_TRUE(s.map().identity) << "after a quiet stretch";

    feed(s, r, 64);
    feed(s, steady(1e-5f, 0.0f, 4800), 64);
    EXPECT_TRUE(s.map().identity) << "under -80 dBFS";

    feed(s, r, 64);
    const float bad[1] = { nan };
    s.add(r.in_l.data(), r.in_r.data(), bad, bad, 1);
    EXPECT_TRUE(s.map().identity) << "after output that is not finite";

    feed(s, r, 64);
    s.reset();
    EXPECT_TRUE(s.map().identity) << "after a start";
}
