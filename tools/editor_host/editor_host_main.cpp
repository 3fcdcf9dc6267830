// tessmar-editor-host: runs the plug-in's processor and editor in one process, as a host would,
// and plays a script against them.
//
//   tessmar-editor-host --script FILE [--size WxH] [--log FILE] [--block N] [--rate HZ] [--no-engine]
//                       [--no-frame-skip] [--intro-blink]
//
// --intro-blink: the preset bar's logo may blink after opening, as it does at some wall-clock
// minutes and seconds; without it the logo never blinks, so runs give the same pictures.
// --no-frame-skip: the panel and the level meters repaint on every tick even when the picture would
// not change.
//
// A fake audio thread calls processBlock every block period. Pointer, wheel, key and file-drag
// events go straight to the editor's window peer, which hands them to the component under the point,
// so runs on a bare X server (xvfb-run) are deterministic. Every post that crosses either command
// ring, every host-parameter gesture and every run of the editor's two watchdogs is logged. A
// failed step ends the run with exit code 1. Each step starts once the messages the one before it
// posted (a click's commands) have been handled.
//
// Script steps, one per line ('#' starts a comment; MODS is e.g. shift+ctrl+alt, BUTTON left,
// right or middle):
//   wait MS                          let the message loop run
//   wait openers                     until every opener (web page, folder) the editor started has
//                                    exited, at most 10 s
//   wait shape-editor                until the shape editor is shown on a generator with its shape
//                                    (the engine has answered the open post and so every post sent
//                                    before it), at most 10 s
//   wait violet-flash                until the shape editor's curve view shows its violet flash (a
//                                    refused edit), at most 10 s: the flash answers an engine
//                                    reply and fades within half a second
//   close | open | reopen            close and/or open the editor
//   audio pause|resume|suspend       stop or restart the fake audio thread (pause hands the last
//                                    block's posts to the editor's ring; resume returns after its
//                                    first block); suspend processing
//   audio run MS                     after "audio pause" and "clock manual": the host's blocks of MS
//                                    of engine time (its tone and the pending MIDI) handed on the
//                                    script's thread, the hand clock moving with them and the
//                                    editor ticking after each one, then paints; pictures between
//                                    runs lie exactly the runs' engine time apart
//   transport play|stop              the host's play state
//   midi on|off|cc|pc|bend CH A [B]  a MIDI event into the next block
//   move X Y [MODS]
//   click X Y [BUTTON] [MODS]
//   doubleclick X Y [BUTTON] [MODS]
//   press X Y [BUTTON] [MODS]        a button goes down and stays down until "release": what the
//   release X Y [MODS]               editor handles meanwhile sees it held
//   drag X1 Y1 X2 Y2 [STEPS] [BUTTON] [MODS] [hold]
//                                    with hold the button stays down at X2 Y2 until "release"
//   hand-drag X Y DX DY [STEPS] [BUTTON] [MODS]
//                                    a drag as a hand moves the mouse: the system pointer is put at
//                                    X Y and pressed there, then moves by DX DY in steps, each from
//                                    where the pointer is then (the editor may have moved it) and
//                                    stopping at the screen's edges, and is released where it is
//   latency X1 Y1 X2 Y2 [STEPS] [MODS]
//                                    a left drag on the panel whose every event waits for the panel's
//                                    next paint; logs "latency events N median US p90 US worst US
//                                    late N paint-median US": microseconds from the event to the end
//                                    of that paint, how many events saw no paint within 500 ms, and
//                                    how long the panel's paint itself took
//   wheel X Y DY [MODS]
//   pointer X Y                      puts the system's mouse pointer there (the events above are
//                                    the tool's own and leave it where it is)
//   key KEY [MODS]                   a character or space, return, escape, tab, backspace, delete,
//                                    left, right, up, down, pageup, pagedown, home, end
//   resize W H                       as a host resizes: through the editor's constrainer
//   command ID [NAME]                a GUI id posted to the main frame, or to the component of that
//                                    component ID (panel, preset_bar, shape_editor, ...), as a child
//                                    posts it
//   post engine|editor CODE [k=v]... a post (keys a b c d e f g h v1 v2 v3 v4 text); engine posts go
//                                    through the editor's outbox, editor posts into the
//                                    engine-to-editor ring while the tool holds the engine. A
//                                    payload as the editor makes it, from the shape editor's copy
//                                    of its generator: shape=N (a copy of shape N), generator=copy
//                                    (the whole generator), order=reversed (its shapes reversed, e
//                                    their count); presets=one (a preset list of one entry)
//   param INDEX|NAME VALUE           a host parameter set as a host automates it
//   shape-speeds 0|1                 the shape editor's tool panel shows its tiles' speed labels or
//                                    not, as its speed-display setting does
//   file enter|move X Y [mods=MODS] PATH...
//                                    a file drag over the editor, with the keys held (none unless
//                                    given)
//   file exit
//   file drop X Y [mods=MODS] PATH...
//   answer N [TEXT]                  closes the message box on screen (1 OK, 0 Cancel), with TEXT
//                                    typed into its text field first
//   menu N|TEXT                      picks an item of the open popup menu: its position (from 1) or
//                                    its text
//   panel-menu lock|knob ELEMENT|morph TARGET [SOURCE]
//                                    asks the panel for its lock menu, an element's knob menu or a
//                                    display's morph menu (a copy of its shape; SOURCE the knob that
//                                    asks), as the pointer gestures will; the panel's next visual
//                                    tick opens it
//   shape-browser                    the open shape editor shows its shape browser, listed afresh, as
//                                    its browse button will
//   shape-op OP|undo|redo            the open shape editor's curve view runs operation OP (1..15) on
//                                    its edited shape, or exchanges it with the newest undo or redo
//                                    entry, as the window's tool buttons do
//   panel-fixture                    gives the panel the gesture test's element list (its knobs and
//                                    buttons on the host parameters in order, continuous ones first),
//                                    every main module on and the two displays in their slots
//   menu open ITEM...                opens a popup menu of the editor's look with these items at the
//                                    editor's centre; the choice is logged as "menu result ID" (IDs
//                                    from 1, 0 when dismissed)
//   clock manual                     the GUI clock stands still from now on and moves only by
//                                    "advance", so animations, drives and fades depend on the script
//                                    alone (pause the audio too for pictures that repeat exactly:
//                                    the host then counts as silent for the waits since the pause,
//                                    and a later pause starts its silence at the clock's time)
//   advance MS                       moves the manual clock by 0..3600000 ms, runs the editor's tick
//                                    and paints what it marked
//   screenshot FILE.png [editor|screen]
//                                    editor (default): the editor and the parts of other JUCE windows
//                                    over it; screen: the whole X screen, boxes and menus wherever
//                                    they are; on the hand clock with the audio paused, once the
//                                    screen shows what the editor paints (at most 2 s, else as it
//                                    stands, logged)
//   pixel X Y                        logs "pixel X Y AARRGGBB": the colour the editor shows there
//   cpu                              logs "cpu MS": the processor time the message thread (the
//                                    editor's thread) has used so far
//   state save|load FILE             the host saves the plug-in's state into FILE, or restores it from
//                                    FILE, as a host saves and reopens a session
//   preset save|load NAME            the engine writes the preset NAME.txt (the rest of the line) in
//                                    the presets folder, as the preset bar's save does, or loads it
//   allocs [reset]                   logs "allocs N frees M": the allocations and frees the audio
//                                    thread made after its first block (or since the counts were
//                                    reset), as the counting allocator the tool was started with
//                                    counts them (tests/support/alloc_probe.h)
//   dump FILE                        as text: the blocks and samples the host has handed and whether
//                                    its audio thread runs; window, frame, panel and element state
//                                    (the visualiser's slots and mode, each element's three fed
//                                    values on its own line, with the engine's shapes of the
//                                    generator in the shape editor), every host parameter's value
//                                    and name, the preset bar's auto-save file,
//                                    the message box on screen (title and message), each visible
//                                    component's bounds and last paint time (GUI clock), and the
//                                    items of open popup menus (a ticked one also on a
//                                    "menu-ticked" line)
#include "PluginEditor.h"
#include "alloc_probe.h"
#include "curve_view_access.h"
#include "engine_access.h"
#include "editor_factory.h"
#include "presets/KALP_GUI_PRESET.h"
#include "PluginProcessor.h"
#include "component_probe.h"
#include "gesture_fixture.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "launcher.h"
#include "screen_capture.h"
#include "widgets/popup_menu.h"

#include "Engine_FX_Chain.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "panel_access.h"
#include "preset_bar_access.h"
#include "tool_panel_access.h"
#include "browser_access.h"
#include "platform_paths.h"
#include "preset_info.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using editor_host::rect;

// ---- the log ---------------------------------------------------------------------------------------

// A post as the log shows it: its fields, whether it carried a payload, and its text when it had one.
struct LoggedPost
{
    POST_RECORD fields; // pointers left null
    bool payload = false;
    bool has_text = false;
    // The first 256 bytes of the text, in fixed room: the audio thread copies posts into the log.
    char text[256] = {};
    size_t text_length = 0;
};

juce::String describe(const LoggedPost& p)
{
    const POST_RECORD& f = p.fields;
    juce::String s;
    s << "code=" << f.code << " flag=" << f.flag << " active=" << f.active << " a=" << f.a << " b=" << f.b
      << " c=" << f.c << " d=" << f.d << " e=" << f.e << " f=" << f.f << " g=" << f.g << " h=" << f.h
      << " v1=" << f.val1 << " v2=" << f.val2 << " v3=" << f.val3 << " v4=" << f.val4
      << " payload=" << (p.payload ? 1 : 0);
    if (p.has_text)
        s << " text=\"" << juce::String::fromUTF8(p.text, static_cast<int>(p.text_length)) << "\"";
    return s;
}

class Log
{
public:
    // Lines are formatted and written by a thread of the log's own, a few times a second: the
    // message thread, whose CPU the idle figures measure, only copies an entry into a list. The two
    // lists change places at each write and keep their room, so the same few pages are written
    // over and over; a list that grew, or a fresh page written for the first time after the
    // toolkit's start-up fork (copy on write), would fault on the message thread.
    Log()
    {
        for (auto* list : { &_pending, &_spare })
        {
            list->resize(kRoom);
            list->clear();
        }
        _writer = std::thread([this] { write_loop(); });
    }

    ~Log()
    {
        {
            const std::lock_guard<std::mutex> lock(_wake_mutex);
            _stop = true;
        }
        _wake.notify_one();
        _writer.join();
        flush();
    }

    void add(juce::String line)
    {
        Entry entry;
        entry.line = std::move(line);
        const std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(std::move(entry));
    }

    // A host parameter's change or gesture, kept as numbers until it is written: the engine sets
    // parameters from the audio thread, which must not format.
    void add_param(int index, float value, int gesture)
    {
        Entry entry;
        entry.param = true;
        entry.value = index;
        entry.param_value = value;
        entry.gesture = gesture;
        const std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(std::move(entry));
    }

    // A watchdog report, kept as numbers until it is written, as the posts are.
    void add_watchdog(const char* prefix, int64_t value, bool ran)
    {
        Entry entry;
        entry.prefix = prefix;
        entry.value = value;
        entry.ran = ran;
        const std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(std::move(entry));
    }

