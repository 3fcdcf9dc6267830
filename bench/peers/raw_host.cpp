// A small LV2 host on lilv alone (no JUCE on the host side), so that what a call costs is the
// plug-in's own code and what a real host does around it: the URIDs are mapped once, at start, and
// the transport position reaches the plug-in as jalv sends it (once, when the transport changes) or
// as Ardour does (every block, on the port that takes the position and no MIDI). The plug-in and a
// peer run in one process, taking turns in bursts, so a change in the machine's load hits both.
//
//   raw_host bursts    A B [--block N] [--seconds S] [--rounds R] [--position jalv|ardour]
//   raw_host paced     A B [--block N] [--period-us U] [--blocks N] [--rounds R] [--evict KB] [--position ...]
//   raw_host instances A [--count N] [--blocks N]
//   raw_host count     A [--block N] [--calls N] [--position ...]  (callgrind: --toggle-collect='*raw_host_counted_calls*')
//
// A and B name a plug-in: `tessmar` (the build's bundle), `tessmar:PRESET` (a factory preset handed
// over as host state, as a session restores it), `plate` (Dragonfly Plate), `tools` (Calf Stereo
// Tools), `delay` (Calf Vintage Delay), or an LV2 URI. Peers are looked for in $TESSMAR_PEER_LV2
// (default /usr/lib/lv2). `--cpu C` pins the process to core C.
//
// bursts: each side runs S seconds of host blocks (48 kHz, a 440 Hz tone), R rounds in turn;
// ns per stereo frame, median and fastest round, and the ratio of the medians.
// paced: each block starts at the next multiple of U microseconds (1333 by default: one 64-frame
// period at 48 kHz), as an audio callback does, so the caches hold what ran in between (nothing
// but the sleep, or a buffer of KB kilobytes written between blocks with --evict, standing for
// other plug-ins); median and 99th percentile of the per-block times.
// instances: N instances of A in one process, one after the other, each instantiated, restored
// (the first instance's own state, or the preset's), activated and run for a few blocks; the time
// to instantiate and restore each, and the resident memory each further instance adds.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <zlib.h>

#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern const char* const PRESET_BUNDLE_STRINGS[];
extern const int PRESET_BUNDLE_COUNT;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 8192;

// ---- URID map: filled while plug-ins are instantiated, never during a block.
struct UridMap
{
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> names { "" };

    LV2_URID map(const char* uri)
    {
        auto it = ids.find(uri);
        if (it != ids.end())
            return it->second;
        const auto id = static_cast<LV2_URID>(names.size());
        names.emplace_back(uri);
        ids.emplace(uri, id);
        return id;
    }
    const char* unmap(LV2_URID id) const { return id < names.size() ? names[id].c_str() : nullptr; }
};

UridMap urids;
LV2_URID_Map map_feature_data { &urids, [](LV2_URID_Map_Handle h, const char* uri)
                                { return static_cast<UridMap*>(h)->map(uri); } };
LV2_URID_Unmap unmap_feature_data { &urids, [](LV2_URID_Unmap_Handle h, LV2_URID id)
                                    { return static_cast<UridMap*>(h)->unmap(id); } };

int log_printf(LV2_Log_Handle, LV2_URID type, const char* fmt, ...)
{
    if (type == urids.map(LV2_LOG__Trace))
        return 0;
    va_list args;
    va_start(args, fmt);
    const int n = std::vfprintf(stderr, fmt, args);
    va_end(args);
    return n;
}
int log_vprintf(LV2_Log_Handle, LV2_URID type, const char* fmt, va_list args)
{
    if (type == urids.map(LV2_LOG__Trace))
        return 0;
    return std::vfprintf(stderr, fmt, args);
}
LV2_Log_Log log_feature_data { nullptr, log_printf, log_vprintf };

struct Uris
{
    LV2_URID atom_Sequence, atom_Chunk, atom_Object, atom_Long, atom_Float, atom_Int, atom_String, atom_Double;
    LV2_URID time_Position, time_frame, time_speed, time_bar, time_barBeat, time_beatUnit, time_beatsPerBar,
        time_beatsPerMinute;
    LV2_URID bufsz_max, bufsz_min, bufsz_nominal, bufsz_seq, param_rate;

