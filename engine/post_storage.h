// Room for the posts the engine makes in the audio callback, made before audio runs: the records,
// their texts and the payloads an editor takes (curve copies, knob displays, status values, knob
// states, MIDI maps, element lists, the generator copies the shape editor opens on).
//
// The callback installs its processor's storage for the thread while it runs the engine
// (PostStorage::Scope); the post maker and the payload makers below take from it there, and from the
// heap on every other thread. What the storage lends comes back to it from any thread, never to the
// heap: the reader of the engine-to-editor ring copies what a lent post carries into heap objects
// (to_heap) and gives the lent ones back, so no receiver ever adopts storage of the engine's; a record
// that carries nothing travels on and goes back when it is deleted.
//
// Posts the engine thread is done with but did not make from storage (the editor's commands, with
// whatever they carried or the engine handed back in them) go to a bin that only the message thread
// empties: the audio thread neither allocates nor frees.
//
// Running out is not an error: a post that finds no room is not made, as one that finds its ring full
// is dropped, and a display that finds no room for its curve sends it with the next feed.
#pragma once

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "command_post.h"
#include "slot/VISUALIZER_Structure.h"
#include "pointer_queue.h"
#include "thread_installed.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tessmar
{

namespace storage_detail
{

// Objects of one kind, lent by the one thread that runs the engine and given back by any thread. The
// lender keeps a private list and takes every returned object at once when it runs dry, so no object
// it holds can change hands under it. Chunks are added off the audio thread while it may be lending.
template <class T>
class Stash
{
public:
    Stash() = default;
    ~Stash() = default;
    Stash(const Stash&) = delete;
    Stash& operator=(const Stash&) = delete;

    // Adds `count` objects, each prepared by `prepare(T&)` (not on the audio thread).
    template <class Prepare>
    void grow(size_t count, Prepare prepare)
    {
        const size_t k = _chunk_count.load(std::memory_order_relaxed);
        if (count == 0 || k == kChunks)
            return;
        Chunk& c = _chunks[k];
        c.nodes = std::make_unique<Node[]>(count);
        c.count = count;
        for (size_t i = 0; i < count; ++i)
            prepare(c.nodes[i].object);
        _chunk_count.store(k + 1, std::memory_order_release);
        _made.fetch_add(count, std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
            give(&c.nodes[i].object);
    }
    size_t size() const noexcept { return _made.load(std::memory_order_relaxed); }

    T* take() noexcept
    {
        if (_private == nullptr)
            _private = _returned.exchange(nullptr, std::memory_order_acquire);
        Node* n = _private;
        if (n == nullptr)
            return nullptr;
        _private = n->next;
        n->next = nullptr;
        return &n->object;
    }

    void give(T* object) noexcept
    {
        Node* n = node_of(object);
        Node* head = _returned.load(std::memory_order_relaxed);
        do
            n->next = head;
        while (!_returned.compare_exchange_weak(head, n, std::memory_order_release, std::memory_order_relaxed));
    }

    // Gives back the object whose room holds `p`; false when none does.
    bool give_if_lent(const void* p) noexcept
    {
        T* object = find(p);
        if (object != nullptr)
            give(object);
        return object != nullptr;
    }

    // The object whose room holds `p` (any address inside it), or null.
    T* find(const void* p) const noexcept
    {
        Node* n = node_of(p);
        return n != nullptr ? &n->object : nullptr;
    }

private:
    struct Node
    {
        T object {};
        Node* next = nullptr;
    };
    struct Chunk
    {
        std::unique_ptr<Node[]> nodes;
        size_t count = 0;
    };
    static constexpr size_t kChunks = 16;

    Node* node_of(const void* p) const noexcept
    {
        const auto* at = static_cast<const char*>(p);
        const size_t k = _chunk_count.load(std::memory_order_acquire);
        for (size_t i = 0; i < k; ++i)
        {
            const Chunk& c = _chunks[i];
            const auto* begin = reinterpret_cast<const char*>(c.nodes.get());
            if (at >= begin && at < begin + c.count * sizeof(Node))
                return &c.nodes[static_cast<size_t>(at - begin) / sizeof(Node)];
        }
        return nullptr;
    }

    std::array<Chunk, kChunks> _chunks {};
    std::atomic<size_t> _chunk_count { 0 };
    std::atomic<size_t> _made { 0 };
    Node* _private = nullptr;
    std::atomic<Node*> _returned { nullptr };
};

} // namespace storage_detail

class PostStorage : public ThreadInstalled<PostStorage>
{
public:
    // Room for the replies a callback makes without an editor (file commands, preference answers).
    PostStorage();
    ~PostStorage();
    PostStorage(const PostStorage&) = delete;
    PostStorage& operator=(const PostStorage&) = delete;

    // Grows the room to what an open editor's traffic needs (not on the audio thread). `host_params`:
    // the number of host parameters, the most bindings a MIDI map holds.
    void reserve_for_editor(size_t host_params);
    // The room for the shape editor's copies of the generator it opens on, written, so that the
    // callback takes no page fault filling one (on the thread that sends the opening post, before the
    // engine can see it).
    void reserve_for_shape_editor();
    // Room for the shape editor's copies of a generator as large as `source`, where a document gave it
    // more than the editor's room holds: made now when the shape editor's room is there, else with it
    // (not on the audio thread, with `source` held still).
    void reserve_generator_copies(const SG& source);
    // The same for a generator of `shapes` shapes and `segments` segments in all, such as a shape
    // command may leave (optimise and simplify lay every shape anew), and for one that a command adds
    // a curve of `segments` segments to. [the thread that sends the command, before the engine sees it]
    void reserve_generator_room(size_t shapes, size_t segments);
    void reserve_for_longer_curve(size_t segments);

    // current(): the storage the calling thread makes its posts from, or null (the heap); Scope
    // installs one for the calling thread for its life.

    // ---- lending, on the thread that installed the storage ----
    POST_RECORD* take_record() noexcept;
    // A zeroed text of at least `size` bytes, or null.
    char* take_text(size_t size) noexcept;
    // A curve copy of `source` (segments, LI, ST, SP, tuples), or null when no room holds it.
    KALP_SHAPE_Store* take_curve_copy(const KALP_SHAPE_Store* source) noexcept;
    KNOB_DISPLAY_RECORD* take_knob_display() noexcept;
    float* take_status_value() noexcept;
    VISUALIZER_STATE_RECORD* take_visualiser_state() noexcept;
    SG_EDITOR_SGC_FOR_GUI_UPDATE* take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& source) noexcept;
    // An empty map with room for every binding, or null.
    std::vector<MIDIMAP_Structure*>* take_midi_map() noexcept;
    // Appends one binding to a map taken from here; false when it has no room left.
    bool add_midi_mapping(std::vector<MIDIMAP_Structure*>* map, const MIDIMAP_Structure& mapping) noexcept;
    // An element for an element list, reset to a new element's values, or null.
    FFX_Element* take_element() noexcept;
    // An empty element list with room for `count` elements, or null.
    std::vector<FFX_Element*>* take_element_list(size_t count) noexcept;
    bool lends_element_list(const void* list) const noexcept { return _element_lists.find(list) != nullptr; }
    // What a copy of `source` takes (its data block, shapes, morphed curve and cache key), written
    // flat into room of the storage's: the generator the post carries holds only the data block, and
    // the reader of the ring makes the copy from the rest. Null when no room holds it.
    SG* take_generator_copy(const SG* source) noexcept;

    // Gives back the record and whatever of the post is lent; the rest (a heap payload a sender
    // attached) is freed as the post's code says.
    void give_back(POST_RECORD* post) noexcept;
    // The same for the contents of a record that is not the storage's (a post that found no record).
    void give_back_contents(POST_RECORD& post) noexcept;
    // Gives back or frees one text (a coalesced post's old text).
    void give_back_text(char* text) noexcept;
    bool lends_text(const char* text) const noexcept;

    // ---- the message thread ----
    // A heap post with heap copies of everything the lent post carries; the lent one is given back.
    // A heap post, and a lent one that carries nothing, are returned as they are.
    static POST_RECORD* to_heap(POST_RECORD* post);

    // An element list of the caller's: a lent one becomes a heap list of heap elements (given back),
    // any other is returned as it is. And one that is not sent after all, given back or freed.
    std::vector<FFX_Element*>* own_element_list(std::vector<FFX_Element*>* list);
    void drop_element_list(std::vector<FFX_Element*>* list) noexcept;

    // The engine thread is done with a post it did not make from storage: it goes to the bin (or is
    // freed at once when the bin is full, or when called on a thread without storage).
    static void dispose(POST_RECORD* post) noexcept;
    // Frees what the bin holds (message thread, or any thread while no engine thread runs).
    void empty_bin() noexcept;

private:
    void put_in_bin(POST_RECORD* post) noexcept;

    struct Text512
    {
        char bytes[512];
    };
    struct Text4096
    {
        char bytes[4096];
    };
    // A curve store whose segments live in its own room; the list never holds more than the room.
    struct Curve
    {
        KALP_SHAPE_Store store;
        std::vector<KALP_SHAPE_SEGMENT_Store> room;
        ~Curve();
    };
    struct MidiMap
    {
        std::vector<MIDIMAP_Structure*> list;
        std::vector<MIDIMAP_Structure> room;
    };
    struct ElementList
    {
        std::vector<FFX_Element*> list;
    };
    struct GeneratorRoom;
    // A generator's copy, flat: a curve is its run of segments and tuples in the shared room.
    struct GeneratorCopy
    {
        struct Curve
        {
            uint32_t first = 0, count = 0, tuple_first = 0, tuple_count = 0;
            bool LI = false;
            float ST = 0.0f, SP = 1.0f;
            float extra_values[7] = {};
        };
        SG shell; // what the post carries: its data block is `data`, it has nothing else
        SG_Data data {};
        std::vector<Curve> shapes;
        Curve morphed;
        bool has_morphed = false;
        float last_morph_position = -1.0f;
        int32_t last_shape_count = -1;
        uint8_t morph_dirty = 0, deleted = 0;
        std::vector<KALP_SHAPE_SEGMENT_Store> segments;
        std::vector<KALP_SHAPE_Store::Tuple> tuples;
        ~GeneratorCopy();
        // Room for `room`, written once.
        void write_room(const GeneratorRoom& room);
        // Appends `source` to the room, which was measured to hold it (need_of).
        void add(const KALP_SHAPE_Store* source, Curve& curve) noexcept;
        void fill(KALP_SHAPE_Store& out, const Curve& curve) const;
        // On the message thread: the copy SG's copy constructor makes of the generator.
        SG* to_heap() const;
    };

    storage_detail::Stash<POST_RECORD> _records;
    storage_detail::Stash<Text512> _short_texts;
    storage_detail::Stash<Text4096> _long_texts;
    storage_detail::Stash<Curve> _curves;
    storage_detail::Stash<Curve> _long_curves;
    storage_detail::Stash<KNOB_DISPLAY_RECORD> _knob_displays;
    storage_detail::Stash<float> _status_values;
    storage_detail::Stash<VISUALIZER_STATE_RECORD> _visualiser_states;
    storage_detail::Stash<SG_EDITOR_SGC_FOR_GUI_UPDATE> _knob_states;
    storage_detail::Stash<MidiMap> _midi_maps;
    storage_detail::Stash<FFX_Element> _elements;
    storage_detail::Stash<ElementList> _element_lists;
    storage_detail::Stash<GeneratorCopy> _generators;
    storage_detail::Stash<GeneratorCopy> _large_generators;
    size_t _map_room = 0;
    bool _editor_room = false;
    bool _shape_editor_room = false;
    // The generator copies' rooms as last made, and as the largest generator seen wants them; only
    // the threads that make room use them, one at a time.
    struct GeneratorRoom
    {
        size_t shapes = 0, segments = 0, tuples = 0;
        bool holds(const GeneratorRoom& o) const noexcept
        {
            return shapes >= o.shapes && segments >= o.segments && tuples >= o.tuples;
        }
    };
    GeneratorRoom _generator_room, _generator_wanted;
    std::mutex _growing;
    void grow_generators(const GeneratorRoom& room);
    // Twice the need where the room falls short, or the need alone.
    void want_generator_room(const GeneratorRoom& need, bool twice);
    static GeneratorRoom larger_room(const GeneratorRoom& room, const GeneratorRoom& wanted) noexcept;

    static constexpr size_t kBinSlots = 8192;
    struct DeletePost
    {
        void operator()(POST_RECORD* post) const noexcept { POST_RECORD_delete(post); }
    };
    PointerQueue<POST_RECORD, DeletePost> _bin { kBinSlots };
};

// Payloads for a post about to be sent, from the thread's storage where one is installed and from the
// heap elsewhere. Null only when the storage has no room: the caller sends its post without it, or
// later.
KALP_SHAPE_Store* post_curve_copy(const KALP_SHAPE_Store* source);
KNOB_DISPLAY_RECORD* post_knob_display(const KNOB_DISPLAY_RECORD& record);
float* post_status_value(float value);
VISUALIZER_STATE_RECORD* post_visualiser_state(const VISUALIZER_STATE_RECORD& record);
SG_EDITOR_SGC_FOR_GUI_UPDATE* post_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state);
// An empty MIDI map to fill with add_post_mapping.
std::vector<MIDIMAP_Structure*>* post_midi_map();
void add_post_mapping(std::vector<MIDIMAP_Structure*>* map, const MIDIMAP_Structure& mapping);
// An element list with room for `count` elements, and an element for it: lent only into a lent list
// (an element that finds no room comes from the heap, as a list does that finds none).
std::vector<FFX_Element*>* post_element_list(size_t count);
FFX_Element* post_element(const std::vector<FFX_Element*>& list);
// A copy of a generator for the shape editor, from the thread's storage, or from the heap when the
// storage has no room for it.
SG* post_generator_copy(SG* source);
// A curve copy that was made for a post and is not sent after all.
void drop_post_curve(KALP_SHAPE_Store* copy) noexcept;

} // namespace tessmar