    // A post that passed a ring: copied now and formatted when written, so the thread that ran the
    // ring pays no formatting (while audio is paused that is the measured message thread).
    void add_post(const char* prefix, const POST_RECORD& p)
    {
        Entry entry;
        entry.prefix = prefix;
        entry.is_post = true;
        entry.post.fields = p;
        entry.post.fields.payload = entry.post.fields.payload2 = nullptr;
        entry.post.fields.text = nullptr;
        entry.post.payload = p.payload != nullptr;
        entry.post.has_text = p.text != nullptr;
        if (p.text != nullptr)
        {
            entry.post.text_length = strnlen(p.text, sizeof entry.post.text);
            std::memcpy(entry.post.text, p.text, entry.post.text_length);
        }
        const std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(std::move(entry));
    }

    // Writes what arrived from any thread. The script calls it between steps so that the log is
    // complete when a step looks at it; the writer thread calls it in between.
    void flush()
    {
        const std::lock_guard<std::mutex> writing(_write_mutex);
        std::vector<Entry>& entries = _spare;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            entries.swap(_pending);
        }
        for (const auto& entry : entries)
        {
            juce::String line = entry.line;
            if (entry.param)
                line =
                    "param " +
                    (entry.gesture < 0
                         ? "value index=" + juce::String(entry.value) + " value=" + juce::String(entry.param_value, 6)
                         : "gesture index=" + juce::String(entry.value) + (entry.gesture == 1 ? " begin" : " end"));
            else if (entry.is_post)
                line = juce::String(entry.prefix) + describe(entry.post);
            else if (entry.prefix != nullptr)
                line =
                    juce::String(entry.prefix) + juce::String(entry.value) + " ran=" + juce::String(entry.ran ? 1 : 0);
            if (_out != nullptr)
                _out->writeText(line + "\n", false, false, "\n");
            else
                std::fprintf(stdout, "%s\n", line.toRawUTF8());
        }
        entries.clear();
        if (_out != nullptr)
            _out->flush();
        else
            std::fflush(stdout);
    }

    void open(const juce::File& file)
    {
        const std::lock_guard<std::mutex> writing(_write_mutex);
        file.deleteFile();
        _out = std::make_unique<juce::FileOutputStream>(file);
    }

private:
    struct Entry
    {
        juce::String line;            // a plain line
        const char* prefix = nullptr; // a post's or a watchdog report's (a literal)
        bool is_post = false;
        LoggedPost post;
        int64_t value = 0; // a watchdog report's, or a parameter's index
        bool ran = false;
        bool param = false;
        float param_value = 0.0f;
        int gesture = -1; // -1 a value change, 1 a gesture's begin, 0 its end
    };

    void write_loop()
    {
        std::unique_lock<std::mutex> lock(_wake_mutex);
        while (!_stop)
        {
            _wake.wait_for(lock, std::chrono::milliseconds(200));
            lock.unlock();
            flush();
            lock.lock();
        }
    }

    // A fifth of a second of the busiest runs' entries.
    static constexpr size_t kRoom = size_t { 1 } << 12;
    std::mutex _mutex;       // the pending list
    std::mutex _write_mutex; // the spare list and the file
    std::vector<Entry> _pending;
    std::vector<Entry> _spare; // written out from outside the pending list's lock
    std::unique_ptr<juce::FileOutputStream> _out;
    std::mutex _wake_mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _writer;
};

// ---- the host's transport -----------------------------------------------------------------------

class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature { 4, 4 });
        info.setIsPlaying(playing.load());
        const int64_t samples = position.load();
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(static_cast<double>(samples) / rate);
        info.setPpqPosition(static_cast<double>(samples) / rate * 2.0);
        return info;
    }

    std::atomic<bool> playing { false };
    std::atomic<int64_t> position { 0 };
    double rate = 44100.0;
};

// ---- the fake audio thread ------------------------------------------------------------------------

class FakeAudio
{
public:
    FakeAudio(KALPAudioProcessor& p, double rate, int block)
        : _p(p)
        , _rate(rate)
        , _block(block)
        , _buffer(2, block)
    {
        _midi.ensureSize(4096);
        _pending.ensureSize(4096);
    }

    ~FakeAudio() { stop(); }

    void start()
    {
        if (_thread.joinable())
            return;
        _run = true;
        _thread = std::thread([this] { loop(); });
    }

    void stop()
    {
        _run = false;
        if (_thread.joinable())
            _thread.join();
    }

    void add_midi(const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> lock(_midi_mutex);
        _pending.addEvent(m, 0);
    }

    // Waits until the thread has handed the processor a block, so "resumed" means the host calls again
    // (a newly started thread can take a while to be scheduled on a loaded machine).
    bool wait_for_block(uint64_t after, int timeout_ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (_blocks.load(std::memory_order_acquire) == after)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    uint64_t blocks() const { return _blocks.load(std::memory_order_acquire); }
    bool running() const { return _thread.joinable(); }

    HostPlayHead head;

    // One block of a quiet tone, so meters and followers see signal, with the pending MIDI, as the
    // thread hands it; also called by hand while the thread is stopped.
    void play_block()
    {
        for (int i = 0; i < _block; ++i)
        {
            const float v = 0.1f * static_cast<float>(std::sin(_phase));
            _phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / _rate;
            _buffer.setSample(0, i, v);
            _buffer.setSample(1, i, v);
        }
        _midi.clear();
        {
            const std::lock_guard<std::mutex> lock(_midi_mutex);
            _midi.swapWith(_pending);
        }
        {
            const juce::ScopedLock callback(_p.getCallbackLock());
            _p.processBlock(_buffer, _midi);
        }
        head.position += _block;
        _blocks.fetch_add(1, std::memory_order_release);
    }
    double rate() const { return _rate; }
    int block() const { return _block; }

private:
    void loop()
    {
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds(static_cast<int64_t>(1.0e6 * _block / _rate));
        // A counting allocator the tool was started with counts this thread from its second block.
        static const auto count =
            reinterpret_cast<tessmar_alloc_probe_count_fn>(dlsym(RTLD_DEFAULT, kAllocProbeCountName));
        bool first = true;
        while (_run)
        {
            next += period;
            play_block();
            if (first && count != nullptr)
                count(1);
            first = false;
            std::this_thread::sleep_until(next);
        }
        if (count != nullptr)
            count(0);
    }

    KALPAudioProcessor& _p;
    double _rate;
    int _block;
    juce::AudioBuffer<float> _buffer;
    juce::MidiBuffer _midi;
    juce::MidiBuffer _pending;
    std::mutex _midi_mutex;
    double _phase = 0.0;
    std::atomic<bool> _run { false };
    std::atomic<uint64_t> _blocks { 0 };
    std::thread _thread;
};

// ---- parameter gestures ---------------------------------------------------------------------------

class ParameterLog : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog(Log& log)
        : _log(log)
    {
    }
    void parameterValueChanged(int index, float value) override { _log.add_param(index, value, -1); }
    void parameterGestureChanged(int index, bool starting) override { _log.add_param(index, 0.0f, starting ? 1 : 0); }

private:
    Log& _log;
};

// ---- the script runner ----------------------------------------------------------------------------

juce::ModifierKeys parse_mods(const juce::String& text, int buttons)
{
    int flags = buttons;
    for (const auto& m : juce::StringArray::fromTokens(text, "+", ""))
    {
        if (m.equalsIgnoreCase("shift"))
            flags |= juce::ModifierKeys::shiftModifier;
        else if (m.equalsIgnoreCase("ctrl") || m.equalsIgnoreCase("command"))
            flags |= juce::ModifierKeys::ctrlModifier;
        else if (m.equalsIgnoreCase("alt") || m.equalsIgnoreCase("option"))
            flags |= juce::ModifierKeys::altModifier;
    }
    return juce::ModifierKeys(flags);
}

bool parse_button(const juce::String& text, int& flag)
{
    if (text == "left")
        flag = juce::ModifierKeys::leftButtonModifier;
    else if (text == "right")
        flag = juce::ModifierKeys::rightButtonModifier;
    else if (text == "middle")
        flag = juce::ModifierKeys::middleButtonModifier;
    else
        return false;
    return true;
}

bool parse_key(const juce::String& name, const juce::ModifierKeys& mods, juce::KeyPress& key)
{
    static const std::pair<const char*, int> named[] = {
        { "space", juce::KeyPress::spaceKey },
        { "return", juce::KeyPress::returnKey },
        { "escape", juce::KeyPress::escapeKey },
        { "tab", juce::KeyPress::tabKey },
        { "backspace", juce::KeyPress::backspaceKey },
        { "delete", juce::KeyPress::deleteKey },
        { "left", juce::KeyPress::leftKey },
        { "right", juce::KeyPress::rightKey },
        { "up", juce::KeyPress::upKey },
        { "down", juce::KeyPress::downKey },
        { "pageup", juce::KeyPress::pageUpKey },
        { "pagedown", juce::KeyPress::pageDownKey },
        { "home", juce::KeyPress::homeKey },
        { "end", juce::KeyPress::endKey },
    };
    for (const auto& [n, code] : named)
        if (name.equalsIgnoreCase(n))
        {
            // A real keyboard's space also types a space.
            key = juce::KeyPress(code, mods, code == juce::KeyPress::spaceKey ? ' ' : 0);
            return true;
        }
    if (name.length() != 1)
        return false;
    key = juce::KeyPress(name[0], mods, name[0]);
    return true;
}

class Host : private juce::Timer, private juce::AsyncUpdater
{
public:
    Host(juce::StringArray script, const juce::String& size, double rate, int block, bool no_engine, Log& log)
        : _lines(std::move(script))
        , _size(size)
        , _log(log)
        , _params(log)
    {
        if (no_engine)
            _processor.set_engine(nullptr);
        _processor.setPlayConfigDetails(2, 2, rate, block);
        _processor.prepareToPlay(rate, block);
        _audio = std::make_unique<FakeAudio>(_processor, rate, block);
        _audio->head.rate = rate;
        _processor.setPlayHead(&_audio->head);
        _processor.engine_to_editor_ring().set_observer(&Host::observe_to_editor, this);
        _processor.editor_to_engine_ring().set_observer(&Host::observe_to_engine, this);
        for (auto* param : _processor.getParameters())
            param->addListener(&_params);
        // A script that begins paused gets no block at all: what the engine shows (the displays'
        // playheads) is then the same in every run.
        if (first_step() != juce::StringArray { "audio", "pause" })
            _audio->start();
    }

    // A script line without its comment, split into words as the run loop reads them.
    static juce::StringArray tokens(const juce::String& line)
    {
        juce::StringArray t;
        t.addTokens(line.upToFirstOccurrenceOf("#", false, false).trim(), " \t", "\"");
        t.removeEmptyStrings();
        for (auto& s : t)
            s = s.unquoted();
        return t;
    }

    juce::StringArray first_step() const
    {
        for (const auto& line : _lines)
            if (auto t = tokens(line); !t.isEmpty())
                return t;
        return {};
    }

    ~Host() override
    {
        stopTimer();
        close_editor();
        _audio->stop();
        for (auto* param : _processor.getParameters())
            param->removeListener(&_params);
        _processor.engine_to_editor_ring().set_observer(nullptr, nullptr);
        _processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
        _processor.setPlayHead(nullptr);
        _processor.releaseResources();
        _log.flush();
    }