    void fill()
    {
        auto m = [](const char* u) { return urids.map(u); };
        atom_Sequence = m(LV2_ATOM__Sequence);
        atom_Chunk = m(LV2_ATOM__Chunk);
        atom_Object = m(LV2_ATOM__Object);
        atom_Long = m(LV2_ATOM__Long);
        atom_Float = m(LV2_ATOM__Float);
        atom_Int = m(LV2_ATOM__Int);
        atom_String = m(LV2_ATOM__String);
        atom_Double = m(LV2_ATOM__Double);
        time_Position = m(LV2_TIME__Position);
        time_frame = m(LV2_TIME__frame);
        time_speed = m(LV2_TIME__speed);
        time_bar = m(LV2_TIME__bar);
        time_barBeat = m(LV2_TIME__barBeat);
        time_beatUnit = m(LV2_TIME__beatUnit);
        time_beatsPerBar = m(LV2_TIME__beatsPerBar);
        time_beatsPerMinute = m(LV2_TIME__beatsPerMinute);
        bufsz_max = m(LV2_BUF_SIZE__maxBlockLength);
        bufsz_min = m(LV2_BUF_SIZE__minBlockLength);
        bufsz_nominal = m(LV2_BUF_SIZE__nominalBlockLength);
        bufsz_seq = m(LV2_BUF_SIZE__sequenceSize);
        param_rate = m(LV2_PARAMETERS__sampleRate);
    }
} uris;

double now_s()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

long resident_kb()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heap_kb()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// ---- Host state: the properties one instance stored, handed to another's restore.
struct StateProperty
{
    uint32_t key;
    std::vector<uint8_t> value;
    uint32_t type;
    uint32_t flags;
};
using State = std::vector<StateProperty>;

LV2_State_Status store_property(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t flags)
{
    auto* s = static_cast<State*>(h);
    const auto* bytes = static_cast<const uint8_t*>(value);
    s->push_back({ key, std::vector<uint8_t>(bytes, bytes + size), type, flags });
    return LV2_STATE_SUCCESS;
}

const void* retrieve_property(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    for (const auto& p : *static_cast<const State*>(h))
        if (p.key == key)
        {
            *size = p.value.size();
            *type = p.type;
            *flags = p.flags;
            return p.value.data();
        }
    return nullptr;
}

// ---- A factory preset as the plug-in's host state. The preset text is a line whose middle is the
// Base64 of a zip archive of one entry, the plug-in's state block; the LV2 state is that block in
// the text form of JUCE's memory blocks, under the client's state-string key.
std::vector<uint8_t> from_base64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (const char c : text)
    {
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            continue; // padding and anything else
        acc = (acc << 6) | static_cast<uint32_t>(at);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    return out;
}

// A block as JUCE's MemoryBlock::toBase64Encoding writes it, the form the plug-in's LV2 client
// stores and restores: the byte count, a dot, then six bits a character, least significant first,
// from JUCE's own alphabet.
std::string juce_block_text(const std::vector<uint8_t>& bytes)
{
    static const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string out = std::to_string(bytes.size()) + ".";
    const size_t chars = (bytes.size() * 8 + 5) / 6;
    for (size_t i = 0; i < chars; ++i)
    {
        int value = 0;
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = i * 6 + static_cast<size_t>(b);
            if (bit / 8 < bytes.size() && ((bytes[bit / 8] >> (bit % 8)) & 1) != 0)
                value |= 1 << b;
        }
        out += alphabet[value];
    }
    return out;
}

