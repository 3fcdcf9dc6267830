// Memory for the morph pairs of generators whose curves the editor changes while audio runs.
//
// A curve the editor sends may be longer than any its generator held, and rebuilding the generator's
// morph pairs then needs more segments, longer segment lists and longer scratch lists. The engine
// thread installs the supply for its callback (MorphSupply::Scope); the morph code takes what it lacks
// from it there instead of the heap, and hands what it no longer needs (segments of a pair that got
// shorter, the lists that were outgrown) to the supply's bins. The thread that sends the editor's posts
// sizes the supply for each curve before the engine can see the post (prepare_for_curve), and empties
// the bins (empty_bins). Anything the supply cannot give is taken from the heap as before.
#pragma once

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "pointer_queue.h"
#include "thread_installed.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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
    // Frees what the engine handed back.
    void empty_bins() noexcept;

    // Most segments and lists held ready at once.
    static constexpr size_t kSegmentRoom = size_t(1) << 17;
    static constexpr size_t kListRoom = 64;

private:
    using SegmentList = KALP_SHAPE_Store::SegmentList;
    using Scratch = SG::TraceScratch;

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

} // namespace tessmar