    void start()
    {
        if (!open_editor())
        {
            fail("the processor gave no editor");
            return;
        }
        // A script that begins paused: the host is silent from here, however long a loaded machine
        // took to open the editor since the processor was prepared.
        if (!_audio->running())
            _processor.set_last_callback_ms(tessmar::gui::GuiClock::now_ms());
        startTimer(1);
    }

    int exit_code() const { return _failed ? 1 : 0; }
    bool done() const { return _done; }

private:
    static void observe_to_editor(void* self, const POST_RECORD& p)
    {
        static_cast<Host*>(self)->_log.add_post("ring engine->editor ", p);
    }
    static void observe_to_engine(void* self, const POST_RECORD& p)
    {
        static_cast<Host*>(self)->_log.add_post("ring editor->engine ", p);
    }
    static void observe_watchdog(void* self, KALPAudioProcessorEditor::Watchdog what, int64_t value, bool ran)
    {
        const bool ring = what == KALPAudioProcessorEditor::Watchdog::ring_routine;
        static_cast<Host*>(self)->_log.add_watchdog(ring ? "watchdog ring ticks=" : "watchdog drive ms=", value, ran);
    }

    KALPAudioProcessorEditor* editor() { return _editor; }

    juce::String install_panel_fixture()
    {
        auto* panel = _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->panel.get() : nullptr;
        if (panel == nullptr || !PanelAccess::host_links(*panel).HOST_PARAM_List.attached())
            return "panel-fixture needs an open editor with host parameters";
        // The continuous parameters first, then the stepped ones; the displays have none.
        std::vector<int> order;
        for (const bool choice : { false, true })
            for (size_t k = 0; k < PanelAccess::host_links(*panel).HOST_PARAM_List.size(); ++k)
                if (const auto* r = PanelAccess::host_links(*panel).HOST_PARAM_List.at(static_cast<int64_t>(k));
                    r != nullptr && r->is_choice == choice && (choice ? r->choice != nullptr : r->param != nullptr))
                    order.push_back(static_cast<int>(k));
        const size_t needed = static_cast<size_t>(tessmar::fixture::count - tessmar::fixture::range_knob);
        if (order.size() < needed)
            return "panel-fixture needs " + juce::String(static_cast<int>(needed)) + " host parameters";
        panel->set_FFX_List_And_Rebuild_PANEL(tessmar::fixture::make_gesture_list(
            [&](int i) {
                return i < tessmar::fixture::range_knob ? -1
                                                        : order[static_cast<size_t>(i - tessmar::fixture::range_knob)];
            }));
        PanelAccess::switch_on_masters(*panel);
        panel->update_ACTIVE_OR_SLAVE();
        PanelAccess::place_display(*panel, tessmar::fixture::curve, tessmar::fixture::kCurveSlot);
        PanelAccess::place_display(*panel, tessmar::fixture::morph_dst, tessmar::fixture::kMorphSlot);
        PanelAccess::rebuild_layers(*panel); // the layers were built for the engine's list
        panel->redraw_all();
        return {};
    }