uint32_t le(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The first entry of a zip archive, through its central directory.
bool unzip_first(const std::vector<uint8_t>& zip, std::vector<uint8_t>& out)
{
    if (zip.size() < 22)
        return false;
    size_t end = zip.size() - 22;
    while (end > 0 && le(&zip[end], 4) != 0x06054b50)
        --end;
    if (le(&zip[end], 4) != 0x06054b50)
        return false;
    const size_t cd = le(&zip[end + 16], 4);
    if (cd + 46 > zip.size() || le(&zip[cd], 4) != 0x02014b50)
        return false;
    const uint32_t method = le(&zip[cd + 10], 2);
    const uint32_t packed = le(&zip[cd + 20], 4);
    const uint32_t size = le(&zip[cd + 24], 4);
    const size_t local = le(&zip[cd + 42], 4);
    if (local + 30 > zip.size() || le(&zip[local], 4) != 0x04034b50)
        return false;
    const size_t data = local + 30 + le(&zip[local + 26], 2) + le(&zip[local + 28], 2);
    if (data + packed > zip.size())
        return false;
    out.assign(size, 0);
    if (method == 0)
    {
        std::copy_n(zip.begin() + static_cast<long>(data), std::min(packed, size), out.begin());
        return true;
    }
    if (method != 8)
        return false;
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(zip.data() + data);
    z.avail_in = packed;
    z.next_out = out.data();
    z.avail_out = size;
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END && z.total_out == size;
}

bool factory_preset_state(const std::string& plugin_uri, const std::string& name, State& state)
{
    for (int i = 0; i < PRESET_BUNDLE_COUNT; ++i)
    {
        const std::string text = PRESET_BUNDLE_STRINGS[i];
        const auto end = text.rfind(":END");
        if (end == std::string::npos)
            continue;
        const std::string tail = text.substr(end + 4);
        if (tail.substr(0, tail.rfind('(')) != name)
            continue;
        const auto first = text.find(':');
        const auto second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos)
            return false;
        std::vector<uint8_t> block;
        if (!unzip_first(from_base64(text.substr(first + 1, second - first - 1)), block))
            return false;
        std::string value = juce_block_text(block);
        std::vector<uint8_t> bytes(value.begin(), value.end());
        bytes.push_back(0);
        state.clear();
        state.push_back({ urids.map((plugin_uri + ":StateString").c_str()), std::move(bytes), uris.atom_String,
                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE });
        return true;
    }
    return false;
}

// ---- One plug-in instance with its ports connected to buffers of its own.
enum class Position
{
    jalv,
    ardour
};

struct AtomPort
{
    uint32_t index;
    bool input;
    bool takes_position;
    bool takes_midi;
    std::vector<uint64_t> buffer; // 8-byte aligned
    size_t capacity() const { return buffer.size() * sizeof(uint64_t); }
    LV2_Atom_Sequence* seq() { return reinterpret_cast<LV2_Atom_Sequence*>(buffer.data()); }
};

struct Spec
{
    std::string uri;
    std::string preset; // a factory preset of the plug-in, or empty
    std::string label;
};

// The worker a plug-in may ask for, run in the same thread: the work is done when it is scheduled,
// and its responses are handed back after the run, as a host's worker thread would.
struct Worker
{
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<uint8_t>> responses;
    LV2_Worker_Schedule schedule { this, schedule_work };

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*>(h);
        const auto* bytes = static_cast<const uint8_t*>(data);
        w->responses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*>(h);
        if (w->iface == nullptr || w->iface->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return w->iface->work(w->handle, respond, w, size, data);
    }
    void after_run()
    {
        if (iface == nullptr)
            return;
        for (const auto& r : responses)
            if (iface->work_response != nullptr)
                iface->work_response(handle, static_cast<uint32_t>(r.size()), r.data());
        responses.clear();
        if (iface->end_run != nullptr)
            iface->end_run(handle);
    }
};

struct Instance
{
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state_iface = nullptr;
    std::unique_ptr<Worker> worker = std::make_unique<Worker>();
    LV2_Feature worker_feature { LV2_WORKER__schedule, nullptr };
    std::vector<const LV2_Feature*> features;
    size_t host_bytes = 0; // what this host allocates for the instance's buffers
    std::vector<std::vector<float>> audio_in, audio_out;
    std::vector<float> controls;
    std::vector<AtomPort> atoms;
    std::vector<float> cv_dummy;
    std::vector<AtomPort*> position_ports_jalv, position_ports_ardour;
    int64_t frame = 0;
    bool position_sent = false;
    LV2_Atom_Forge forge {};

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
};

struct World
{
    LilvWorld* world = nullptr;
    LilvNode *audio, *control, *atom, *cv, *input, *output, *position, *midi_event, *min_size;
    std::vector<LV2_Options_Option> options;
    int32_t block_max = kMaxBlock, block_min = 1, block_nominal = 64, seq_size = 1 << 16;
    float rate = static_cast<float>(kRate);
    LV2_Feature f_map { LV2_URID__map, &map_feature_data };
    LV2_Feature f_unmap { LV2_URID__unmap, &unmap_feature_data };
    LV2_Feature f_log { LV2_LOG__log, &log_feature_data };
    LV2_Feature f_options { LV2_OPTIONS__options, nullptr };
    LV2_Feature f_bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature f_strict { "http://lv2plug.in/ns/ext/port-props#supportsStrictBounds", nullptr };
    std::vector<const LV2_Feature*> features;

