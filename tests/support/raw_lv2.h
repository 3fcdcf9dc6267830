// The built LV2 bundle's plug-in, loaded and run through the LV2 C interface itself, as a host does:
// no JUCE hosting in between, so a test or a benchmark sees what the plug-in's own client does with
// what a host writes, and reads back what it sends. A failure of the host's own side (a state
// interface missing, a save refused, a sequence past its room) throws.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessmar_raw_lv2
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
inline uint32_t pad8(size_t n)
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
        grow(static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + pad8(ev->body.size));
    }

    // A MIDI event at `frame`.
    void add_midi(LV2_URID midi_type, int64_t frame, const std::vector<uint8_t>& bytes)
    {
        const uint32_t size = static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + pad8(bytes.size());
        if (sizeof(LV2_Atom) + sequence().atom.size + size > _capacity)
            throw std::length_error("the host's input sequence has no room for its events");
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(_bytes + sizeof(LV2_Atom) + sequence().atom.size);
        ev->time.frames = frame;
        ev->body.type = midi_type;
        ev->body.size = static_cast<uint32_t>(bytes.size());
        std::memcpy(ev + 1, bytes.data(), bytes.size());
        grow(size);
    }

private:
    LV2_Atom_Sequence& sequence() { return *reinterpret_cast<LV2_Atom_Sequence*>(_bytes); }

    void grow(uint32_t size)
    {
        sequence().atom.size += size;
        if (sizeof(LV2_Atom) + sequence().atom.size > _capacity)
            throw std::length_error("the host's input sequence ran past its room");
    }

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

inline std::vector<uint8_t> object_body(LV2_URID otype, const std::vector<Property>& properties)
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

// A MIDI message in a sequence: its frame in the run and its bytes.
struct MidiEvent
{
    int64_t frame;
    std::vector<uint8_t> bytes;
    bool operator==(const MidiEvent&) const = default;
};

using State = std::vector<std::pair<LV2_URID, std::string>>;

// The bundle's plug-in, instantiated at 48 kHz for runs of `block` frames (its largest block too).
class RawLv2Host
{
public:
    struct Transport
    {
        int64_t frame;
        bool rolling;
        double bpm;
    };

    explicit RawLv2Host(const char* bundle, int block = kBlock)
        : _block(block)
    {
        _map.handle = &_urids;
        _map.map = &Urids::map;
        _max_block = block;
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

        for (const auto& entry : std::filesystem::directory_iterator(bundle))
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
        const std::string folder = std::string(bundle) + "/";
        _instance = _descriptor->instantiate(_descriptor, kRate, folder.c_str(), _features);
        if (_instance == nullptr)
            return;
        for (auto& channel : _in)
            channel.assign(size_t(block), 0.0f);
        for (auto& channel : _out)
            channel.assign(size_t(block), 0.0f);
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
    int block() const { return _block; }

    LV2_URID urid(const char* uri) { return Urids::map(&_urids, uri); }

    // The parameter values the plug-in has sent the host (patch:Set in its output), by parameter ID:
    // the last of each, and every one in the order sent.
    const std::map<std::string, float>& heard() const { return _heard; }
    const std::vector<std::pair<std::string, float>>& heard_in_order() const { return _heard_in_order; }
    // The MIDI messages of the last run's output.
    const std::vector<MidiEvent>& midi_out() const { return _midi_out; }

    // The plug-in's state as the host saves it.
    State save_state()
    {
        State items;
        const auto* iface = state_interface();
        if (iface == nullptr)
            throw std::runtime_error("the plug-in has no state interface");
        const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                              uint32_t) -> LV2_State_Status
        {
            static_cast<State*>(handle)->emplace_back(key, std::string(static_cast<const char*>(value), size));
            return LV2_STATE_SUCCESS;
        };
        if (iface->save(_instance, store, &items, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, _features) !=
            LV2_STATE_SUCCESS)
            throw std::runtime_error("the plug-in refused to save its state");
        return items;
    }

    // Gives the plug-in a state, each item a string; what the restore returns.
    LV2_State_Status restore_state(State items)
    {
        const auto* iface = state_interface();
        if (iface == nullptr)
            throw std::runtime_error("the plug-in has no state interface");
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
        return iface->restore(_instance, retrieve, this, 0, _features);
    }

    // Host values for the next run, as patch:Set messages.
    void set(const char* parameter_id, float value) { _sets.emplace_back(parameter_id, value); }

