// Memory for the shapes and morph pairs of generators that the editor changes while audio runs.
//
// A curve the editor sends may be longer than any its generator held, and rebuilding the generator's
// morph pairs then needs more segments, longer segment lists and longer scratch lists; a command that
// lays all shapes of a generator anew (optimise, simplify) may lengthen every shape, and a command that
// changes the number of shapes needs whole stores (a copy of a shape, the undo copy of all of them,
// the stores of new pairs). The engine thread installs the supply for its callback
// (MorphSupply::Scope); the morph code and the shape commands take what they lack from it there instead
// of the heap, and hand what they no longer need (segments of a curve that got shorter, the lists that
// were outgrown, stores and lists of shapes they drop) to the supply's bins. The thread that sends the
// editor's posts sizes the supply before the engine can see the post (prepare_for_curve,
// prepare_for_shapes, prepare_for_shape_command), and empties the bins (empty_bins). The supply's
// queues are made (and written) when first asked for (make_room, an editor's opening), not with the
// supply. Anything the supply cannot give is taken from the heap as before.
#pragma once

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "pointer_queue.h"
#include "thread_installed.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessmar
{


class MorphSupply : public ThreadInstalled<MorphSupply>
{
public:
    MorphSupply();
    // Frees whatever it still holds; no engine thread may use it any more.
    ~MorphSupply() = default;
    MorphSupply(const MorphSupply&) = delete;
    MorphSupply& operator=(const MorphSupply&) = delete;

    // ---- the engine thread ----
    // A segment no longer used, freed later by the bins' emptier.
    void retire(KALP_SHAPE_SEGMENT_Store* segment) noexcept;

    // An empty store (LI false, ST 0, SP 1) whose list holds `segments` entries without growing, or
    // null.
    KALP_SHAPE_Store* take_store(size_t segments) noexcept;
    // A store with its segments, or a list of shapes with the stores in it, no longer used.
    void retire(KALP_SHAPE_Store* store) noexcept;
    void retire(SG::ShapeList* list) noexcept;

    // ---- the engine thread, or a thread holding the engine ----
    // The generator's shapes as they are: what prepare_for_shape_command makes ready grows to the
    // largest generator noted.
    void note_generator(const SG& sg) noexcept;

    // ---- the thread that sends the editor's posts ----
    // The queues the supply hands its memory through, written: the editor opens, whose posts are the
    // ones the supply serves (the prepare calls below make them too). Allocates the first time.
    void make_room();
    // Makes sure that what a curve of `segments` segments adds to a generator's morph pairs, twice
    // over, is there before the engine sees the curve (allocates).
    void prepare_for_curve(size_t segments);
    // Makes sure that what `shapes` curves of up to `segments` segments each add, laid into one
    // generator's shapes at once, to those shapes, its morph pairs and its morphed curve is there
    // before the engine sees the post that lays them, as far as the supply's room holds (allocates).
    void prepare_for_shapes(size_t shapes, size_t segments);
    // Makes sure that what a command changing the number of a generator's shapes takes in the
    // callback is there, twice over, for the largest generator noted and at least for one of the
    // most shapes a command makes, as long as the editor draws them: copies of every shape and of one
    // more (the undo copy, an added copy), the stores of new pairs and a list for the undo copy, and
    // what the rebuild of all its pairs may add (allocates).
    void prepare_for_shape_command();
    // Frees what the engine handed back.
    void empty_bins() noexcept;

    // Most segments and lists held ready at once. The lists' room holds those of a longer class beside
    // those still queued from a shorter one, which only the callback can take out.
    static constexpr size_t kSegmentRoom = size_t(1) << 17;
    static constexpr size_t kListRoom = 256;
    // Segments of the longest shape the editor draws (it doubles a shape up to 256).
    static constexpr size_t kDrawnSegments = 512;

private:
    using SegmentList = KALP_SHAPE_Store::SegmentList;
    using Scratch = SG::TraceScratch;

    // ---- the engine thread, through the free functions below ----
    friend KALP_SHAPE_SEGMENT_Store* supplied_segment(const KALP_SHAPE_SEGMENT_Store& value);
    friend void make_room(SegmentList& list, size_t count);
    friend void make_room(Scratch& scratch, size_t count);
    friend KALP_SHAPE_Store* supplied_copy(KALP_SHAPE_Store* source);
    friend SG::ShapeList* supplied_shape_list(size_t count);
    friend void drop_shape_list(SG::ShapeList* list) noexcept;

    // A segment made elsewhere, or null when none is left.
    KALP_SHAPE_SEGMENT_Store* take_segment() noexcept;
    // Room for `count` entries in `list`, its entries kept; the outgrown list goes to a bin. False
    // when no list of the supply holds that many.
    bool grow(KALP_SHAPE_Store::SegmentList& list, size_t count) noexcept;
    // Room for `count` entries in each of the scratch's lists, the same way.
    bool grow(SG::TraceScratch& scratch, size_t count) noexcept;
    // What new KALP_SHAPE_Store(source) makes, from ready memory; null (nothing taken) when the
    // supply lacks any of it.
    KALP_SHAPE_Store* copy_of(const KALP_SHAPE_Store& source) noexcept;
    // An empty list of shapes with room for `count`, or null.
    SG::ShapeList* take_shape_list(size_t count) noexcept;
    // Frees a list of shapes with the stores in it.
    struct DeleteShapes
    {
        void operator()(SG::ShapeList* list) const noexcept;
    };

    // Tops the queues up to `segments` segments and `lists` lists and `scratches` scratches that hold
    // curves of `length` segments.
    void stock(size_t length, size_t segments, size_t lists, size_t scratches);

    static constexpr size_t kStoreRoom = 1024;
    static constexpr size_t kStoreTuples = 16;
    struct Queues
    {
        PointerQueue<KALP_SHAPE_SEGMENT_Store> segments { kSegmentRoom };
        PointerQueue<SegmentList> lists { kListRoom };
        PointerQueue<Scratch> scratches { 8 };
        PointerQueue<KALP_SHAPE_SEGMENT_Store> segment_bin { kSegmentRoom };
        PointerQueue<SegmentList> list_bin { 2 * kListRoom };
        PointerQueue<Scratch> scratch_bin { 8 };
        PointerQueue<KALP_SHAPE_Store> stores { kStoreRoom };
        PointerQueue<KALP_SHAPE_SEGMENT_Store> copy_segments { kSegmentRoom };
        PointerQueue<SG::ShapeList> shape_lists { 8 };
        PointerQueue<KALP_SHAPE_Store> store_bin { kStoreRoom * 4 };
        PointerQueue<SG::ShapeList, DeleteShapes> shape_list_bin { 64 };
    };
    // [sender] Made by make_room, kept for the supply's life; the engine thread reads it through
    // _ready (null until made: it then takes from and drops to the heap).
    std::unique_ptr<Queues> _queues;
    std::atomic<Queues*> _ready { nullptr };
    Queues* ready_queues() const noexcept { return _ready.load(std::memory_order_acquire); }

    // [sender] The length the lists and scratches pushed from `_*_class_start` on hold.
    size_t _list_length = 0;
    uint64_t _list_class_start = 0;
    uint64_t _scratch_class_start = 0;
    // [sender] The same for the stores and the lists of shapes.
    size_t _store_length = 0;
    uint64_t _store_class_start = 0;
    size_t _shape_list_length = 0;
    uint64_t _shape_list_class_start = 0;
    // The largest generator noted: its shape count, longest shape and segments in all.
    std::atomic<size_t> _noted_shapes { 0 }, _noted_longest { 0 }, _noted_total { 0 };
};

// What the morph code and the shape commands take and drop for a curve's segments: from and to the
// supply installed for the calling thread, and the heap where none is or it has run out.
KALP_SHAPE_SEGMENT_Store* supplied_segment(const KALP_SHAPE_SEGMENT_Store& value);
void drop_segment(KALP_SHAPE_SEGMENT_Store* segment) noexcept;
// Room for `count` entries, the entries kept.
void make_room(KALP_SHAPE_Store::SegmentList& list, size_t count);
void make_room(SG::TraceScratch& scratch, size_t count);

// Writes `count` segments of a store (which has a list) one by one over those it holds; done() drops
// the rest.
class SegmentWriter
{
public:
    SegmentWriter(KALP_SHAPE_Store* out, size_t count)
        : _list(*out->segments)
    {
        make_room(_list, count);
    }
    void put(const KALP_SHAPE_SEGMENT_Store& s)
    {
        if (_used == _list.size())
            _list.push_back(supplied_segment(s));
        else if (KALP_SHAPE_SEGMENT_Store*& mine = _list[_used]; mine != nullptr)
            *mine = s;
        else
            mine = supplied_segment(s);
        ++_used;
    }
    void done()
    {
        for (size_t i = _used; i < _list.size(); ++i)
            drop_segment(_list[i]);
        _list.resize(_used);
    }

private:
    KALP_SHAPE_Store::SegmentList& _list;
    size_t _used = 0;
};
// In the callback from the installed supply where it has room, from the heap elsewhere (or when it
// has none): a copy of a shape, an empty store, a list of shapes with room for `count`.
KALP_SHAPE_Store* supplied_copy(KALP_SHAPE_Store* source);
KALP_SHAPE_Store* supplied_store();
SG::ShapeList* supplied_shape_list(size_t count);
// A store, or a list of shapes with its stores, that an engine command drops: to the installed
// supply's bins, freed at once where none is installed.
void drop_store(KALP_SHAPE_Store* store) noexcept;
void drop_shape_list(SG::ShapeList* list) noexcept;
// Every store of the list dropped; the list stays, empty.
void drop_shapes(SG::ShapeList& list) noexcept;
// The store made, in place, what a copy of it would be (null segments dropped, the search hint
// reset): a command may adopt it where it used to copy it.
void make_like_copy(KALP_SHAPE_Store& store) noexcept;

} // namespace tessmar