    World()
    {
        uris.fill();
        world = lilv_world_new();
        const char* env = std::getenv("TESSMAR_PEER_LV2");
        const std::string path = env != nullptr && *env != '\0' ? env : "/usr/lib/lv2";
        LilvNode* p = lilv_new_string(world, path.c_str());
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, p);
        lilv_node_free(p);
        lilv_world_load_all(world);
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, TESSMAR_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        control = lilv_new_uri(world, LV2_CORE__ControlPort);
        atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        cv = lilv_new_uri(world, LV2_CORE__CVPort);
        input = lilv_new_uri(world, LV2_CORE__InputPort);
        output = lilv_new_uri(world, LV2_CORE__OutputPort);
        position = lilv_new_uri(world, LV2_TIME__Position);
        midi_event = lilv_new_uri(world, LV2_MIDI__MidiEvent);
        min_size = lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, uris.bufsz_max, sizeof(int32_t), uris.atom_Int, &block_max },
            { LV2_OPTIONS_INSTANCE, 0, uris.bufsz_min, sizeof(int32_t), uris.atom_Int, &block_min },
            { LV2_OPTIONS_INSTANCE, 0, uris.bufsz_nominal, sizeof(int32_t), uris.atom_Int, &block_nominal },
            { LV2_OPTIONS_INSTANCE, 0, uris.bufsz_seq, sizeof(int32_t), uris.atom_Int, &seq_size },
            { LV2_OPTIONS_INSTANCE, 0, uris.param_rate, sizeof(float), uris.atom_Float, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        f_options.data = options.data();
        features = { &f_map, &f_unmap, &f_log, &f_options, &f_bounded, &f_strict, nullptr };
    }

    const LilvPlugin* find(const std::string& uri) const
    {
        LilvNode* u = lilv_new_uri(world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u);
        lilv_node_free(u);
        return p;
    }

    // Instantiates and connects; the state (when given) is restored before activation, as a host
    // restores a session. Times in seconds go to the two pointers.
    std::unique_ptr<Instance> make(const Spec& spec, const State* state, double* t_instantiate, double* t_restore)
    {
        const LilvPlugin* plugin = find(spec.uri);
        if (plugin == nullptr)
        {
            std::fprintf(stderr, "no plug-in %s (peers in $TESSMAR_PEER_LV2, default /usr/lib/lv2)\n",
                         spec.uri.c_str());
            return nullptr;
        }
        auto in = std::make_unique<Instance>();
        in->plugin = plugin;
        in->worker_feature.data = &in->worker->schedule;
        in->features.assign(features.begin(), features.end() - 1);
        in->features.push_back(&in->worker_feature);
        in->features.push_back(nullptr);
        const double t0 = now_s();
        in->instance = lilv_plugin_instantiate(plugin, kRate, in->features.data());
        const double t1 = now_s();
        if (in->instance == nullptr)
        {
            std::fprintf(stderr, "%s did not instantiate\n", spec.uri.c_str());
            return nullptr;
        }
        in->state_iface = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(in->instance, LV2_STATE__interface));
        in->worker->iface = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(in->instance, LV2_WORKER__interface));
        in->worker->handle = lilv_instance_get_handle(in->instance);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        in->controls.assign(ports, 0.0f);
        in->cv_dummy.assign(kMaxBlock, 0.0f);
        in->host_bytes += kMaxBlock * sizeof(float);
        std::vector<float> defaults(ports, NAN);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        in->atoms.reserve(ports);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool is_in = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio))
            {
                auto& list = is_in ? in->audio_in : in->audio_out;
                list.emplace_back(kMaxBlock, 0.0f);
                in->host_bytes += kMaxBlock * sizeof(float);
                lilv_instance_connect_port(in->instance, i, list.back().data());
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                in->controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(in->instance, i, &in->controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                size_t bytes = 1 << 16;
                if (LilvNodes* sizes = lilv_port_get_value(plugin, port, min_size))
                {
                    LILV_FOREACH(nodes, it, sizes)
                    bytes = std::max(bytes, static_cast<size_t>(lilv_node_as_int(lilv_nodes_get(sizes, it))));
                    lilv_nodes_free(sizes);
                }
                AtomPort a { i, is_in, lilv_port_supports_event(plugin, port, position),
                             lilv_port_supports_event(plugin, port, midi_event),
                             std::vector<uint64_t>((bytes + 7) / 8, 0) };
                in->host_bytes += a.capacity();
                in->atoms.push_back(std::move(a));
                lilv_instance_connect_port(in->instance, i, in->atoms.back().buffer.data());
            }
            else if (lilv_port_is_a(plugin, port, cv))
                lilv_instance_connect_port(in->instance, i, in->cv_dummy.data());
            else
                lilv_instance_connect_port(in->instance, i, nullptr);
        }
        for (auto& a : in->atoms)
            if (a.input && a.takes_position)
            {
                in->position_ports_jalv.push_back(&a);
                if (!a.takes_midi)
                    in->position_ports_ardour.push_back(&a);
            }
        if (in->position_ports_ardour.empty())
            in->position_ports_ardour = in->position_ports_jalv;
        lv2_atom_forge_init(&in->forge, &map_feature_data);
        double t2 = t1, t3 = t1;
        if (state != nullptr && in->state_iface != nullptr)
        {
            t2 = now_s();
            const LV2_State_Status s =
                in->state_iface->restore(lilv_instance_get_handle(in->instance), retrieve_property,
                                         const_cast<State*>(state), 0, in->features.data());
            t3 = now_s();
            if (s != LV2_STATE_SUCCESS)
                std::fprintf(stderr, "%s refused the state (%d)\n", spec.uri.c_str(), static_cast<int>(s));
        }
        if (t_instantiate != nullptr)
            *t_instantiate = t1 - t0;
        if (t_restore != nullptr)
            *t_restore = t3 - t2;
        lilv_instance_activate(in->instance);
        return in;
    }
};

