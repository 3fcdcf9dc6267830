#include "morph_supply.h"

#include <algorithm>
#include <vector>

namespace tessmar
{

namespace
{

// What one rebuild of a generator's morph pairs may add for one longer curve: the two pairs the curve
// belongs to (each a start and an end) and the morphed curve take a segment list and up to one
// segment each per segment of the curve, the morphed curve's spare list one more list.
constexpr size_t kCurvesGrown = 5;
constexpr size_t kListsGrown = 6;
// Twice that: a second rebuild may come before the sender looks again.
constexpr size_t kRebuilds = 2;
constexpr size_t kSmallestList = 64;

template <class T>
void delete_all(PointerQueue<T>& bin) noexcept
{
    while (T* p = bin.pop())
        delete p;
}

// Into a bin; freed at once when the bin is full, which the sender never lets happen in practice.
template <class T>
void put_in(PointerQueue<T>& bin, T* p) noexcept
{
    if (!bin.push(p))
        delete p;
}

} // namespace

MorphSupply::MorphSupply() = default;

MorphSupply::~MorphSupply()
{
    empty_bins();
}

KALP_SHAPE_SEGMENT_Store* MorphSupply::take_segment() noexcept
{
    return _segments.pop();
}

bool MorphSupply::grow(SegmentList& list, size_t count) noexcept
{
    if (list.capacity() >= count)
        return true;
    while (SegmentList* room = _lists.pop())
    {
        if (room->capacity() < count)
        {
            // Made for shorter curves than this one.
            put_in(_list_bin, room);
            continue;
        }
        room->assign(list.begin(), list.end());
        list.swap(*room);
        room->clear();
        put_in(_list_bin, room);
        return true;
    }
    return false;
}

bool MorphSupply::grow(Scratch& scratch, size_t count) noexcept
{
    const auto holds = [count](const Scratch& s)
    {
        return s.segments.capacity() >= count && s.fewer_points.capacity() >= count &&
               s.more_points.capacity() >= count && s.map.capacity() >= count;
    };
    if (holds(scratch))
        return true;
    while (Scratch* room = _scratches.pop())
    {
        if (!holds(*room))
        {
            put_in(_scratch_bin, room);
            continue;
        }
        // A trace fills its scratch afresh: nothing in it is kept.
        std::swap(scratch, *room);
        put_in(_scratch_bin, room);
        return true;
    }
    return false;
}

void MorphSupply::retire(KALP_SHAPE_SEGMENT_Store* segment) noexcept
{
    if (segment != nullptr)
        put_in(_segment_bin, segment);
}

void MorphSupply::prepare_for_curve(size_t segments)
{
    stock(segments, kRebuilds * kCurvesGrown * segments, kRebuilds * kListsGrown, kRebuilds);
}

void MorphSupply::prepare_for_shapes(size_t shapes, size_t segments)
{
    if (shapes == 0)
        return;
    // Every shape, both curves of every pair (one pair fewer than shapes) and the morphed curve take up
    // to one segment each per segment of the longest shape, and a list each; the morphed curve's spare
    // list one more list. A pair's trace takes a scratch, a second rebuild another.
    stock(segments, (3 * shapes - 1) * segments, 3 * shapes, kRebuilds);
}

void MorphSupply::stock(size_t length, size_t segments, size_t lists, size_t scratches)
{
    if (length > _list_length)
    {
        // A new length class: the lists already queued stay, too short for this curve.
        _list_length = std::max({ length, 2 * _list_length, kSmallestList });
        _list_class_start = _lists.pushed();
        _scratch_class_start = _scratches.pushed();
    }
    const auto ready = [](const auto& queue, uint64_t class_start)
    { return queue.pushed() - std::max(queue.taken(), class_start); };

    const size_t wanted = std::min(segments, _segments.capacity() - 1);
    for (size_t have = ready(_segments, 0); have < wanted; ++have)
        if (!_segments.push(new KALP_SHAPE_SEGMENT_Store()))
            break;
    for (size_t have = ready(_lists, _list_class_start); have < std::min(lists, _lists.capacity() - 1); ++have)
    {
        auto list = std::make_unique<SegmentList>();
        reserve_written(*list, _list_length);
        if (!_lists.push(list.get()))
            break;
        list.release();
    }
    for (size_t have = ready(_scratches, _scratch_class_start); have < scratches; ++have)
    {
        auto scratch = std::make_unique<Scratch>();
        reserve_written(scratch->segments, _list_length + 1);
        reserve_written(scratch->fewer_points, _list_length + 1);
        reserve_written(scratch->more_points, _list_length + 1);
        reserve_written(scratch->map, _list_length + 1);
        if (!_scratches.push(scratch.get()))
            break;
        scratch.release();
    }
}

void MorphSupply::empty_bins() noexcept
{
    delete_all(_segment_bin);
    delete_all(_list_bin);
    delete_all(_scratch_bin);
}

KALP_SHAPE_SEGMENT_Store* supplied_segment(const KALP_SHAPE_SEGMENT_Store& value)
{
    if (MorphSupply* supply = MorphSupply::current())
        if (KALP_SHAPE_SEGMENT_Store* s = supply->take_segment())
        {
            *s = value;
            return s;
        }
    return new KALP_SHAPE_SEGMENT_Store(value);
}

void drop_segment(KALP_SHAPE_SEGMENT_Store* segment) noexcept
{
    if (MorphSupply* supply = MorphSupply::current())
        supply->retire(segment);
    else
        delete segment;
}

void make_room(KALP_SHAPE_Store::SegmentList& list, size_t count)
{
    if (list.capacity() >= count)
        return;
    if (MorphSupply* supply = MorphSupply::current(); supply != nullptr && supply->grow(list, count))
        return;
    list.reserve(count);
}

void make_room(SG::TraceScratch& scratch, size_t count)
{
    if (MorphSupply* supply = MorphSupply::current(); supply != nullptr && supply->grow(scratch, count))
        return;
    scratch.segments.reserve(count);
    scratch.fewer_points.reserve(count);
    scratch.more_points.reserve(count);
    scratch.map.reserve(count);
}

} // namespace tessmar