    // MIDI messages for the next run, on the port that takes MIDI, in the order given.
    void send_midi(std::vector<MidiEvent> events) { _midi_in = std::move(events); }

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
        for (int64_t done = 0; done < total; done += _block)
        {
            if (every_run)
                _position = t;
            write_run(t);
            std::optional<GuardedBytes> raw;
            const uint32_t raw_port = _raw_on_time_port ? kTimePort : kControlPort;
            if (_raw.has_value())
            {
                raw.emplace(*_raw);
                _descriptor->connect_port(_instance, raw_port, raw->data());
            }
            run_written();
            if (raw.has_value())
            {
                _descriptor->connect_port(_instance, raw_port,
                                          raw_port == kTimePort ? _atom_time.data() : _atom_in.data());
                _raw.reset();
            }
            read_output();
            // A host's transport at the end of the 64-bit range holds there.
            if (t.rolling)
                t.frame = t.frame > std::numeric_limits<int64_t>::max() - _block ? std::numeric_limits<int64_t>::max()
                                                                                 : t.frame + _block;
            left.insert(left.end(), _out[0].begin(), _out[0].end());
        }
        return left;
    }

    // One run in three steps, for a benchmark that times the plug-in's run alone: the host writes the
    // run's input (the values, the MIDI messages and the position given for it, the song's tone),
    // runs the plug-in on it (as often as asked: the input stays as written) and reads its output.
    void write_run(const Transport& t)
    {
        // Room for the run's MIDI beside the host values and positions.
        size_t midi_bytes = 0;
        for (const auto& e : _midi_in)
            midi_bytes += sizeof(LV2_Atom_Event) + pad8(e.bytes.size());
        if (const size_t words = (midi_bytes + 65536) / sizeof(uint64_t); words > _atom_in.size())
        {
            _atom_in.assign(words, 0);
            _descriptor->connect_port(_instance, kControlPort, _atom_in.data());
        }
        if (const size_t words = (midi_bytes * 2 + 524288) / sizeof(uint64_t); words > _atom_out.size())
        {
            _atom_out.assign(words, 0);
            _descriptor->connect_port(_instance, 5, _atom_out.data());
        }
        SequenceWriter in(_atom_in);
        in.reset(urid(LV2_ATOM__Sequence));
        SequenceWriter time(_atom_time);
        time.reset(urid(LV2_ATOM__Sequence));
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
        for (const auto& e : _midi_in)
            in.add_midi(urid(LV2_MIDI__MidiEvent), e.frame, e.bytes);
        _midi_in.clear();
        // A track's playback: the song's tone while rolling, silence while the transport stands.
        for (int i = 0; i < _block; ++i)
        {
            const auto s =
                t.rolling ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * (double(t.frame) + i) / kRate))
                          : 0.0f;
            _in[0][size_t(i)] = s;
            _in[1][size_t(i)] = s;
        }
    }

    void run_written()
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(_atom_out.data());
        out->atom.type = _chunk;
        out->atom.size = static_cast<uint32_t>(_atom_out.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        _descriptor->run(_instance, static_cast<uint32_t>(_block));
    }

    // Keeps the value of every patch:Set and every MIDI message in the run's output.
    void read_output()
    {
        _midi_out.clear();
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(_atom_out.data());
        if (seq->atom.type != urid(LV2_ATOM__Sequence))
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&seq->body);
        for (uint32_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= seq->atom.size;)
        {
            const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(bytes + at);
            at += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + pad8(ev->body.size);
            if (ev->body.type == urid(LV2_MIDI__MidiEvent))
            {
                const auto* body = reinterpret_cast<const uint8_t*>(ev + 1);
                _midi_out.push_back({ ev->time.frames, std::vector<uint8_t>(body, body + ev->body.size) });
                continue;
            }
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
            {
                _heard[name.substr(n + 1)] = *value;
                _heard_in_order.emplace_back(name.substr(n + 1), *value);
            }
        }
    }

private:
    const LV2_State_Interface* state_interface() const
    {
        return _descriptor->extension_data != nullptr
                   ? static_cast<const LV2_State_Interface*>(_descriptor->extension_data(LV2_STATE__interface))
                   : nullptr;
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
    const int _block;
    int32_t _max_block = 0, _min_block = 1;
    LV2_Options_Option _options[3] {};
    LV2_Feature _f_map {}, _f_options {}, _f_bounded {};
    const LV2_Feature* _features[4] {};
    void* _library = nullptr;
    const LV2_Descriptor* _descriptor = nullptr;
    LV2_Handle _instance = nullptr;
    const LV2_URID _chunk = urid(LV2_ATOM__Chunk);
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
    std::vector<MidiEvent> _midi_in;
    PendingPosition _position;
    std::map<std::string, float> _heard;
    std::vector<std::pair<std::string, float>> _heard_in_order;
    std::vector<MidiEvent> _midi_out;
    State _restore_items;
    LV2_URID _restore_string_type = 0;
};

} // namespace tessmar_raw_lv2