State stored_state(Instance& in)
{
    State s;
    if (in.state_iface != nullptr)
        in.state_iface->save(lilv_instance_get_handle(in.instance), store_property, &s, LV2_STATE_IS_POD, nullptr);
    return s;
}

// A 440 Hz tone of a second, read in turn by every block.
struct Tone
{
    std::vector<float> samples;
    size_t at = 0;
    Tone()
        : samples(static_cast<size_t>(kRate))
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    }
};

// The transport as both hosts write it: rolling at 120 bpm in 4/4 from the instance's frame.
void write_position(Instance& in, AtomPort& port)
{
    LV2_Atom_Forge& f = in.forge;
    lv2_atom_forge_set_buffer(&f, reinterpret_cast<uint8_t*>(port.buffer.data()), port.capacity());
    LV2_Atom_Forge_Frame seq_frame, obj_frame;
    lv2_atom_forge_sequence_head(&f, &seq_frame, 0);
    lv2_atom_forge_frame_time(&f, 0);
    lv2_atom_forge_object(&f, &obj_frame, 0, uris.time_Position);
    const double beats = static_cast<double>(in.frame) / kRate * 2.0; // 120 bpm
    const int64_t bar = static_cast<int64_t>(beats / 4.0);
    lv2_atom_forge_key(&f, uris.time_frame);
    lv2_atom_forge_long(&f, in.frame);
    lv2_atom_forge_key(&f, uris.time_speed);
    lv2_atom_forge_float(&f, 1.0f);
    lv2_atom_forge_key(&f, uris.time_bar);
    lv2_atom_forge_long(&f, bar);
    lv2_atom_forge_key(&f, uris.time_barBeat);
    lv2_atom_forge_float(&f, static_cast<float>(beats - 4.0 * static_cast<double>(bar)));
    lv2_atom_forge_key(&f, uris.time_beatUnit);
    lv2_atom_forge_int(&f, 4);
    lv2_atom_forge_key(&f, uris.time_beatsPerBar);
    lv2_atom_forge_float(&f, 4.0f);
    lv2_atom_forge_key(&f, uris.time_beatsPerMinute);
    lv2_atom_forge_float(&f, 120.0f);
    lv2_atom_forge_pop(&f, &obj_frame);
    lv2_atom_forge_pop(&f, &seq_frame);
}

