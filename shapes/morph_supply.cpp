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

// Room reserved and written once, so that the callback that first fills it takes no page fault.
template <class T>
void reserve_written(std::vector<T>& v, size_t count)
{
    v.resize(count);
    v.clear();
}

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
    if (segments > _list_length)
    {
        // A new length class: the lists already queued stay, too short for this curve.
        _list_length = std::max({ segments, 2 * _list_length, kSmallestList });
        _list_class_start = _lists.pushed();
        _scratch_class_start = _scratches.pushed();
    }
    const auto ready = [](const auto& queue, uint64_t class_start)
    { return queue.pushed() - std::max(queue.taken(), class_start); };

    const size_t wanted = std::min(kRebuilds * kCurvesGrown * segments, _segments.capacity() - 1);
    for (size_t have = ready(_segments, 0); have < wanted; ++have)
        if (!_segments.push(new KALP_SHAPE_SEGMENT_Store()))
            break;
    for (size_t have = ready(_lists, _list_class_start); have < kRebuilds * kListsGrown; ++have)
    {
        auto list = std::make_unique<SegmentList>();
        reserve_written(*list, _list_length);
        if (!_lists.push(list.get()))
            break;
        list.release();
    }
    for (size_t have = ready(_scratches, _scratch_class_start); have < kRebuilds; ++have)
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

} // namespace tessmar
