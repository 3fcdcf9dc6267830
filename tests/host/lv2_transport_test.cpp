// The LV2 plug-in in a host that sends the transport's position only when it changes (a start, a stop,
// a locate, a new tempo), as jalv does, and gives it as a bar and the beat in it; or one that sends it
// only to the port without MIDI, as Ardour does on an audio track; and the values such a host hears
// from a new instance. The host here is the LV2 C interface itself, loaded from the built bundle: no
// JUCE hosting in between.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kUri = "https://torv-audio.example/plugins/tessmar";
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Urids
{
    std::mutex lock;
    std::vector<std::string> names;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Urids*>(handle);
        const std::lock_guard<std::mutex> hold(self.lock);
        for (size_t i = 0; i < self.names.size(); ++i)
            if (self.names[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self.names.emplace_back(uri);
        return static_cast<LV2_URID>(self.names.size());
    }
};

// Atom bodies are padded to 8 bytes.
uint32_t pad8(size_t n)
{
    return static_cast<uint32_t>((n + 7u) & ~size_t { 7 });
}

// Writes atom events into an input sequence, each body padded to 8 bytes.
class SequenceWriter
{
public:
    explicit SequenceWriter(std::vector<uint64_t>& storage)
        : _bytes(reinterpret_cast<uint8_t*>(storage.data()))
        , _capacity(storage.size() * sizeof(uint64_t))
    {
    }

    void reset(LV2_URID sequence_type)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(_bytes);
        seq->atom.type = sequence_type;
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // Starts an object event at frame 0; properties follow with add().
    void begin_object(LV2_URID object_type, LV2_URID otype)
    {
        _event = static_cast<uint32_t>(sizeof(LV2_Atom) + sequence().atom.size);
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(_bytes + _event);
        ev->time.frames = 0;
        ev->body.type = object_type;
        ev->body.size = sizeof(LV2_Atom_Object_Body);
        auto* body = reinterpret_cast<LV2_Atom_Object_Body*>(ev + 1);
        body->id = 0;
        body->otype = otype;
    }

    template <typename T>
    void add(LV2_URID key, LV2_URID type, T value)
    {
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(_bytes + _event);
        auto* at = reinterpret_cast<uint8_t*>(ev + 1) + ev->body.size;
        LV2_Atom_Property_Body prop {};
        prop.key = key;
        prop.value.type = type;
        prop.value.size = sizeof(T);
        std::memcpy(at, &prop, sizeof(prop));
        std::memcpy(at + sizeof(prop), &value, sizeof(T));
        ev->body.size += pad8(sizeof(prop) + sizeof(T));
    }

    void end_object()
    {
        const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(_bytes + _event);
        sequence().atom.size += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + pad8(ev->body.size);
        EXPECT_LT(sizeof(LV2_Atom) + sequence().atom.size, _capacity);
    }

private:
    LV2_Atom_Sequence& sequence() { return *reinterpret_cast<LV2_Atom_Sequence*>(_bytes); }

    uint8_t* _bytes;
    size_t _capacity;
    uint32_t _event = 0;
};

// A copy of some bytes that ends where an unreadable page begins: a read past them faults at once.
class GuardedBytes
{
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes)
    {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        _readable = (bytes.size() + page - 1) / page * page;
        _length = _readable + page;
        void* base = ::mmap(nullptr, _length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        _base = static_cast<uint8_t*>(base);
        ::mprotect(_base + _readable, page, PROT_NONE);
        _data = _base + _readable - bytes.size();
        std::memcpy(_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes()
    {
        if (_base != nullptr)
            ::munmap(_base, _length);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() const { return _data; }

private:
    uint8_t* _base = nullptr;
    uint8_t* _data = nullptr;
    size_t _readable = 0, _length = 0;
};

// A sequence written byte by byte: its events claim the sizes they are given, whatever follows them.
class RawSequence
{
public:
    explicit RawSequence(LV2_URID sequence_type)
    {
        put(LV2_Atom { 0, sequence_type });
        put(LV2_Atom_Sequence_Body { 0, 0 });
    }

    // An event at frame 0 whose header says `size` bytes of `type`, then `body` padded to 8 bytes.
    RawSequence& event(uint32_t size, LV2_URID type, std::vector<uint8_t> body = {})
    {
        LV2_Atom_Event ev {};
        ev.body.size = size;
        ev.body.type = type;
        put(ev);
        body.resize(pad8(body.size()), 0);
        return raw(body);
    }

    RawSequence& raw(const std::vector<uint8_t>& bytes)
    {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The bytes, the sequence's size covering all of them.
    std::vector<uint8_t> done() const
    {
        auto b = _bytes;
        const auto size = static_cast<uint32_t>(b.size() - sizeof(LV2_Atom));
        std::memcpy(b.data(), &size, sizeof(size));
        return b;
    }

private:
    template <typename T>
    void put(const T& v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        _bytes.insert(_bytes.end(), p, p + sizeof(T));
    }

    std::vector<uint8_t> _bytes;
};

// An object's body: its id and type, then each property (key, value atom, value bytes padded).
struct Property
{
    LV2_URID key, type;
    std::vector<uint8_t> value;
    uint32_t claimed = 0; // the size the value's atom says, when not the bytes' own
};

template <typename T>
std::vector<uint8_t> bytes_of(T v)
{
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

std::vector<uint8_t> object_body(LV2_URID otype, const std::vector<Property>& properties)
{
    std::vector<uint8_t> b = bytes_of(LV2_Atom_Object_Body { 0, otype });
    for (const auto& p : properties)
    {
        LV2_Atom_Property_Body head {};
        head.key = p.key;
        head.value.type = p.type;
        head.value.size = p.claimed != 0 ? p.claimed : static_cast<uint32_t>(p.value.size());
        const auto h = bytes_of(head);
        b.insert(b.end(), h.begin(), h.end());
        b.insert(b.end(), p.value.begin(), p.value.end());
        b.resize(pad8(b.size()), 0);
    }
    return b;
}

// The built bundle's plug-in, instantiated and run through the LV2 C interface.
class RawLv2Host
{
public:
    struct Transport
    {
        int64_t frame;
        bool rolling;
        double bpm;
    };

    RawLv2Host()
    {
        _map.handle = &_urids;
        _map.map = &Urids::map;
        _max_block = kBlock;
        _options[0] = { LV2_OPTIONS_INSTANCE, 0,          urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                        urid(LV2_ATOM__Int),  &_max_block };
        _options[1] = { LV2_OPTIONS_INSTANCE, 0,          urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                        urid(LV2_ATOM__Int),  &_min_block };
        _options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        _f_map = { LV2_URID__map, &_map };
        _f_options = { LV2_OPTIONS__options, _options };
        _f_bounded = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        _features[0] = &_f_map;
        _features[1] = &_f_options;
        _features[2] = &_f_bounded;
        _features[3] = nullptr;

        for (const auto& entry : std::filesystem::directory_iterator(TESSMAR_LV2_BUNDLE))
            if (entry.path().extension() == ".so")
                _library = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (_library == nullptr)
            return;
        const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(_library, "lv2_descriptor"));
        for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
            if (std::strcmp(entry(i)->URI, kUri) == 0)
                _descriptor = entry(i);
        if (_descriptor == nullptr)
            return;
        const std::string bundle = std::string(TESSMAR_LV2_BUNDLE) + "/";
        _instance = _descriptor->instantiate(_descriptor, kRate, bundle.c_str(), _features);
        if (_instance == nullptr)
            return;
        for (auto& channel : _in)
            channel.assign(kBlock, 0.0f);
        for (auto& channel : _out)
            channel.assign(kBlock, 0.0f);
        _atom_in.assign(8192, 0);
        _atom_time.assign(1024, 0);
        _atom_out.assign(65536, 0);
        for (uint32_t c = 0; c < 2; ++c)
        {
            _descriptor->connect_port(_instance, c, _in[c].data());
            _descriptor->connect_port(_instance, 2 + c, _out[c].data());
        }
        _descriptor->connect_port(_instance, kControlPort, _atom_in.data());
        _descriptor->connect_port(_instance, 5, _atom_out.data());
        _descriptor->connect_port(_instance, 6, &_latency);
        _descriptor->connect_port(_instance, 7, &_free_wheeling);
        _descriptor->connect_port(_instance, 8, &_enabled);
        _descriptor->connect_port(_instance, kTimePort, _atom_time.data());
        _descriptor->activate(_instance);
    }

    ~RawLv2Host()
    {
        if (_instance != nullptr)
        {
            _descriptor->deactivate(_instance);
            _descriptor->cleanup(_instance);
        }
        if (_library != nullptr)
            dlclose(_library);
    }

    RawLv2Host(const RawLv2Host&) = delete;
    RawLv2Host& operator=(const RawLv2Host&) = delete;

    bool ready() const { return _instance != nullptr; }

    LV2_URID urid(const char* uri) { return Urids::map(&_urids, uri); }

    // The parameter values the plug-in has sent the host (patch:Set in its output), by parameter ID.
    const std::map<std::string, float>& heard() const { return _heard; }

    // The plug-in's state as the host saves it, and a state the host gives it back.
    std::vector<std::pair<LV2_URID, std::string>> save_state()
    {
        std::vector<std::pair<LV2_URID, std::string>> items;
        const auto* iface = state_interface();
        if (iface == nullptr)
            return items;
        const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                              uint32_t) -> LV2_State_Status
        {
            static_cast<decltype(items)*>(handle)->emplace_back(key,
                                                                std::string(static_cast<const char*>(value), size));
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ(iface->save(_instance, store, &items, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, _features),
                  LV2_STATE_SUCCESS);
        return items;
    }

    void restore_state(std::vector<std::pair<LV2_URID, std::string>> items)
    {
        const auto* iface = state_interface();
        ASSERT_NE(iface, nullptr);
        _restore_items = std::move(items);
        _restore_string_type = urid(LV2_ATOM__String);
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<RawLv2Host*>(handle);
            for (const auto& [k, v] : self._restore_items)
                if (k == key)
                {
                    *size = v.size();
                    *type = self._restore_string_type;
                    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                    return v.data();
                }
            return nullptr;
        };
        EXPECT_EQ(iface->restore(_instance, retrieve, this, 0, _features), LV2_STATE_SUCCESS);
    }

    // Host values for the next run, as patch:Set messages.
    void set(const char* parameter_id, float value) { _sets.emplace_back(parameter_id, value); }

    // The position sent at the start of the next run, as jalv sends it: frame, speed and the bar and
    // beat in it, no song beat. With `time_port_only` it goes to the transport port alone, as Ardour
    // sends it on an audio track; otherwise to the port that takes MIDI and host values.
    void send_position(const Transport& t) { _position = t; }
    void set_time_port_only(bool only) { _time_port_only = only; }
    // With a tempo above 0, the port that takes MIDI receives the same position at that tempo before the
    // transport port receives the position itself: two ports that disagree within one run.
    void set_other_tempo_on_midi_port(double bpm) { _other_bpm = bpm; }
    // In the next run, `sequence` takes the place of what the host writes to the port that takes MIDI
    // (or to the transport port), in memory that ends where an unreadable page begins.
    void send_raw_once(bool time_port, std::vector<uint8_t> sequence)
    {
        _raw_on_time_port = time_port;
        _raw = std::move(sequence);
    }

    // Runs `seconds` of a 1 kHz sine at half scale locked to the song position (the same samples in every
    // roll from one place); the host's transport moves on by the frames run.
    // With `every_run` the position goes with every run, as some hosts send it.
    std::vector<float> play(Transport& t, double seconds, bool every_run = false)
    {
        std::vector<float> left;
        const auto total = static_cast<int64_t>(seconds * kRate);
        for (int64_t done = 0; done < total; done += kBlock)
        {
            SequenceWriter in(_atom_in);
            in.reset(urid(LV2_ATOM__Sequence));
            SequenceWriter time(_atom_time);
            time.reset(urid(LV2_ATOM__Sequence));
            if (every_run)
                _position = t;
            if (_position.has_value && _other_bpm > 0.0)
            {
                Transport other = _position.value;
                other.bpm = _other_bpm;
                write_position(in, other);
            }
            if (_position.has_value)
                write_position(_time_port_only || _other_bpm > 0.0 ? time : in, _position.value);
            _position.has_value = false;
            for (const auto& [id, value] : _sets)
            {
                in.begin_object(urid(LV2_ATOM__Object), urid(LV2_PATCH__Set));
                in.add<uint32_t>(urid(LV2_PATCH__property), urid(LV2_ATOM__URID),
                                 urid((std::string(kUri) + ":" + id).c_str()));
                in.add<float>(urid(LV2_PATCH__value), urid(LV2_ATOM__Float), value);
                in.end_object();
            }
            _sets.clear();
            auto* out = reinterpret_cast<LV2_Atom_Sequence*>(_atom_out.data());
            out->atom.type = urid(LV2_ATOM__Chunk);
            out->atom.size = static_cast<uint32_t>(_atom_out.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            // A track's playback: the song's tone while rolling, silence while the transport stands.
            for (int i = 0; i < kBlock; ++i)
            {
                const auto s =
                    t.rolling ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * (double(t.frame) + i) / kRate))
                              : 0.0f;
                _in[0][size_t(i)] = s;
                _in[1][size_t(i)] = s;
            }
            std::optional<GuardedBytes> raw;
            const uint32_t raw_port = _raw_on_time_port ? kTimePort : kControlPort;
            if (_raw.has_value())
            {
                raw.emplace(*_raw);
                _descriptor->connect_port(_instance, raw_port, raw->data());
            }
            _descriptor->run(_instance, kBlock);
            if (raw.has_value())
            {
                _descriptor->connect_port(_instance, raw_port,
                                          raw_port == kTimePort ? _atom_time.data() : _atom_in.data());
                _raw.reset();
            }
            read_output();
            // A host's transport at the end of the 64-bit range holds there.
            if (t.rolling)
                t.frame = t.frame > std::numeric_limits<int64_t>::max() - kBlock ? std::numeric_limits<int64_t>::max()
                                                                                 : t.frame + kBlock;
            left.insert(left.end(), _out[0].begin(), _out[0].end());
        }
        return left;
    }

private:
    const LV2_State_Interface* state_interface() const
    {
        return _descriptor->extension_data != nullptr
                   ? static_cast<const LV2_State_Interface*>(_descriptor->extension_data(LV2_STATE__interface))
                   : nullptr;
    }

    // Keeps the value of every patch:Set in the run's output.
    void read_output()
    {
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(_atom_out.data());
        if (seq->atom.type != urid(LV2_ATOM__Sequence))
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&seq->body);
        for (uint32_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= seq->atom.size;)
        {
            const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(bytes + at);
            at += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + pad8(ev->body.size);
            if (ev->body.type != urid(LV2_ATOM__Object) && ev->body.type != urid(LV2_ATOM__Blank))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object_Body*>(ev + 1);
            if (object->otype != urid(LV2_PATCH__Set))
                continue;
            const auto* props = reinterpret_cast<const uint8_t*>(object + 1);
            const uint32_t props_size = ev->body.size - static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body));
            LV2_URID property = 0;
            std::optional<float> value;
            for (uint32_t p = 0; p + sizeof(LV2_Atom_Property_Body) <= props_size;)
            {
                const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(props + p);
                const auto* body = reinterpret_cast<const uint8_t*>(prop + 1);
                if (prop->key == urid(LV2_PATCH__property) && prop->value.type == urid(LV2_ATOM__URID))
                    std::memcpy(&property, body, sizeof(property));
                if (prop->key == urid(LV2_PATCH__value) && prop->value.type == urid(LV2_ATOM__Float))
                {
                    float v = 0.0f;
                    std::memcpy(&v, body, sizeof(v));
                    value = v;
                }
                p += pad8(sizeof(LV2_Atom_Property_Body) + prop->value.size);
            }
            if (property == 0 || !value || property > _urids.names.size())
                continue;
            // A parameter's URI is the plug-in's, a colon and its ID.
            const std::string& name = _urids.names[property - 1];
            const size_t n = std::strlen(kUri);
            if (name.size() > n + 1 && name.compare(0, n, kUri) == 0 && name[n] == ':')
                _heard[name.substr(n + 1)] = *value;
        }
    }

    struct PendingPosition
    {
        bool has_value = false;
        Transport value {};
        PendingPosition& operator=(const Transport& t)
        {
            has_value = true;
            value = t;
            return *this;
        }
    };

    void write_position(SequenceWriter& in, const Transport& t)
    {
        const double beats = double(t.frame) / kRate * t.bpm / 60.0;
        in.begin_object(urid(LV2_ATOM__Object), urid(LV2_TIME__Position));
        in.add<int64_t>(urid(LV2_TIME__frame), urid(LV2_ATOM__Long), t.frame);
        in.add<float>(urid(LV2_TIME__speed), urid(LV2_ATOM__Float), t.rolling ? 1.0f : 0.0f);
        in.add<float>(urid(LV2_TIME__barBeat), urid(LV2_ATOM__Float), static_cast<float>(std::fmod(beats, 4.0)));
        in.add<int64_t>(urid(LV2_TIME__bar), urid(LV2_ATOM__Long), static_cast<int64_t>(std::floor(beats / 4.0)));
        in.add<int32_t>(urid(LV2_TIME__beatUnit), urid(LV2_ATOM__Int), 4);
        in.add<float>(urid(LV2_TIME__beatsPerBar), urid(LV2_ATOM__Float), 4.0f);
        in.add<float>(urid(LV2_TIME__beatsPerMinute), urid(LV2_ATOM__Float), static_cast<float>(t.bpm));
        in.end_object();
    }

    Urids _urids;
    LV2_URID_Map _map {};
    int32_t _max_block = 0, _min_block = 1;
    LV2_Options_Option _options[3] {};
    LV2_Feature _f_map {}, _f_options {}, _f_bounded {};
    const LV2_Feature* _features[4] {};
    void* _library = nullptr;
    const LV2_Descriptor* _descriptor = nullptr;
    LV2_Handle _instance = nullptr;
    std::vector<float> _in[2], _out[2];
    static constexpr uint32_t kControlPort = 4;
    static constexpr uint32_t kTimePort = 9;
    std::optional<std::vector<uint8_t>> _raw;
    bool _raw_on_time_port = false;
    std::vector<uint64_t> _atom_in, _atom_time, _atom_out;
    bool _time_port_only = false;
    double _other_bpm = 0.0;
    float _latency = 0.0f, _free_wheeling = 0.0f, _enabled = 1.0f;
    std::vector<std::pair<const char*, float>> _sets;
    PendingPosition _position;
    std::map<std::string, float> _heard;
    std::vector<std::pair<LV2_URID, std::string>> _restore_items;
    LV2_URID _restore_string_type = 0;
};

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
        RawLv2Host host;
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
        RawLv2Host host;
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
        RawLv2Host host;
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

        RawLv2Host second;
        ASSERT_TRUE(second.ready());
        second.restore_state(host.save_state());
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
// restore, and the host aborted. Each damaged string leaves the state as it was; a sound one still
// restores.
TEST(HostLv2State, ADamagedStateStringLeavesTheStateAsItWas)
{
    RawLv2Host other;
    ASSERT_TRUE(other.ready());
    other.set("Level_20Amplitude", 25.0f);
    RawLv2Host::Transport t { 0, false, 120.0 };
    other.play(t, 2.0 * kBlock / kRate);
    const auto sound = other.save_state();
    ASSERT_EQ(sound.size(), 1u);
    ASSERT_EQ(level_amplitude_in(sound), 25000);
    const std::string text = sound[0].second.c_str();
    const std::string payload = text.substr(text.find('.'));

    RawLv2Host host;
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
            host.restore_state({ { sound[0].first, prefix + rest } });
            EXPECT_EQ(host.save_state(), before);
        }
    // Cut short, and one character too many.
    for (const std::string& bad : { text.substr(0, text.size() - 1), text + "A" })
    {
        host.restore_state({ { sound[0].first, bad } });
        EXPECT_EQ(host.save_state(), before);
    }
    host.restore_state(sound);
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
            RawLv2Host host;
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
        RawLv2Host host;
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
    RawLv2Host host;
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
        RawLv2Host host;
        ASSERT_TRUE(host.ready());
        RawLv2Host::Transport t { start, true, 120.0 };
        host.send_position(t);
        const auto out = host.play(t, 0.1);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
        EXPECT_EQ(t.frame, last);
    }
}