// One host block, as a host's process callback prepares it: input audio, empty event sequences
// (the position where the host sends one), output sequences given their room, then the run.
inline void run_block(Instance& in, Tone& tone, int frames, Position position)
{
    if (tone.at + static_cast<size_t>(frames) > tone.samples.size())
        tone.at = 0;
    for (auto& ch : in.audio_in)
        std::memcpy(ch.data(), tone.samples.data() + tone.at, sizeof(float) * static_cast<size_t>(frames));
    tone.at += static_cast<size_t>(frames);
    for (auto& a : in.atoms)
    {
        LV2_Atom_Sequence* s = a.seq();
        if (a.input)
        {
            s->atom.size = sizeof(LV2_Atom_Sequence_Body);
            s->atom.type = uris.atom_Sequence;
            s->body.unit = 0;
            s->body.pad = 0;
        }
        else
        {
            s->atom.size = static_cast<uint32_t>(a.capacity() - sizeof(LV2_Atom));
            s->atom.type = uris.atom_Chunk;
        }
    }
    if (position == Position::ardour)
        for (AtomPort* p : in.position_ports_ardour)
            write_position(in, *p);
    else if (!in.position_sent)
        for (AtomPort* p : in.position_ports_jalv)
            write_position(in, *p);
    in.position_sent = true;
    lilv_instance_run(in.instance, static_cast<uint32_t>(frames));
    in.worker->after_run();
    in.frame += frames;
}

// ---- Command line.
struct Args
{
    std::string mode;
    std::vector<Spec> specs;
    int block = 64;
    double seconds = 1.0;
    int rounds = 5;
    int period_us = 1333;
    int blocks = 2000;
    int count = 10;
    long calls = 1000;
    int evict_kb = 0;
    int cpu = -1;
    Position position = Position::jalv;
};

Spec parse_spec(const std::string& s)
{
    if (s == "plate")
        return { "urn:dragonfly:plate", "", "Dragonfly Plate" };
    if (s == "tools")
        return { "http://calf.sourceforge.net/plugins/StereoTools", "", "Calf Stereo Tools" };
    if (s == "delay")
        return { "http://calf.sourceforge.net/plugins/VintageDelay", "", "Calf Vintage Delay" };
    if (s == "tessmar")
        return { TESSMAR_LV2_URI, "", "Tessmar INIT" };
    if (s.rfind("tessmar:", 0) == 0)
        return { TESSMAR_LV2_URI, s.substr(8), "Tessmar " + s.substr(8) };
    return { s, "", s };
}

bool parse(int argc, char** argv, Args& a)
{
    if (argc < 2)
        return false;
    a.mode = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        const std::string k = argv[i];
        auto next = [&](auto& v)
        {
            if (i + 1 >= argc)
                return false;
            const std::string s = argv[++i];
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>)
                v = std::atof(s.c_str());
            else
                v = static_cast<std::decay_t<decltype(v)>>(std::atol(s.c_str()));
            return true;
        };
        bool ok = true;
        if (k == "--block")
            ok = next(a.block);
        else if (k == "--seconds")
            ok = next(a.seconds);
        else if (k == "--rounds")
            ok = next(a.rounds);
        else if (k == "--period-us")
            ok = next(a.period_us);
        else if (k == "--blocks")
            ok = next(a.blocks);
        else if (k == "--count")
            ok = next(a.count);
        else if (k == "--calls")
            ok = next(a.calls);
        else if (k == "--evict")
            ok = next(a.evict_kb);
        else if (k == "--cpu")
            ok = next(a.cpu);
        else if (k == "--position")
        {
            if (i + 1 >= argc)
                return false;
            const std::string v = argv[++i];
            if (v != "jalv" && v != "ardour")
                return false;
            a.position = v == "jalv" ? Position::jalv : Position::ardour;
        }
        else if (k.rfind("--", 0) == 0)
            return false;
        else
            a.specs.push_back(parse_spec(k));
        if (!ok)
            return false;
    }
    return a.block >= 1 && a.block <= kMaxBlock && !a.specs.empty();
}

// The state each instance of a spec restores: the preset's, or none (the caller may store one).
bool spec_state(const Spec& spec, State& state)
{
    if (spec.preset.empty())
        return false;
    if (!factory_preset_state(spec.uri, spec.preset, state))
    {
        std::fprintf(stderr, "no factory preset \"%s\"\n", spec.preset.c_str());
        std::exit(2);
    }
    return true;
}