    juce::String measure_latency(const juce::StringArray& t, int& wait_ms)
    {
        auto* panel = _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->panel.get() : nullptr;
        if (panel == nullptr || t.size() < 5 || t.size() > 7)
            return "latency X1 Y1 X2 Y2 [STEPS] [MODS] with an open editor";
        editor_host::watch_paints(*_editor);
        const juce::Point<float> from(t[1].getFloatValue(), t[2].getFloatValue());
        const juce::Point<float> to(t[3].getFloatValue(), t[4].getFloatValue());
        const int steps = t.size() >= 6 ? juce::jlimit(1, 10000, t[5].getIntValue()) : 50;
        const auto mods = parse_mods(t[6], 0);
        const auto left = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        mouse(from, mods, next_time());
        mouse(from, left, next_time());
        struct Run
        {
            int sent = 0;
            int late = 0;
            int64_t sent_at = 0;
            int64_t next_at = 0; // when the next event goes; 0 while one waits for its paint
            std::vector<double> us, paint_us;
        };
        auto run = std::make_shared<Run>();
        auto send = [this, run, from, to, steps, left]
        {
            ++run->sent;
            mouse(from + (to - from) * (static_cast<float>(run->sent) / static_cast<float>(steps)), left,
                  next_time(16));
            run->sent_at = juce::Time::getHighResolutionTicks();
        };
        send();
        // Each turn of the message loop looks for the paint; the next event goes once it came.
        _latency_poll = [this, run, send, steps, to, panel, mods]() -> juce::String
        {
            if (run->next_at != 0)
            {
                if (juce::Time::getHighResolutionTicks() >= run->next_at)
                {
                    run->next_at = 0;
                    send();
                }
                _deferred = _latency_poll;
                return {};
            }
            const auto painted = editor_host::last_paint_ticks(*panel);
            const auto waited = juce::Time::getHighResolutionTicks() - run->sent_at;
            if (painted && painted->first > run->sent_at)
            {
                run->us.push_back(juce::Time::highResolutionTicksToSeconds(painted->second - run->sent_at) * 1e6);
                run->paint_us.push_back(juce::Time::highResolutionTicksToSeconds(painted->second - painted->first) *
                                        1e6);
            }
            else if (juce::Time::highResolutionTicksToSeconds(waited) > 0.5)
                ++run->late;
            else
            {
                _deferred = _latency_poll;
                return {};
            }
            if (run->sent < steps)
            {
                // A hand does not follow the screen's refresh: the next event comes 0-17 ms later.
                run->next_at =
                    juce::Time::getHighResolutionTicks() +
                    juce::Time::secondsToHighResolutionTicks(juce::Random::getSystemRandom().nextDouble() * 0.017);
                _deferred = _latency_poll;
                return {};
            }
            mouse(to, mods, next_time());
            next_time(1000);
            auto at = [](std::vector<double>& v, double q)
            {
                std::sort(v.begin(), v.end());
                return juce::String(v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))], 0);
            };
            auto& us = run->us;
            _log.add("latency events " + juce::String(static_cast<int>(us.size())) + " median " + at(us, 0.5) +
                     " p90 " + at(us, 0.9) + " worst " + at(us, 1.0) + " late " + juce::String(run->late) +
                     " paint-median " + at(run->paint_us, 0.5));
            _latency_poll = nullptr;
            return {};
        };
        _deferred = _latency_poll;
        wait_ms = 1;
        return {};
    }

    juce::String request_panel_menu(const juce::StringArray& t)
    {
        const juce::String usage = "panel-menu lock|knob ELEMENT|morph TARGET [SOURCE] with an open editor";
        auto* panel = _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->panel.get() : nullptr;
        if (panel == nullptr || t.size() < 2)
            return usage;
        // A menu closes while no window of the process has the focus.
        if (auto* p = peer())
            p->grabFocus();
        if (t[1] == "lock" && t.size() == 2)
        {
            PanelAccess::request_lock_menu(*panel);
            return {};
        }
        if (t[1] == "knob" && t.size() == 3)
        {
            PanelAccess::request_knob_menu(*panel, t[2].getIntValue());
            return {};
        }
        if (t[1] == "morph" && (t.size() == 3 || t.size() == 4))
        {
            const int target = t[2].getIntValue();
            const int source = t.size() == 4 ? t[3].getIntValue() : -1;
            const FFX_Element* e = panel->element(target);
            const FFX_Element* knob = panel->element(source);
            PanelAccess::request_morph_menu(*panel, target, new KALP_SHAPE_Store(e != nullptr ? e->shape : nullptr),
                                            e != nullptr ? juce::jmax(1, e->shape_count) : 1, source,
                                            knob != nullptr ? knob->knob : 0.0f);
            return {};
        }
        return usage;
    }

    static juce::ModifierKeys event_modifiers() { return juce::ModifierKeys::currentModifiers; }

    bool open_editor()
    {
        if (_editor != nullptr)
            return true;
        _editor = dynamic_cast<KALPAudioProcessorEditor*>(_processor.createEditorIfNeeded());
        if (_editor == nullptr)
            return false;
        _editor->set_watchdog_observer(&Host::observe_watchdog, this);
        // The buttons the editor reads "now" are the ones the tool's events set, not the X server's.
        tessmar::gui::GuiClock::set_modifier_source(&Host::event_modifiers);
        _editor->setOpaque(true);
        _editor->addToDesktop(0);
        _editor->setTopLeftPosition(0, 0);
        _editor->setVisible(true);
        if (_size.isNotEmpty())
            _editor->setSize(_size.upToFirstOccurrenceOf("x", false, false).getIntValue(),
                             _size.fromFirstOccurrenceOf("x", false, false).getIntValue());
        _log.add("editor open " + juce::String(_editor->getWidth()) + " " + juce::String(_editor->getHeight()));
        return true;
    }

    void close_editor()
    {
        if (_editor == nullptr)
            return;
        _processor.editorBeingDeleted(_editor);
        delete _editor;
        _editor = nullptr;
        _log.add("editor closed open-flag=" + juce::String(_processor.is_editor_open() ? 1 : 0));
    }

    void fail(const juce::String& why)
    {
        _log.add("FAILED line " + juce::String(_line) + ": " + why);
        _failed = true;
        finish();
    }

    void finish()
    {
        stopTimer();
        cancelPendingUpdate();
        _done = true;
        _log.flush();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void timerCallback() override
    {
        stopTimer();
        // The end of the last step, when it had to wait for the message loop.
        if (_deferred)
        {
            const auto deferred = std::move(_deferred);
            _deferred = nullptr;
            if (const auto error = deferred(); error.isNotEmpty())
            {
                fail(error);
                return;
            }
            // A step that goes on over several turns of the message loop.
            if (_deferred)
            {
                next_turn(1);
                return;
            }
        }
        if (_editor != nullptr)
            editor_host::watch_paints(*_editor);
        _log.flush();
        while (_line < _lines.size())
        {
            const auto text = _lines[_line].upToFirstOccurrenceOf("#", false, false).trim();
            ++_line;
            if (text.isEmpty())
                continue;
            const juce::StringArray t = tokens(text);
            _log.add("step " + juce::String(_line) + ": " + text);
            int wait_ms = 1;
            const juce::String error = run(t, wait_ms);
            if (error.isNotEmpty())
            {
                fail(error);
                return;
            }
            next_turn(wait_ms);
            return;
        }
        finish();
    }

    // The next step (or turn of one) comes after what this one posted: the messages go first, then
    // the wait. A timer alone would not do: under load JUCE runs a timer that fell due again within
    // the same dispatch, so several steps could pass before a click's posted command was handled.
    void next_turn(int wait_ms)
    {
        _turn_ms = juce::jmax(1, wait_ms);
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        if (!_done)
            startTimer(_turn_ms);
    }

    juce::ComponentPeer* peer() { return _editor != nullptr ? _editor->getPeer() : nullptr; }

    int64_t next_time(int step = 10)
    {
        _event_time += step;
        return _event_time;
    }

    void mouse(juce::Point<float> at, juce::ModifierKeys mods, int64_t time)
    {
        // A press gives the window the keyboard focus, as a window manager would: popup menus stay
        // open only while a window of the process has it.
        if (mods.isAnyMouseButtonDown())
            peer()->grabFocus();
        juce::ModifierKeys::currentModifiers = mods;
        peer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 time);
    }

    juce::String run(const juce::StringArray& t, int& wait_ms)
    {
        const auto& cmd = t[0];
        auto num = [&](int i) { return t[i].getFloatValue(); };
        auto need = [&](int n) { return t.size() >= n; };

        if (cmd == "wait")
        {
            if (!need(2))
                return "wait needs MS|openers|shape-editor|violet-flash";
            if (t[1] == "openers")
            {
                _deferred = [this, until = juce::Time::getMillisecondCounter() + 10000]
                { return await_openers(until); };
                return {};
            }
            if (t[1] == "violet-flash")
            {
                _deferred = [this, until = juce::Time::getMillisecondCounter() + 10000] { return await_flash(until); };
                return {};
            }
            if (t[1] == "shape-editor")
            {
                _deferred = [this, until = juce::Time::getMillisecondCounter() + 10000]
                { return await_shape_editor(until); };
                return {};
            }
            wait_ms = t[1].getIntValue();
            if (!_audio->running() && _clock == nullptr)
                _silent_wait_ms += static_cast<uint32_t>(juce::jmax(0, wait_ms));
            return {};
        }
        if (cmd == "close")
        {
            close_editor();
            return {};
        }
        if (cmd == "open")
            return open_editor() ? juce::String() : juce::String("no editor");
        if (cmd == "reopen")
        {
            close_editor();
            return open_editor() ? juce::String() : juce::String("no editor");
        }
        if (cmd == "audio")
        {
            if (t[1] == "pause")
            {
                _audio->stop();
                // The last block's posts leave the engine now, not when the editor's stale-block
                // routine first runs: what the editor shows after a pause must not depend on how
                // many ticks a loaded machine gave it meanwhile.
                _processor.editor_run_ring_routine();
                // The host's silence starts here, on whichever clock the GUI reads: on the hand
                // clock the last block's wall time would be some time ahead of it.
                _silent_wait_ms = 0;
                _processor.set_last_callback_ms(tessmar::gui::GuiClock::now_ms());
            }
            else if (t[1] == "resume")
            {
                _processor.suspendProcessing(false);
                const auto before = _audio->blocks();
                _audio->start();
                if (!_audio->wait_for_block(before, 5000))
                    return "the audio thread handed no block within 5 s";
            }
            else if (t[1] == "suspend")
                _processor.suspendProcessing(true);
            else if (t[1] == "run")
                return run_audio_by_hand(t);
            else
                return "audio pause|resume|suspend|run MS";
            return {};
        }
        if (cmd == "transport")
        {
            if (t[1] != "play" && t[1] != "stop")
                return "transport play|stop";
            _audio->head.playing = t[1] == "play";
            return {};
        }
        if (cmd == "midi")
        {
            if (!need(4))
                return "midi KIND CH A [B]";
            const int ch = t[2].getIntValue();
            const int a = t[3].getIntValue();
            const int b = t[4].getIntValue();
            if (ch < 1 || ch > 16)
                return "MIDI channel 1..16";
            juce::MidiMessage m;
            if (t[1] == "on")
                m = juce::MidiMessage::noteOn(ch, a, static_cast<juce::uint8>(juce::jlimit(1, 127, b)));
            else if (t[1] == "off")
                m = juce::MidiMessage::noteOff(ch, a);
            else if (t[1] == "cc")
                m = juce::MidiMessage::controllerEvent(ch, a, b);
            else if (t[1] == "pc")
                m = juce::MidiMessage::programChange(ch, a);
            else if (t[1] == "bend")
                m = juce::MidiMessage::pitchWheel(ch, a);
            else
                return "midi on|off|cc|pc|bend";
            _audio->add_midi(m);
            return {};
        }
        if (cmd == "resize")
        {
            if (!need(3) || _editor == nullptr)
                return "resize W H with an open editor";
            auto bounds = _editor->getBounds().withSize(t[1].getIntValue(), t[2].getIntValue());
            if (auto* c = _editor->getConstrainer())
                c->checkBounds(bounds, _editor->getBounds(), { 0, 0, 1 << 20, 1 << 20 }, false, false, true, true);
            _editor->setBounds(bounds);
            return {};
        }
        if (cmd == "command")
        {
            if (!need(2) || _editor == nullptr || _editor->main_frame == nullptr)
                return "command ID [NAME] with an open editor";
            juce::Component* target = _editor->main_frame.get();
            if (t.size() > 2)
                target = editor_host::find_component(*_editor, t[2]);
            if (target == nullptr)
                return "no component named " + t[2];
            target->postCommandMessage(t[1].getIntValue());
            return {};
        }
        if (cmd == "clock")
        {
            if (t[1] != "manual" || t.size() != 2)
                return "clock manual";
            if (_clock == nullptr)
            {
                _clock = std::make_unique<tessmar::gui::ManualGuiClock>(tessmar::gui::GuiClock::now_ms());
                // A stopped host has been silent for the script's waits since the pause, not for
                // however long a loaded machine took to get here: whether the editor finds it alive,
                // and how many silent blocks it drives before a picture, then follow the script alone.
                if (!_audio->running())
                    _processor.set_last_callback_ms(_clock->now() - _silent_wait_ms);
                // Only the time stands still: the modifiers stay the ones the events set.
                tessmar::gui::GuiClock::set_modifier_source(&Host::event_modifiers);
            }
            return {};
        }
        if (cmd == "advance")
        {
            constexpr juce::int64 max_ms = 3600000;
            if (_clock == nullptr)
                return "advance needs \"clock manual\" first";
            if (t.size() != 2 || t[1].isEmpty() || !t[1].containsOnly("0123456789") || t[1].length() > 7 ||
                t[1].getLargeIntValue() > max_ms)
                return "advance MS, MS from 0 to " + juce::String(max_ms);
            _clock->advance(static_cast<uint32_t>(t[1].getLargeIntValue()));
            if (_editor != nullptr)
                _editor->timerCallback();
            // The tick's frame is painted now: a picture taken next never depends on whether the
            // message loop found time to paint it.
            paint_pending();
            return {};
        }
        if (cmd == "panel-menu")
            return request_panel_menu(t);
        if (cmd == "panel-fixture")
            return install_panel_fixture();
        if (cmd == "shape-op")
            return run_shape_operation(t);
        if (cmd == "menu")
        {
            if (t.size() != 2)
                return "menu N|TEXT";
            return editor_host::pick_menu_item(t[1]);
        }
        if (cmd == "popup")
        {
            if (!need(2) || _editor == nullptr)
                return "popup ITEM... with an open editor";
            // The menu opens once the window has the focus (a menu closes while no window of the
            // process has it).
            if (auto* p = peer())
                p->grabFocus();
            _deferred = [this, items = t]
            {
                if (_editor == nullptr)
                    return juce::String("popup needs an open editor");
                tessmar::gui::CustomPopupMenu menu;
                for (int i = 1; i < items.size(); ++i)
                    menu.addItem(i, items[i]);
                const auto centre = _editor->getScreenBounds().getCentre();
                menu.show_async(juce::PopupMenu::Options().withTargetScreenArea({ centre.x, centre.y, 1, 1 }),
                                [this](int result) { _log.add("menu result " + juce::String(result)); });
                return juce::String();
            };
            wait_ms = 30;
            return {};
        }
        if (cmd == "post")
            return post(t);
        if (cmd == "state")
            return state(t);
        if (cmd == "preset")
            return preset(t);
        if (cmd == "shape-browser")
        {
            auto* f = _editor != nullptr ? _editor->main_frame.get() : nullptr;
            auto* se = f != nullptr ? f->shape_editor.get() : nullptr;
            if (se == nullptr || se->browser == nullptr)
                return "shape-browser needs an open shape editor";
            se->browser_shown = true;
            se->resized();
            se->browser->Load_All_Shapes();
            return {};
        }
        if (cmd == "shape-speeds")
        {
            auto* f = _editor != nullptr ? _editor->main_frame.get() : nullptr;
            auto* se = f != nullptr ? f->shape_editor.get() : nullptr;
            auto* p = se != nullptr ? se->tool_panel.get() : nullptr;
            if (p == nullptr)
                return "shape-speeds needs an open shape editor";
            ToolPanelAccess::show_speeds(*p, t[1] == "1");
            p->update_SG_Current(p->generator());
            return {};
        }
        if (cmd == "screenshot")
        {
            const auto mode = t.size() > 2 ? t[2] : juce::String("editor");
            if (!need(2) || t.size() > 3 || (mode != "editor" && mode != "screen"))
                return "screenshot FILE [editor|screen]";
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(t[1]);
            if (!file.getParentDirectory().isDirectory())
                return "no folder " + file.getParentDirectory().getFullPathName();
            if (mode == "editor")
                return screenshot(file);
            // Every window paints what is pending, and the capture waits until JUCE's own connection
            // to the X server has sent it.
            paint_pending();
            const bool still = _clock != nullptr && !_audio->running();
            _deferred = [this, file, still, until = juce::Time::getMillisecondCounter() + kSettleMs]
            { return capture_screen(file, still, until); };
            wait_ms = 50;
            return {};
        }
        if (cmd == "param")
        {
            if (!need(3))
                return "param INDEX|NAME VALUE";
            juce::AudioProcessorParameter* target = nullptr;
            const auto& params = _processor.getParameters();
            if (t[1].containsOnly("0123456789"))
                target = params[t[1].getIntValue()];
            else
                for (auto* p : params)
                    if (p->getName(256) == t[1])
                        target = p;
            if (target == nullptr)
                return "no parameter " + t[1];
            // A host's automation: the value, then the listeners.
            target->setValue(juce::jlimit(0.0f, 1.0f, num(2)));
            target->sendValueChangedMessageToListeners(target->getValue());
            return {};
        }
        if (cmd == "pixel")
        {
            if (!need(3) || _editor == nullptr)
                return "pixel X Y with an open editor";
            const int x = t[1].getIntValue();
            const int y = t[2].getIntValue();
            if (!_editor->getLocalBounds().contains(x, y))
                return "pixel outside the editor";
            const auto image = _editor->createComponentSnapshot({ x, y, 1, 1 });
            _log.add("pixel " + t[1] + " " + t[2] + " " + image.getPixelAt(0, 0).toDisplayString(true));
            return {};
        }
        if (cmd == "cpu")
        {
            timespec used {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
            _log.add("cpu " + juce::String(static_cast<juce::int64>(used.tv_sec) * 1000 + used.tv_nsec / 1000000));
            return {};
        }
        if (cmd == "allocs")
        {
            static const auto totals =
                reinterpret_cast<tessmar_alloc_probe_totals_fn>(dlsym(RTLD_DEFAULT, kAllocProbeTotalsName));
            if (totals == nullptr)
                return "allocs needs the counting allocator (LD_PRELOAD=libtessmar-alloc-probe.so)";
            if (t.size() > 1 && t[1] == "reset")
            {
                static const auto reset =
                    reinterpret_cast<tessmar_alloc_probe_reset_fn>(dlsym(RTLD_DEFAULT, kAllocProbeResetName));
                reset();
            }
            long allocations = 0, frees = 0;
            totals(&allocations, &frees);
            _log.add("allocs " + juce::String(allocations) + " frees " + juce::String(frees));
            return {};
        }
        if (cmd == "dump")
            return need(2) ? dump(juce::File::getCurrentWorkingDirectory().getChildFile(t[1]))
                           : juce::String("dump FILE");
        if (cmd == "answer")
        {
            // Closes the message box on screen (1 OK, 0 Cancel or its single button), typing the rest
            // of the line into its text field first when one is given.
            const bool closed = t.size() > 2
                                    ? tessmar::gui::AsyncBoxes::answer(t[1].getIntValue(), t.joinIntoString(" ", 2))
                                    : tessmar::gui::AsyncBoxes::answer(t[1].getIntValue());
            return closed ? juce::String() : juce::String("no box");
        }

        // The rest are events to the editor's window.
        if (peer() == nullptr)
            return cmd + " needs an open editor";
        if (cmd == "press" || cmd == "release")
        {
            if (!need(3))
                return cmd + " X Y";
            int button = juce::ModifierKeys::leftButtonModifier;
            int next = 3;
            if (cmd == "press" && parse_button(t[next], button))
                ++next;
            const auto mods = parse_mods(t[next], 0);
            mouse(juce::Point<float>(num(1), num(2)), cmd == "press" ? mods.withFlags(button) : mods, next_time(20));
            if (cmd == "release")
                next_time(1000);
            return {};
        }
        if (cmd == "move" || cmd == "click" || cmd == "doubleclick")
        {
            if (!need(3))
                return cmd + " X Y";
            int button = juce::ModifierKeys::leftButtonModifier;
            int next = 3;
            if (cmd != "move" && parse_button(t[next], button))
                ++next;
            const juce::Point<float> at(num(1), num(2));
            const auto mods = parse_mods(t[next], 0);
            mouse(at, mods, next_time());
            if (cmd == "move")
                return {};
            const int clicks = cmd == "doubleclick" ? 2 : 1;
            for (int i = 0; i < clicks; ++i)
            {
                mouse(at, mods.withFlags(button), next_time(20));
                mouse(at, mods, next_time(20));
            }
            // The next click must not count as part of this one.
            next_time(1000);
            return {};
        }
        if (cmd == "drag" || cmd == "hand-drag")
        {
            if (!need(5))
                return cmd == "drag" ? "drag X1 Y1 X2 Y2 [STEPS] [BUTTON] [MODS]"
                                     : "hand-drag X Y DX DY [STEPS] [BUTTON] [MODS]";
            int next = 5;
            int steps = 10;
            if (t[next].containsOnly("0123456789") && t[next].isNotEmpty())
                steps = juce::jmax(1, t[next++].getIntValue());
            int button = juce::ModifierKeys::leftButtonModifier;
            if (parse_button(t[next], button))
                ++next;
            const auto mods = parse_mods(t[next], 0);
            if (cmd == "drag")
            {
                const juce::Point<float> from(num(1), num(2));
                const juce::Point<float> to(num(3), num(4));
                mouse(from, mods, next_time());
                mouse(from, mods.withFlags(button), next_time());
                for (int i = 1; i <= steps; ++i)
                    mouse(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)),
                          mods.withFlags(button), next_time(16));
                if (t[t.size() - 1] == "hold")
                    return {};
                mouse(to, mods, next_time());
                next_time(1000);
                return {};
            }
            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
            // Events go to the window at the pointer's place, as the X server sends them.
            auto pointer = []
            {
                // JUCE's query is a round trip: its own pending warps reach the server first.
                (void)juce::Desktop::getMousePosition();
                return editor_host::x_pointer_position().value_or(juce::Point<int>());
            };
            auto at_pointer = [&] { return _editor->getLocalPoint(nullptr, pointer()).toFloat(); };
            juce::Desktop::setMousePosition(
                _editor->localPointToGlobal(juce::Point<int>(t[1].getIntValue(), t[2].getIntValue())));
            mouse(at_pointer(), mods, next_time());
            mouse(at_pointer(), mods.withFlags(button), next_time());
            const int dx = t[3].getIntValue(), dy = t[4].getIntValue();
            for (int i = 1; i <= steps; ++i)
            {
                const juce::Point<int> step(dx * i / steps - dx * (i - 1) / steps,
                                            dy * i / steps - dy * (i - 1) / steps);
                const auto to = pointer() + step;
                juce::Desktop::setMousePosition({ juce::jlimit(screen.getX(), screen.getRight() - 1, to.x),
                                                  juce::jlimit(screen.getY(), screen.getBottom() - 1, to.y) });
                mouse(at_pointer(), mods.withFlags(button), next_time(16));
            }
            mouse(at_pointer(), mods, next_time());
            next_time(1000);
            return {};
        }
        if (cmd == "latency")
            return measure_latency(t, wait_ms);
        if (cmd == "pointer")
        {
            if (!need(3))
                return "pointer X Y";
            juce::Desktop::setMousePosition(
                _editor->localPointToGlobal(juce::Point<int>(t[1].getIntValue(), t[2].getIntValue())));
            return {};
        }
        if (cmd == "wheel")
        {
            if (!need(4))
                return "wheel X Y DY [MODS]";
            const auto mods = parse_mods(t[4], 0);
            juce::ModifierKeys::currentModifiers = mods;
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = num(3);
            const juce::Point<float> at(num(1), num(2));
            mouse(at, mods, next_time());
            peer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, next_time(), wheel);
            return {};
        }
        if (cmd == "key")
        {
            if (!need(2))
                return "key KEY [MODS]";
            const auto mods = parse_mods(t[2], 0);
            juce::KeyPress key;
            if (!parse_key(t[1], mods, key))
                return "unknown key " + t[1];
            juce::ModifierKeys::currentModifiers = mods;
            peer()->handleKeyPress(key);
            return {};
        }
        if (cmd == "file")
        {
            juce::ComponentPeer::DragInfo info;
            if (t[1] == "exit")
            {
                // JUCE tells a file drag from a text drag by the files it carries.
                info.files = _drag_files;
                if (!info.files.isEmpty())
                    peer()->handleDragExit(info);
                _drag_files.clear();
                return {};
            }
            if (!need(5) || (t[1] != "enter" && t[1] != "move" && t[1] != "drop"))
                return "file enter|move|drop X Y [mods=MODS] PATH...";
            info.position = { t[2].getIntValue(), t[3].getIntValue() };
            int first = 4;
            juce::ModifierKeys mods;
            if (t[4].startsWith("mods="))
                mods = parse_mods(t[first++].fromFirstOccurrenceOf("=", false, false), 0);
            if (first >= t.size())
                return "file enter|move|drop X Y [mods=MODS] PATH...";
            juce::ModifierKeys::currentModifiers = mods;
            for (int i = first; i < t.size(); ++i)
                info.files.add(juce::File::getCurrentWorkingDirectory().getChildFile(t[i]).getFullPathName());
            if (t[1] == "drop")
            {
                peer()->handleDragDrop(info);
                _drag_files.clear();
            }
            else
            {
                peer()->handleDragMove(info);
                _drag_files = info.files;
            }
            return {};
        }
        return "unknown step " + cmd;
    }

    juce::String post(const juce::StringArray& t)
    {
        if (t.size() < 3 || (t[1] != "engine" && t[1] != "editor"))
            return "post engine|editor CODE [k=v]...";
        auto* p = new POST_RECORD();
        p->flag = t[1] == "engine" ? 1 : 0;
        p->code = t[2].getIntValue();
        for (int i = 3; i < t.size(); ++i)
        {
            const auto k = t[i].upToFirstOccurrenceOf("=", false, false);
            const auto v = t[i].fromFirstOccurrenceOf("=", false, false).unquoted();
            int32_t* ints[] = { &p->a, &p->b, &p->c, &p->d, &p->e, &p->f, &p->g, &p->h };
            float* floats[] = { &p->val1, &p->val2, &p->val3, &p->val4 };
            const char* int_keys[] = { "a", "b", "c", "d", "e", "f", "g", "h" };
            const char* float_keys[] = { "v1", "v2", "v3", "v4" };
            bool known = false;
            for (int j = 0; j < 8; ++j)
                if (k == int_keys[j])
                {
                    *ints[j] = v.getIntValue();
                    known = true;
                }
            for (int j = 0; j < 4; ++j)
                if (k == float_keys[j])
                {
                    *floats[j] = v.getFloatValue();
                    known = true;
                }
            if (k == "text")
            {
                const auto bytes = v.toRawUTF8();
                const size_t n = std::strlen(bytes);
                delete[] p->text;
                p->text = new char[n + 1];
                std::memcpy(p->text, bytes, n + 1);
                known = true;
            }
            // Payloads as the editor attaches them, made from the shape editor's copy of its
            // generator: a copy of shape N, a copy of the whole generator (a morph set), the order
            // that reverses its shapes (count in e), or a preset list of one entry.
            SG* edited =
                _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->edited_sg() : nullptr;
            const int shapes = edited != nullptr ? edited->shape_count() : 0;
            if (k == "shape" || k == "generator" || k == "order" || k == "presets")
            {
                known = true;
                if (p->payload != nullptr)
                {
                    POST_RECORD_delete(p);
                    return "one payload a post";
                }
                if (k == "presets")
                {
                    auto list = std::make_shared<juce::Array<PresetInfo>>();
                    list->add(PresetInfo {});
                    p->payload = new PresetListHolder { std::move(list) };
                }
                else if (edited == nullptr || shapes == 0)
                {
                    POST_RECORD_delete(p);
                    return "a payload of the edited generator needs the shape editor open";
                }
                else if (k == "shape")
                    p->payload = new KALP_SHAPE_Store(
                        (*edited->SG_LFO_SHAPE)[static_cast<size_t>(juce::jlimit(0, shapes - 1, v.getIntValue()))]);
                else if (k == "generator")
                    p->payload = new SG(edited);
                else
                {
                    auto* order = new int32_t[static_cast<size_t>(shapes)];
                    for (int at = 0; at < shapes; ++at)
                        order[at] = shapes - 1 - at;
                    p->payload = order;
                    p->e = shapes;
                }
            }
            if (!known)
            {
                POST_RECORD_delete(p);
                return "unknown post field " + k;
            }
        }
        if (p->flag == 1)
        {
            if (_editor == nullptr)
            {
                POST_RECORD_delete(p);
                return "engine posts go through an open editor";
            }
            // The editor's own outbox: its next tick is the ring's one writer.
            _editor->outbox->push_back(p);
            return {};
        }
        // While the tool holds the engine, the audio thread does not write this ring.
        EngineOwner::Scope engine(_processor.engine_owner(), true);
        _processor.engine_to_editor_ring().push(p);
        return {};
    }

    juce::String state(const juce::StringArray& t)
    {
        if (t.size() != 3 || (t[1] != "save" && t[1] != "load"))
            return "state save|load FILE";
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(t[2]);
        juce::MemoryBlock bytes;
        if (t[1] == "save")
        {
            _processor.getStateInformation(bytes);
            if (bytes.getSize() == 0 || !file.replaceWithData(bytes.getData(), bytes.getSize()))
                return "no state written to " + file.getFullPathName();
            _log.add("state saved " + juce::String(static_cast<juce::int64>(bytes.getSize())) + " bytes");
            return {};
        }
        if (!file.loadFileAsData(bytes) || bytes.getSize() == 0)
            return "no state in " + file.getFullPathName();
        _processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        return {};
    }

    juce::String preset(const juce::StringArray& t)
    {
        if (t.size() < 3 || (t[1] != "save" && t[1] != "load"))
            return "preset save|load NAME";
        juce::String folder, unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        // A name may hold spaces, as the factory presets' do.
        const juce::String path = folder + juce::StringArray(t.begin() + 2, t.size() - 2).joinIntoString(" ") + ".txt";
        if (t[1] == "load")
            return _processor.load_preset_now(path) ? juce::String() : "preset " + path + " did not load";
        EngineOwner::Scope engine(_processor.engine_owner(), true);
        Engine_FX_Chain* root = tessmar::EngineAccess::chain_root(_processor.get_engine());
        return root != nullptr && root->Save_TORV_Preset(path, true, {}, false) ? juce::String()
                                                                                : "preset " + path + " not written";
    }

    // "audio run MS": the host's blocks handed by hand on the hand clock, so the engine time between
    // two pictures is the script's alone however loaded the machine is.
    juce::String run_audio_by_hand(const juce::StringArray& t)
    {
        constexpr int64_t max_ms = 600000;
        if (t.size() != 3 || t[2].isEmpty() || !t[2].containsOnly("0123456789") || t[2].length() > 6 ||
            t[2].getLargeIntValue() > max_ms)
            return "audio run MS, MS from 0 to " + juce::String(max_ms);
        if (_clock == nullptr || _audio->running())
            return "audio run needs \"audio pause\" and \"clock manual\" first";
        const int64_t ms = t[2].getLargeIntValue();
        const double rate = _audio->rate();
        const int64_t block = _audio->block();
        // The samples owed carry over between runs, so runs of any lengths add up to their sum.
        _hand_samples_due += static_cast<double>(ms) * rate / 1000.0;
        const uint32_t start = _clock->now();
        int64_t played = 0;
        // Each block stamps the processor's callback time from the hand clock, so the engine's
        // throttles and the editor's alive test both follow the blocks.
        _processor.set_ms_clock(&hand_clock_ms);
        while (static_cast<double>(_hand_samples_played) + 0.5 * static_cast<double>(block) <= _hand_samples_due)
        {
            hand_ms.store(_clock->now(), std::memory_order_relaxed);
            _audio->play_block();
            _hand_samples_played += block;
            played += block;
            const auto at = static_cast<int64_t>(static_cast<double>(played) * 1000.0 / rate);
            _clock->set(start + static_cast<uint32_t>(std::min(at, ms)));
            // The editor takes each block's posts as its 1 ms tick would, before the next block.
            if (_editor != nullptr)
                _editor->timerCallback();
        }
        _processor.set_ms_clock(&system_ms);
        _clock->set(start + static_cast<uint32_t>(ms));
        if (_editor != nullptr)
            _editor->timerCallback();
        paint_pending();
        return {};
    }

    static uint32_t hand_clock_ms() { return hand_ms.load(std::memory_order_relaxed); }
    static uint32_t system_ms() { return juce::Time::getMillisecondCounter(); }
    static inline std::atomic<uint32_t> hand_ms { 0 };

    // How long a screen picture of a still editor may wait for the screen to catch up.
    static constexpr uint32_t kSettleMs = 2000;
    static constexpr int kSettleTolerance = 12;

    // The screen as the X server shows it. JUCE leaves a repaint for later while the server has not
    // yet taken the window's last picture, so on a loaded machine the screen can lag behind what the
    // editor marked. With the hand clock and no audio thread (`still`) nothing changes but by the
    // script: the picture is taken once the screen shows what the editor paints now, wherever no
    // other window lies over it, or after kSettleMs as it stands (a repaint the editor never asked
    // for stays missing), with a log line saying how many pixels differ.
    juce::String capture_screen(const juce::File& file, bool still, uint32_t until)
    {
        juce::String error;
        const auto image = editor_host::capture_x_screen(error);
        if (!image.isValid())
            return error;
        juce::Rectangle<int> where;
        const int behind = still ? editor_pixels_behind(image, where) : 0;
        if (behind > 0 && static_cast<int32_t>(juce::Time::getMillisecondCounter() - until) < 0)
        {
            paint_pending();
            _deferred = [this, file, still, until] { return capture_screen(file, still, until); };
            return {};
        }
        if (behind > 0)
            _log.add("screenshot " + file.getFileName() + ": " + juce::String(behind) +
                     " pixels of the editor differ from its own picture, within " + rect(where));
        return write_png(image, file);
    }

    // Pixels of the editor on `screen` that differ from the editor's own picture, outside the
    // other windows (and their shadows) over it; `where` bounds them.
    int editor_pixels_behind(const juce::Image& screen, juce::Rectangle<int>& where) const
    {
        if (_editor == nullptr || !_editor->isShowing())
            return 0;
        const auto bounds = _editor->getScreenBounds();
        juce::RectangleList<int> compared(bounds.getIntersection(screen.getBounds()));
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != nullptr && c != _editor && c->isShowing())
                compared.subtract(c->getScreenBounds().expanded(24));
        if (compared.isEmpty())
            return 0;
        const auto own = _editor->createComponentSnapshot(_editor->getLocalBounds());
        const juce::Image::BitmapData a(screen, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b(own, juce::Image::BitmapData::readOnly);
        // The screen's paint and the picture's blend translucent layers a few steps apart.
        const auto apart = [](juce::Colour p, juce::Colour q)
        {
            return std::abs(p.getRed() - q.getRed()) > kSettleTolerance ||
                   std::abs(p.getGreen() - q.getGreen()) > kSettleTolerance ||
                   std::abs(p.getBlue() - q.getBlue()) > kSettleTolerance;
        };
        int behind = 0;
        for (const auto& r : compared)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (apart(a.getPixelColour(x, y), b.getPixelColour(x - bounds.getX(), y - bounds.getY())))
                    {
                        ++behind;
                        where = where.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : where.getUnion({ x, y, 1, 1 });
                    }
        return behind;
    }

    static void paint_pending()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* peer = desktop.getComponent(i)->getPeer())
                peer->performAnyPendingRepaintsNow();
    }

    juce::String screenshot(const juce::File& file)
    {
        if (_editor == nullptr)
            return "screenshot needs an open editor";
        auto image = _editor->createComponentSnapshot(_editor->getLocalBounds());
        const auto origin = _editor->getScreenPosition();
        {
            juce::Graphics g(image);
            auto& desktop = juce::Desktop::getInstance();
            // Windows above the editor: menus, boxes, choosers.
            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* c = desktop.getComponent(i);
                if (c == nullptr || c == _editor || !c->isShowing())
                    continue;
                const auto snap = c->createComponentSnapshot(c->getLocalBounds());
                const auto at = c->getScreenPosition() - origin;
                g.drawImageAt(snap, at.x, at.y);
            }
        }
        return write_png(image, file);
    }

    static juce::String write_png(const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out))
            return "cannot write " + file.getFullPathName();
        return {};
    }

    // The curve view's state: windows, zoom, grids, block, shape, undo sizes and layer redraws.
    static void dump_curve_view(juce::String& s, KALP_SG_EDITOR_CURVE_VIEW& c)
    {
        using Access = CurveViewAccess;
        const auto pair = [](const std::array<float, 2>& w) { return juce::String(w[0]) + " " + juce::String(w[1]); };
        const auto& zoom = c.zoom_window();
        const auto& overlay = Access::overlay(c);
        const auto& history = c.shape_history();
        s << "curve-view target " << pair(zoom.target()) << " current " << pair(zoom.current()) << " zoom "
          << (zoom.on() ? 1 : 0) << " position " << zoom.position() << " trigger " << zoom.animation_trigger()
          << " visualiser " << pair(Access::visualiser_window(c)) << " view-range " << pair(c.visualiser_range())
          << " images " << rect(c.visualiser_bounds().toNearestInt()) << "\n";
        s << "curve-grid x " << Access::grid_x(c) << " y " << Access::grid_y(c) << " read " << c.grid_x_count() << " "
          << c.grid_y_count() << " snap " << (Access::snap_to_grid(c) ? 1 : 0) << " select-grid "
          << Access::select_grid(c).size() << " block-grid " << Access::block_grid(c).size() << " caption "
          << overlay.shown_caption << " fade " << overlay.caption_fade << "\n";
        s << "curve-edit tool " << c.tool_state().number() << " block " << (c.block_mode() ? 1 : 0) << " "
          << pair(c.block_range()) << " mode " << Access::sg_mode(c) << " shape-index " << c.shown_shape_index()
          << " morph-view " << static_cast<int>(Access::morph_view(c)) << " undo "
          << static_cast<int>(history.undo_count()) << " " << static_cast<int>(history.redo_count()) << "\n";
        s << "curve-flash green " << overlay.green_flash << " violet " << overlay.violet_flash << "\n";
        s << "curve-layers";
        for (auto n : Access::layers(c).redraws())
            s << " " << static_cast<int>(n);
        s << " repaints " << static_cast<int>(Access::ticks(c).repaints) << "\n";
        const auto& shape = c.edited_shape();
        for (size_t i = 0; i < shape.segments.size(); ++i)
            if (const auto* g = shape.segments[i].get())
                s << "curve-segment " << static_cast<int>(i) << " " << g->x1 << " " << g->y1 << " " << g->c1 << " "
                  << g->c2 << " " << g->x2 << " " << g->y2 << " selected " << (g->selected_start ? 1 : 0) << " "
                  << (g->selected_handle ? 1 : 0) << " " << (g->selected_end ? 1 : 0) << "\n";
    }

    // One turn of "wait openers": done once every opener has exited, else polled again.
    juce::String await_openers(uint32_t until)
    {
        if (tessmar::gui::Launcher::running() == 0)
            return {};
        if (juce::Time::getMillisecondCounter() > until)
            return "openers still running after 10 s";
        _deferred = [this, until] { return await_openers(until); };
        return {};
    }

    // One turn of "wait shape-editor": done once the shape editor shows a generator's shape, else
    // polled again. The engine binds the window only in its answer to the open post, which it
    // handles after every post that went before it.
    juce::String await_shape_editor(uint32_t until)
    {
        const auto* se =
            _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->shape_editor.get() : nullptr;
        const auto* view = se != nullptr ? se->curve_view.get() : nullptr;
        if (view != nullptr && se->isShowing() && se->edited_SG != nullptr && se->edited_SG->data != nullptr &&
            !view->edited_shape().segments.empty())
            return {};
        if (juce::Time::getMillisecondCounter() > until)
            return "no shape editor on a generator after 10 s";
        _deferred = [this, until] { return await_shape_editor(until); };
        return {};
    }

    // One turn of "wait violet-flash": done once the curve view shows its violet flash, else polled
    // again.
    juce::String await_flash(uint32_t until)
    {
        const auto* se =
            _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->shape_editor.get() : nullptr;
        if (se != nullptr && se->curve_view != nullptr)
        {
            const auto& overlay = CurveViewAccess::overlay(*se->curve_view);
            if (overlay.violet_flash > 0.0f)
                return {};
        }
        if (juce::Time::getMillisecondCounter() > until)
            return "no violet flash in the curve view after 10 s";
        _deferred = [this, until] { return await_flash(until); };
        return {};
    }

    // The shape editor: the window, its parts, and every tool button.
    juce::String run_shape_operation(const juce::StringArray& t)
    {
        if (t.size() != 2)
            return "shape-op OP|undo|redo";
        auto* se =
            _editor != nullptr && _editor->main_frame != nullptr ? _editor->main_frame->shape_editor.get() : nullptr;
        auto* view = se != nullptr ? se->curve_view.get() : nullptr;
        if (view == nullptr)
            return "shape-op needs an open shape editor";
        if (t[1] == "undo" || t[1] == "redo")
        {
            if (!(t[1] == "undo" ? view->undo_edit() : view->redo_edit()))
                _log.add("shape-op " + t[1] + " nothing");
            return {};
        }
        if (!t[1].containsOnly("-0123456789") || t[1].isEmpty())
            return "shape-op OP|undo|redo";
        view->run_operation(t[1].getIntValue());
        return {};
    }

    // The browser's lists: "browser-tile LIST INDEX x y w h visible V selected S trash T name NAME".
    static void dump_shape_browser(juce::String& s, KALP_SG_EDITOR_BROWSER& b)
    {
        auto size = [](const auto& list) { return list != nullptr ? static_cast<int>(list->size()) : -1; };
        s << "shape-browser " << rect(b.getBounds()) << " visible " << (b.isVisible() ? 1 : 0) << " factory "
          << size(BrowserAccess::factory_row(b)) << " members " << size(BrowserAccess::member_row(b)) << " files "
          << size(BrowserAccess::file_list(b)) << " morphs " << size(BrowserAccess::morph_grid(b)) << " page "
          << BrowserAccess::page(b) << " last-page " << BrowserAccess::last_page(b) << " sort "
          << BrowserAccess::sort_mode(b) << " sort-shown " << BrowserAccess::sort_selector(b)->selected_index
          << " trash " << (BrowserAccess::trash_mode(b) ? 1 : 0) << " show-factory "
          << (BrowserAccess::show_factory(b) ? 1 : 0) << " selected " << BrowserAccess::selected_morph(b)
          << " previous " << (BrowserAccess::page_previous(b)->isVisible() ? 1 : 0) << " next "
          << (BrowserAccess::page_next(b)->isVisible() ? 1 : 0) << " strip " << rect(b.strip().getBounds())
          << " sorter " << rect(BrowserAccess::sort_selector(b)->getBounds()) << "\n";
        const std::pair<const char*, const KALP_SG_EDITOR_BROWSER::TileList*> lists[] = {
            { "factory", BrowserAccess::factory_row(b) },
            { "member", BrowserAccess::member_row(b) },
            { "morph", BrowserAccess::morph_grid(b) }
        };
        for (const auto& [name, list] : lists)
            if (list != nullptr)
                for (const auto& t : *list)
                    s << "browser-tile " << name << " " << t->position() << " " << rect(t->getBounds()) << " visible "
                      << (t->isVisible() ? 1 : 0) << " selected " << (t->is_selected() ? 1 : 0) << " trash "
                      << (t->delete_marked() ? 1 : 0) << " parts "
                      << (t->morph_set() != nullptr ? t->morph_set()->shape_count() : 0) << " name "
                      << (t->name().isEmpty() ? juce::String("-") : t->name()) << "\n";
    }

    // The engine's shapes of the generator under edit: "engine-shape K segments N", then
    // "engine-segment K I x0 y0 c1 c2 x1 y1" for each segment.
    void dump_engine_shapes(juce::String& s, KALP_SG_EDITOR_WINDOW& se)
    {
        const auto& id = se.identity;
        EngineOwner::Scope engine(_processor.engine_owner(), true);
        auto* root = tessmar::test::chain_root(_processor);
        SG* sg = root != nullptr ? root->get_SG(id[0], id[1], id[2], id[3]) : nullptr;
        if (sg == nullptr || sg->SG_LFO_SHAPE == nullptr)
            return;
        for (int k = 0; k < sg->shape_count(); ++k)
        {
            auto* shape = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(k)];
            s << "engine-shape " << k << " segments " << (shape != nullptr ? shape->size() : 0) << "\n";
            if (shape != nullptr && shape->segments != nullptr)
                for (size_t i = 0; i < shape->segments->size(); ++i)
                    if (const auto* g = (*shape->segments)[i])
                        s << "engine-segment " << k << " " << static_cast<int>(i) << " " << g->x0 << " " << g->y0 << " "
                          << g->c1 << " " << g->c2 << " " << g->x1 << " " << g->y1 << "\n";
        }
    }

    static void dump_shape_editor(juce::String& s, KALP_SG_EDITOR_WINDOW& se)
    {
        auto shown = [](const juce::Component* c) { return c != nullptr && c->isVisible() ? 1 : 0; };
        s << "shape-editor " << rect(se.getBounds()) << " visible " << shown(&se) << " enabled "
          << (se.isEnabled() ? 1 : 0) << " object "
          << juce::String::toHexString(reinterpret_cast<juce::pointer_sized_int>(&se)) << " ratio "
          << se.curve_view_fraction << " divider "
          << KALP_SG_EDITOR_WINDOW::split_for(se.curve_view_fraction, se.getWidth(), se.getHeight()).divider
          << " shape-index " << se.shape_index << " browser " << (se.browser_shown ? 1 : 0) << " changed " << se.changed
          << " timer " << se.getTimerInterval() << " identity " << se.identity[0] << " " << se.identity[1] << " "
          << se.identity[2] << " " << se.identity[3] << "\n";
        if (auto* b = se.browser.get())
            dump_shape_browser(s, *b);
        if (auto* c = se.curve_view.get())
        {
            s << "shape-curve " << rect(c->getBounds()) << " visible " << shown(c) << " tool "
              << c->tool_state().number() << "\n";
            dump_curve_view(s, *c);
        }
        auto* p = se.tool_panel.get();
        if (p == nullptr)
            return;
        s << "shape-panel " << rect(p->getBounds()) << " visible " << shown(p) << " timer " << p->getTimerInterval()
          << " tool " << p->current_tool() << " echo-available " << (ToolPanelAccess::echo_available(*p) ? 1 : 0)
          << " echo-state " << ToolPanelAccess::echo_state(*p) << " hovered " << p->operation_under_pointer()
          << " wheel " << ToolPanelAccess::wheel_accumulator(*p) << " cover " << ToolPanelAccess::cover(*p) << "\n";
        const auto e = ToolPanelAccess::echo_area(*p);
        s << "shape-echo " << e.getX() << " " << e.getY() << " " << e.getWidth() << " " << e.getHeight() << "\n";
        for (const auto& b : ToolPanelAccess::buttons(*p))
            s << "shape-button " << b->kind << " " << rect(b->getBounds()) << " visible " << shown(b.get()) << " state "
              << b->state << " value " << b->value << " hover " << b->hover << " step " << b->step << "\n";
        s << "shape-close " << rect(ToolPanelAccess::close_button(*p)->getBounds()) << " visible "
          << shown(ToolPanelAccess::close_button(*p)) << "\n";
        s << "shape-strip " << rect(p->strip().getBounds()) << " tiles " << p->strip().tile_count() << "\n";
        for (const auto& tile : p->strip_previews())
            if (tile != nullptr)
                s << "shape-tile " << tile->position() << " "
                  << rect(se.getLocalArea(tile.get(), tile->getLocalBounds())) << " visible "
                  << (tile->isShowing() ? 1 : 0) << " current " << (tile->is_current() ? 1 : 0) << " speed "
                  << tile->shape_speed() << " rate " << shown(tile->rate_control()) << " rate-speed "
                  << tile->rate_control()->speed << " close " << shown(&tile->close_control()) << " delete "
                  << (tile->delete_pending() ? 1 : 0) << " columns " << tile->column_total() << " segments "
                  << tile->curve().size() << " flash " << tile->flash_level() << "\n";
        s << "shape-add " << rect(ToolPanelAccess::add_button(*p)->getBounds()) << " visible "
          << shown(ToolPanelAccess::add_button(*p)) << "\n";
        s << "shape-legend " << rect(ToolPanelAccess::knobs(*p)[4]->getBounds()) << " visible "
          << shown(ToolPanelAccess::knobs(*p)[4].get()) << "\n";
        const auto& morph = *ToolPanelAccess::knobs(*p)[4]->knob;
        const auto press = se.getLocalPoint(nullptr, morph.press_position);
        s << "shape-knob " << rect(se.getLocalArea(&morph, morph.getLocalBounds())) << " value " << morph.record->value
          << " dragging " << (morph.dragging ? 1 : 0) << " hide " << (morph.hide_cursor ? 1 : 0) << " wheel "
          << (morph.wheel_enabled ? 1 : 0) << " press " << press.x << " " << press.y << "\n";
        s << "shape-help " << rect(p->help_display().getBounds()) << " index " << p->help_display().shown_index
          << " text \"" << p->help_display().current_text.replace("\n", "|") << "\"\n";
    }

    juce::String dump(const juce::File& file)
    {
        juce::String s;
        s << "editor-open " << (_processor.is_editor_open() ? 1 : 0) << "\n";
        s << "host-audio running " << (_audio->running() ? 1 : 0) << " blocks "
          << static_cast<int64_t>(_audio->blocks()) << " samples " << static_cast<int64_t>(_audio->head.position.load())
          << "\n";
        if (_editor == nullptr)
        {
            s << "window none\n";
        }
        else
        {
            auto* e = _editor;
            s << "window " << e->getWidth() << " " << e->getHeight() << "\n";
            const auto pointer = e->getLocalPoint(nullptr, juce::Desktop::getMousePosition());
            s << "pointer " << pointer.x << " " << pointer.y << "\n";
            s << "layout-ratio " << e->layout_ratio << "\n";
            if (auto* c = e->getConstrainer())
                s << "constrainer aspect " << juce::String(c->getFixedAspectRatio(), 6) << " min "
                  << c->getMinimumWidth() << " " << c->getMinimumHeight() << "\n";
            s << "engine-alive " << (e->engine_alive ? 1 : 0) << "\n";
            s << "remembered-height " << e->remembered_height << "\n";
            if (auto* f = e->main_frame.get())
            {
                s << "frame " << rect(f->getBounds()) << " cover " << f->cover << " panel-ratio " << f->panel_ratio
                  << " layout-ratio " << f->layout_ratio << "\n";
                s << "packs " << f->pack_list.joinIntoString("|") << "\n";
                s << "frame-preferences ";
                for (const bool on : f->preferences)
                    s << (on ? 1 : 0);
                s << "\n";
                if (auto* p = f->panel.get())
                {
                    s << "panel " << rect(p->getBounds()) << " visible " << (p->isVisible() ? 1 : 0) << " enabled "
                      << (p->isEnabled() ? 1 : 0) << "\n";
                    s << "panel-state aspect " << PanelAccess::stage(*p).Aspect_Ratio << " cover "
                      << PanelAccess::fades(*p).Cover_Fade << " lock " << (PanelAccess::locks(*p).Lock_Mode ? 1 : 0)
                      << " lock-alt " << (PanelAccess::locks(*p).Lock_Mode_Alt ? 1 : 0) << " learn "
                      << (p->midi_learn_on() ? 1 : 0) << " learn-flash " << PanelAccess::fades(*p).MIDI_Learn_Flash
                      << " about " << (p->about_open() ? 1 : 0) << " bar-help " << p->bar_help_item() << " "
                      << PanelAccess::help(*p).Bar_Help_Shown << " alive "
                      << (PanelAccess::engine(*p).Engine_Alive ? 1 : 0) << " packs " << (p->packs_exist() ? 1 : 0)
                      << " timer " << p->getTimerInterval() << " fast "
                      << (PanelAccess::prefs(*p).Pref_Fast_Animation ? 1 : 0) << "\n";
                    s << "panel-visualiser in " << PanelAccess::visualiser(*p).Visual_Input_Element[0] << " "
                      << PanelAccess::visualiser(*p).Visual_Input_Element[1] << " out "
                      << PanelAccess::visualiser(*p).Visual_Output_Element[0] << " "
                      << PanelAccess::visualiser(*p).Visual_Output_Element[1] << " mode "
                      << PanelAccess::visualiser(*p).Visual_Mode << " display "
                      << PanelAccess::visualiser(*p).Visual_Display_Mode_Element << "\n";
                    s << "drop-hints update " << p->drop_hints().update_code << " pack "
                      << (p->drop_hints().pack ? 1 : 0) << " \"" << p->drop_hints().pack_name << "\" preset "
                      << (p->drop_hints().preset ? 1 : 0) << " \"" << p->drop_hints().preset_name << "\"\n";
                    const int n = PanelAccess::model(*p).FFX_List != nullptr
                                      ? static_cast<int>(PanelAccess::model(*p).FFX_List->size())
                                      : 0;
                    s << "elements " << n << "\n";
                    for (int i = 0; i < n; ++i)
                        if (const auto* el = (*PanelAccess::model(*p).FFX_List)[static_cast<size_t>(i)])
                            s << "element " << i << " type " << el->type << " rect " << el->x << " " << el->y << " "
                              << el->w << " " << el->h << " value " << el->knob << " host-param "
                              << el->host_param_position << " id " << el->level << " " << el->number << " label \""
                              << juce::String::fromUTF8(el->label, static_cast<int>(strnlen(el->label, 128))) << "\"\n";
                    // The three values the engine feeds, which the displays' overlays draw.
                    for (int i = 0; i < n; ++i)
                        if (const auto* el = (*PanelAccess::model(*p).FFX_List)[static_cast<size_t>(i)])
                            s << "element-values " << i << " " << el->knob << " " << el->output << " " << el->follow
                              << "\n";
                }
                if (auto* b = f->preset_bar.get())
                {
                    s << "bar " << rect(b->getBounds()) << " visible " << (b->isVisible() ? 1 : 0) << " enabled "
                      << (b->isEnabled() ? 1 : 0) << "\n";
                    const auto& sel = b->selector();
                    s << "bar-state preset \"" << sel.get_Current_Selected_char() << "\" displayed \""
                      << sel.displayed_name << "\" edited " << (sel.is_edited ? 1 : 0) << " selected "
                      << sel.selected_index << " position " << sel.position_code << " section \"" << sel.section_name
                      << "\" in-pack " << (sel.is_in_pack ? 1 : 0) << " items " << sel.items.size() << " packs "
                      << sel.packs.size() << "\n";
                    for (int i = 0; i < sel.items.size(); ++i)
                        s << "bar-item " << i << " \"" << sel.items[i] << "\"\n";
                    s << "bar-flags lock " << b->lock_mode() << " learn "
                      << (PresetBarAccess::midi_learn_on(*b) ? 1 : 0) << " keep "
                      << (PresetBarAccess::keep_midi_learn(*b) ? 1 : 0) << " mappings "
                      << PresetBarAccess::mapping_count(*b) << " learn-flash "
                      << PresetBarAccess::fade(*b, PresetBarAccess::Fade::midi_learn_flash) << " favorite "
                      << (PresetBarAccess::is_favorite(*b) ? 1 : 0) << " undo "
                      << (PresetBarAccess::undo_available(*b) ? 1 : 0) << " redo "
                      << (PresetBarAccess::redo_available(*b) ? 1 : 0) << " meter-mode "
                      << PresetBarAccess::meter_mode(*b) << " help-open " << (PresetBarAccess::help_open(*b) ? 1 : 0)
                      << " help-anim " << PresetBarAccess::fade(*b, PresetBarAccess::Fade::help_slide)
                      << " settings-open " << (PresetBarAccess::settings_open(*b) ? 1 : 0) << " settings-anim "
                      << PresetBarAccess::fade(*b, PresetBarAccess::Fade::settings_slide) << " dim "
                      << PresetBarAccess::cover(*b) << " cache-changed " << (b->cache().cacheChanged ? 1 : 0)
                      << " cache " << b->cache().presets.size() << " autosave "
                      << (PresetBarAccess::autosave_on(*b) ? 1 : 0) << "\n";
                    s << "bar-autosave on " << (PresetBarAccess::autosave_on(*b) ? 1 : 0) << " in-pack "
                      << (PresetBarAccess::autosave_in_pack(*b) ? 1 : 0) << " path \""
                      << PresetBarAccess::autosave_preset_path(*b) << "\"\n";
                    s << "bar-hover logo " << (PresetBarAccess::logo_hovered(*b) ? 1 : 0) << " links "
                      << (PresetBarAccess::links_hovered(*b) ? 1 : 0) << " star "
                      << (PresetBarAccess::favorite_hovered(*b) ? 1 : 0) << " undo "
                      << (PresetBarAccess::undo_hovered(*b) ? 1 : 0) << " redo "
                      << (PresetBarAccess::redo_hovered(*b) ? 1 : 0) << " lock "
                      << (PresetBarAccess::lock_hovered(*b) ? 1 : 0) << " learn "
                      << (PresetBarAccess::midi_learn_hovered(*b) ? 1 : 0) << " hand "
                      << (b->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor) ? 1 : 0)
                      << "\n";
                    s << "bar-help \"" << b->help_line().current_text << "\" " << b->help_line().shown_index
                      << " help-on " << static_cast<int>(b->help_line().help_on) << "\n";
                    auto levels = [](const KALP_VUMETER& m)
                    {
                        juce::String t;
                        for (int c = 0; c < 2; ++c)
                            t << " " << juce::String(m.input_peak[c], 4) << " " << juce::String(m.level[c], 4) << " "
                              << juce::String(m.clip[c], 4) << " " << juce::String(m.held_db[c], 1);
                        return t + " hover " + juce::String(m.hover, 3) + " stopped " +
                               juce::String(m.host_stopped ? 1 : 0) + " selected " +
                               juce::String(m.is_selected ? 1 : 0);
                    };
                    s << "bar-alive " << (PresetBarAccess::alive(*b) ? 1 : 0) << " selector-alive "
                      << (sel.alive ? 1 : 0) << "\n";
                    s << "meter-in" << levels(PresetBarAccess::meter_in(*b)) << "\n";
                    s << "meter-out" << levels(PresetBarAccess::meter_out(*b)) << "\n";
                    s << "settings gear-open " << static_cast<int>(PresetBarAccess::gear(*b).on) << " shown "
                      << (b->settings()->isVisible() ? 1 : 0) << " opening " << b->settings()->opening << " toggles ";
                    for (const auto& toggle : b->settings()->toggles)
                        s << (toggle->state ? 1 : 0);
                    s << "\n";
                    // Animations at rest leave their timers stopped.
                    s << "widget-timers save-tile " << (PresetBarAccess::save_tile(*b).isTimerRunning() ? 1 : 0)
                      << " gear " << (PresetBarAccess::gear(*b).isTimerRunning() ? 1 : 0) << " settings "
                      << (b->settings()->isTimerRunning() ? 1 : 0) << "\n";
                }
                if (auto* se = f->shape_editor.get())
                {
                    dump_shape_editor(s, *se);
                    dump_engine_shapes(s, *se);
                }
                else
                    s << "shape-editor none\n";
            }
        }
        const auto& params = _processor.getParameters();
        for (int i = 0; i < params.size(); ++i)
            s << "host-param " << i << " " << juce::String(params[i]->getValue(), 6) << " \"" << params[i]->getName(256)
              << "\"\n";
        if (tessmar::gui::AsyncBoxes::showing() != nullptr)
        {
            const auto box = tessmar::gui::AsyncBoxes::showing_options();
            s << "box \"" << box.getTitle() << "\" \"" << box.getMessage().replace("\n", "\\n") << "\"\n";
        }
        if (_editor != nullptr)
            s << editor_host::describe_components(*_editor);
        if (!file.replaceWithText(s, false, false, "\n"))
            return "cannot write " + file.getFullPathName();
        return {};
    }

    KALPAudioProcessor _processor;
    std::unique_ptr<FakeAudio> _audio;
    KALPAudioProcessorEditor* _editor = nullptr;
    juce::StringArray _lines;
    int _line = 0;
    juce::String _size;
    Log& _log;
    ParameterLog _params;
    int64_t _event_time = juce::Time::currentTimeMillis();
    juce::StringArray _drag_files;
    bool _failed = false;
    bool _done = false;
    std::unique_ptr<tessmar::gui::ManualGuiClock> _clock;
    uint32_t _silent_wait_ms = 0;   // the waits since the audio stopped, before the clock went manual
    double _hand_samples_due = 0.0; // what "audio run" steps have asked for and handed, in samples
    int64_t _hand_samples_played = 0;
    std::function<juce::String()> _deferred;
    int _turn_ms = 1; // the wait before the next step, started once the step's messages are handled
    std::function<juce::String()> _latency_poll; // the latency step's turn, set again until it ends
};

