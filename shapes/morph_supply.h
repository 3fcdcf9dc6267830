// Memory for the morph pairs of generators whose curves the editor changes while audio runs.
//
// A curve the editor sends may be longer than any its generator held, and rebuilding the generator's
// morph pairs then needs more segments, longer segment lists and longer scratch lists; a command that
// lays all shapes of a generator anew (optimise, simplify) may lengthen every shape. The engine thread
// installs the supply for its callback (MorphSupply::Scope); the morph code and those commands take
// what they lack from it there instead of the heap, and hand what they no longer need (segments of a
// curve that got shorter, the lists that were outgrown) to the supply's bins. The thread that sends the
// editor's posts sizes the supply for each post before the engine can see it (prepare_for_curve,
// prepare_for_shapes), and empties the bins (empty_bins). Anything the supply cannot give is taken
// from the heap as before.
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
    ~MorphSupply();
    MorphSupply(const MorphSupply&) = delete;
    MorphSupply& operator=(const MorphSupply&) = delete;

    // ---- the engine thread ----
    // A segment made elsewhere, or null when none is left.
    KALP_SHAPE_SEGMENT_Store* take_segment() noexcept;
    // Room for `count` entries in `list`, its entries kept; the outgrown list goes to a bin. False
    // when no list of the supply holds that many.
    bool grow(KALP_SHAPE_Store::SegmentList& list, size_t count) noexcept;
    // Room for `count` entries in each of the scratch's lists, the same way.
    bool grow(SG::TraceScratch& scratch, size_t count) noexcept;
    // A segment no longer used, freed later by the bins' emptier.
    void retire(KALP_SHAPE_SEGMENT_Store* segment) noexcept;

    // ---- the thread that sends the editor's posts ----
    // Makes sure that what a curve of `segments` segments adds to a generator's morph pairs, twice
    // over, is there before the engine sees the curve (allocates).
    void prepare_for_curve(size_t segments);
    // Makes sure that what `shapes` curves of up to `segments` segments each add, laid into one
    // generator's shapes at once, to those shapes, its morph pairs and its morphed curve is there
    // before the engine sees the post that lays them, as far as the supply's room holds (allocates).
    void prepare_for_shapes(size_t shapes, size_t segments);
    // Frees what the engine handed back.
    void empty_bins() noexcept;

    // Most segments and lists held ready at once.
    static constexpr size_t kSegmentRoom = size_t(1) << 17;
    static constexpr size_t kListRoom = 64;

private:
    using SegmentList = KALP_SHAPE_Store::SegmentList;
    using Scratch = SG::TraceScratch;

    // Tops the queues up to `segments` segments and `lists` lists and `scratches` scratches that hold
    // curves of `length` segments.
    void stock(size_t length, size_t segments, size_t lists, size_t scratches);

    PointerQueue<KALP_SHAPE_SEGMENT_Store> _segments { kSegmentRoom };
    PointerQueue<SegmentList> _lists { kListRoom };
    PointerQueue<Scratch> _scratches { 8 };
    PointerQueue<KALP_SHAPE_SEGMENT_Store> _segment_bin { kSegmentRoom };
    PointerQueue<SegmentList> _list_bin { kListRoom };
    PointerQueue<Scratch> _scratch_bin { 8 };

    // [sender] The length the lists and scratches pushed from `_*_class_start` on hold.
    size_t _list_length = 0;
    uint64_t _list_class_start = 0;
    uint64_t _scratch_class_start = 0;
};

// Room for `count` entries reserved and written once, so that the callback that first fills it takes
// no page fault.
template <class T>
void reserve_written(std::vector<T>& v, size_t count)
{
    v.resize(count);
    v.clear();
}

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

} // namespace tessmar