// A preset handed over must have arrived: the plug-in's own state then differs from a fresh one.
void check_preset_taken(World& w, const Spec& spec, Instance& in)
{
    if (spec.preset.empty())
        return;
    auto fresh = w.make({ spec.uri, "", spec.label }, nullptr, nullptr, nullptr);
    const State a = stored_state(in), b = fresh != nullptr ? stored_state(*fresh) : State();
    const bool same = a.size() == b.size() &&
                      std::equal(a.begin(), a.end(), b.begin(),
                                 [](const StateProperty& x, const StateProperty& y) { return x.value == y.value; });
    if (a.empty() || same)
    {
        std::fprintf(stderr, "the plug-in did not take the preset \"%s\"\n", spec.preset.c_str());
        std::exit(2);
    }
}

std::unique_ptr<Instance> make_running(World& w, const Spec& spec, Tone& tone, const Args& a)
{
    State state;
    const bool has_state = spec_state(spec, state);
    auto in = w.make(spec, has_state ? &state : nullptr, nullptr, nullptr);
    if (in == nullptr)
        std::exit(2);
    check_preset_taken(w, spec, *in);
    // A second of audio first, past the start-up fades.
    for (int i = 0; i < static_cast<int>(kRate) / a.block; ++i)
        run_block(*in, tone, a.block, a.position);
    return in;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

const char* position_name(Position p)
{
    return p == Position::jalv ? "jalv" : "ardour";
}

int run_bursts(World& w, const Args& a)
{
    Tone tone;
    std::vector<std::unique_ptr<Instance>> ins;
    for (const auto& s : a.specs)
        ins.push_back(make_running(w, s, tone, a));
    std::vector<std::vector<double>> ns(ins.size());
    const long blocks = std::max(1L, static_cast<long>(a.seconds * kRate / a.block));
    for (int r = 0; r < a.rounds; ++r)
        for (size_t k = 0; k < ins.size(); ++k)
        {
            const double t0 = now_s();
            for (long b = 0; b < blocks; ++b)
                run_block(*ins[k], tone, a.block, a.position);
            ns[k].push_back((now_s() - t0) * 1e9 / static_cast<double>(blocks * a.block));
        }
    std::printf("bursts: %d-frame blocks, position as %s, %d rounds of %.2f s each; ns per stereo frame\n", a.block,
                position_name(a.position), a.rounds, a.seconds);
    for (size_t k = 0; k < ins.size(); ++k)
        std::printf("  %-34s median %8.2f  fastest %8.2f  ratio %.2fx\n", a.specs[k].label.c_str(), median(ns[k]),
                    *std::min_element(ns[k].begin(), ns[k].end()), median(ns[k]) / median(ns.back()));
    return 0;
}

int run_paced(World& w, const Args& a)
{
    Tone tone;
    std::vector<std::unique_ptr<Instance>> ins;
    for (const auto& s : a.specs)
        ins.push_back(make_running(w, s, tone, a));
    std::vector<uint8_t> evict(static_cast<size_t>(a.evict_kb) * 1024, 1);
    std::vector<std::vector<double>> us(ins.size());
    const long period_ns = static_cast<long>(a.period_us) * 1000;
    for (int r = 0; r < a.rounds; ++r)
        for (size_t k = 0; k < ins.size(); ++k)
        {
            timespec next {};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (int b = 0; b < a.blocks; ++b)
            {
                next.tv_nsec += period_ns;
                while (next.tv_nsec >= 1000000000L)
                {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                for (size_t i = 0; i < evict.size(); i += 64)
                    evict[i] = static_cast<uint8_t>(evict[i] + 1);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                const double t0 = now_s();
                run_block(*ins[k], tone, a.block, a.position);
                us[k].push_back((now_s() - t0) * 1e6);
            }
        }
    std::printf("paced: a %d-frame block every %d us, position as %s, %d rounds of %d blocks, %d KB written between "
                "blocks; us per block\n",
                a.block, a.period_us, position_name(a.position), a.rounds, a.blocks, a.evict_kb);
    for (size_t k = 0; k < ins.size(); ++k)
        std::printf("  %-34s median %7.2f  p90 %7.2f  p99 %7.2f  ratio median %.2fx p99 %.2fx\n",
                    a.specs[k].label.c_str(), median(us[k]), quantile(us[k], 0.90), quantile(us[k], 0.99),
                    median(us[k]) / median(us.back()), quantile(us[k], 0.99) / quantile(us.back(), 0.99));
    return 0;
}

int run_instances(World& w, const Args& a)
{
    Tone tone;
    const Spec& spec = a.specs.front();
    State state;
    bool has_state = spec_state(spec, state);
    std::vector<std::unique_ptr<Instance>> ins;
    std::vector<long> rss { resident_kb() }, heap { heap_kb() };
    long host_kb = 0; // this host's own buffers for the instances after the first
    std::vector<double> t_inst, t_restore;
    for (int n = 0; n < a.count; ++n)
    {
        double ti = 0, tr = 0;
        auto in = w.make(spec, has_state ? &state : nullptr, &ti, &tr);
        if (in == nullptr)
            return 2;
        if (!has_state && in->state_iface != nullptr)
        {
            // The first instance's own state, which a session would hand every instance; the first
            // restores it too.
            state = stored_state(*in);
            has_state = !state.empty();
            if (has_state)
            {
                const double t0 = now_s();
                in->state_iface->restore(lilv_instance_get_handle(in->instance), retrieve_property, &state, 0,
                                         in->features.data());
                tr = now_s() - t0;
            }
        }
        for (int b = 0; b < a.blocks; ++b)
            run_block(*in, tone, 64, a.position);
        t_inst.push_back(ti);
        t_restore.push_back(tr);
        if (n > 0)
            host_kb += static_cast<long>(in->host_bytes / 1024);
        ins.push_back(std::move(in));
        rss.push_back(resident_kb());
        heap.push_back(heap_kb());
    }
    // Checked after the figures: the instance it makes for comparison leaves room the heap reuses.
    check_preset_taken(w, spec, *ins.front());
    std::printf("instances: %d of %s, each instantiated, restored, activated and run for %d blocks of 64\n", a.count,
                spec.label.c_str(), a.blocks);
    std::printf("  resident before %.1f MB, after the first %.1f MB (+%.2f MB), after %d %.1f MB\n", rss[0] / 1024.0,
                rss[1] / 1024.0, (rss[1] - rss[0]) / 1024.0, a.count, rss.back() / 1024.0);
    if (a.count > 1)
        std::printf("  each further instance: resident %.2f MB, heap %.2f MB (the host's own port buffers, %.2f MB, "
                    "taken out of both)\n",
                    (rss.back() - rss[1] - host_kb) / 1024.0 / (a.count - 1),
                    (heap.back() - heap[1] - host_kb) / 1024.0 / (a.count - 1), host_kb / 1024.0 / (a.count - 1));
    std::printf("  first instance: instantiate %.2f ms, restore %.2f ms, both %.2f ms\n", t_inst[0] * 1e3,
                t_restore[0] * 1e3, (t_inst[0] + t_restore[0]) * 1e3);
    if (a.count > 1)
    {
        std::vector<double> both;
        for (size_t i = 1; i < t_inst.size(); ++i)
            both.push_back(t_inst[i] + t_restore[i]);
        std::vector<double> ti(t_inst.begin() + 1, t_inst.end()), tr(t_restore.begin() + 1, t_restore.end());
        std::printf("  later instances: instantiate median %.2f ms, restore median %.2f ms, both median %.2f ms, "
                    "slowest %.2f ms\n",
                    median(ti) * 1e3, median(tr) * 1e3, median(both) * 1e3,
                    *std::max_element(both.begin(), both.end()) * 1e3);
    }
    return 0;
}

// The calls callgrind counts (--toggle-collect='*raw_host_counted_calls*').
[[gnu::noinline]] void raw_host_counted_calls(Instance* in, Tone* tone, long calls, int frames, Position position)
{
    for (long i = 0; i < calls; ++i)
        run_block(*in, *tone, frames, position);
}

} // namespace

int main(int argc, char** argv)
{
    Args a;
    if (!parse(argc, argv, a))
    {
        std::fprintf(stderr, "usage: raw_host bursts|paced|instances|count PLUGIN [PEER] [options] (see the source's "
                             "head)\n");
        return 2;
    }
    if (a.cpu >= 0)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<size_t>(a.cpu), &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    World w;
    if (a.mode == "bursts")
        return run_bursts(w, a);
    if (a.mode == "paced")
        return run_paced(w, a);
    if (a.mode == "instances")
        return run_instances(w, a);
    if (a.mode == "count")
    {
        Tone tone;
        auto in = make_running(w, a.specs.front(), tone, a);
        raw_host_counted_calls(in.get(), &tone, a.calls, a.block, a.position);
        std::printf("%ld calls of %d frames\n", a.calls, a.block);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", a.mode.c_str());
    return 2;
}