int usage()
{
    std::fprintf(stderr, "usage: tessmar-editor-host --script FILE [--size WxH] [--log FILE] [--block N] "
                         "[--rate HZ] [--no-engine] [--no-frame-skip] [--intro-blink]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    juce::String script_path, size, log_path;
    double rate = 44100.0;
    int block = 256;
    bool no_engine = false;
    KALP_GUI_PRESET::allow_intro_blink = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String(argv[++i]) : juce::String(); };
        if (arg == "--script")
            script_path = value();
        else if (arg == "--size")
            size = value();
        else if (arg == "--log")
            log_path = value();
        else if (arg == "--block")
            block = value().getIntValue();
        else if (arg == "--rate")
            rate = value().getDoubleValue();
        else if (arg == "--no-engine")
            no_engine = true;
        else if (arg == "--intro-blink")
            KALP_GUI_PRESET::allow_intro_blink = true;
        else if (arg == "--no-frame-skip")
        {
            KALP_FINAL_FX_PANEL::set_unchanged_frame_skipping(false);
            KALP_VUMETER::set_unchanged_frame_skipping(false);
            KALP_SG_EDITOR_CURVE_VIEW::set_unchanged_frame_skipping(false);
        }
        else
            return usage();
    }
    if (script_path.isEmpty() || block < 1 || block > 8192 || rate < 8000.0 || rate > 384000.0 ||
        (size.isNotEmpty() && !size.matchesWildcard("*x*", true)))
        return usage();
    const auto script_file = juce::File::getCurrentWorkingDirectory().getChildFile(script_path);
    if (!script_file.existsAsFile())
    {
        std::fprintf(stderr, "tessmar-editor-host: no script %s\n", script_path.toRawUTF8());
        return 2;
    }
    juce::StringArray lines;
    lines.addLines(script_file.loadFileAsString());

    tessmar::gui::install_host_x_error_handler();
    tessmar::editor::install_editor_factory();
    int code = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        Log log;
        if (log_path.isNotEmpty())
            log.open(juce::File::getCurrentWorkingDirectory().getChildFile(log_path));
        {
            Host host(lines, size, rate, block, no_engine, log);
            juce::MessageManager::callAsync([&host] { host.start(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
            code = host.exit_code();
        }
        log.flush();
    }
    return code;
}
