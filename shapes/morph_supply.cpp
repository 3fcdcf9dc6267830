#include "morph_supply.h"

#include "written_room.h"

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

} // namespace

MorphSupply::MorphSupply() = default;

void MorphSupply::make_room()
{
    if (_queues != nullptr)
        return;
    _queues = std::make_unique<Queues>();
    _ready.store(_queues.get(), std::memory_order_release);
}

KALP_SHAPE_SEGMENT_Store* MorphSupply::take_segment() noexcept
{
    Queues* q = ready_queues();
    return q != nullptr ? q->segments.pop() : nullptr;
}

bool MorphSupply::grow(SegmentList& list, size_t count) noexcept
{
    if (list.capacity() >= count)
        return true;
    Queues* q = ready_queues();
    if (q == nullptr)
        return false;
    while (SegmentList* room = q->lists.pop())
    {
        if (room->capacity() < count)
        {
            // Made for shorter curves than this one.
            q->list_bin.push_or_dispose(room);
            continue;
        }
        room->assign(list.begin(), list.end());
        list.swap(*room);
        room->clear();
        q->list_bin.push_or_dispose(room);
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
    Queues* q = ready_queues();
    if (q == nullptr)
        return false;
    while (Scratch* room = q->scratches.pop())
    {
        if (!holds(*room))
        {
            q->scratch_bin.push_or_dispose(room);
            continue;
        }
        // A trace fills its scratch afresh: nothing in it is kept.
        std::swap(scratch, *room);
        q->scratch_bin.push_or_dispose(room);
        return true;
    }
    return false;
}

void MorphSupply::retire(KALP_SHAPE_SEGMENT_Store* segment) noexcept
{
    if (segment == nullptr)
        return;
    if (Queues* q = ready_queues())
        q->segment_bin.push_or_dispose(segment);
    else
        delete segment;
}

KALP_SHAPE_Store* MorphSupply::take_store(size_t segments) noexcept
{
    Queues* q = ready_queues();
    if (q == nullptr)
        return nullptr;
    while (KALP_SHAPE_Store* store = q->stores.pop())
    {
        if (store->segments->capacity() >= segments)
            return store;
        // Made for shorter shapes than this one.
        q->store_bin.push_or_dispose(store);
    }
    return nullptr;
}

KALP_SHAPE_Store* MorphSupply::copy_of(const KALP_SHAPE_Store& source) noexcept
{
    size_t n = 0;
    if (source.segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* seg : *source.segments)
            n += seg != nullptr ? 1 : 0;
    Queues* q = ready_queues();
    if (q == nullptr || q->copy_segments.pushed() - q->copy_segments.taken() < n)
        return nullptr;
    KALP_SHAPE_Store* out = take_store(n);
    if (out == nullptr)
        return nullptr;
    if (out->tuples.capacity() < source.tuples.size())
    {
        q->store_bin.push_or_dispose(out);
        return nullptr;
    }
    if (source.segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* seg : *source.segments)
            if (seg != nullptr)
            {
                KALP_SHAPE_SEGMENT_Store* copy = q->copy_segments.pop();
                *copy = *seg;
                out->segments->push_back(copy);
            }
    out->LI = source.LI;
    out->ST = source.ST;
    out->SP = source.SP;
    std::copy(std::begin(source.extra_values), std::end(source.extra_values), std::begin(out->extra_values));
    out->tuples.assign(source.tuples.begin(), source.tuples.end());
    return out;
}

SG::ShapeList* MorphSupply::take_shape_list(size_t count) noexcept
{
    Queues* q = ready_queues();
    if (q == nullptr)
        return nullptr;
    while (SG::ShapeList* list = q->shape_lists.pop())
    {
        if (list->capacity() >= count)
            return list;
        q->shape_list_bin.push_or_dispose(list);
    }
    return nullptr;
}

void MorphSupply::retire(KALP_SHAPE_Store* store) noexcept
{
    if (store == nullptr)
        return;
    if (Queues* q = ready_queues())
        q->store_bin.push_or_dispose(store);
    else
        delete store;
}

void MorphSupply::retire(SG::ShapeList* list) noexcept
{
    if (list == nullptr)
        return;
    if (Queues* q = ready_queues())
        q->shape_list_bin.push_or_dispose(list);
    else
        DeleteShapes {}(list);
}

void MorphSupply::DeleteShapes::operator()(SG::ShapeList* list) const noexcept
{
    for (KALP_SHAPE_Store* s : *list)
        delete s;
    delete list;
}

void MorphSupply::note_generator(const SG& sg) noexcept
{
    size_t shapes = 0, longest = 0, total = 0;
    if (sg.SG_LFO_SHAPE != nullptr)
        for (const KALP_SHAPE_Store* s : *sg.SG_LFO_SHAPE)
            if (s != nullptr)
            {
                const auto n = static_cast<size_t>(s->size());
                ++shapes;
                longest = std::max(longest, n);
                total += n;
            }
    const auto raise = [](std::atomic<size_t>& noted, size_t value)
    {
        size_t had = noted.load(std::memory_order_relaxed);
        while (had < value && !noted.compare_exchange_weak(had, value, std::memory_order_relaxed))
        {
        }
    };
    raise(_noted_shapes, shapes);
    raise(_noted_longest, longest);
    raise(_noted_total, total);
}

namespace
{

// Entries pushed since the class began that are not taken yet.
template <class Queue>
size_t ready(const Queue& queue, uint64_t class_start)
{
    return queue.pushed() - std::max(queue.taken(), class_start);
}

} // namespace

void MorphSupply::prepare_for_shape_command()
{
    make_room();
    Queues& q = *_queues;
    const auto most_shapes = static_cast<size_t>(SG::max_command_shapes);
    const size_t shapes = std::max(_noted_shapes.load(std::memory_order_relaxed), most_shapes);
    const size_t longest = std::max(_noted_longest.load(std::memory_order_relaxed), kDrawnSegments);
    const size_t total = std::max(_noted_total.load(std::memory_order_relaxed), most_shapes * kDrawnSegments);

    // Every pair may be rebuilt longer, up to two curves of the longest shape each.
    stock(longest, kRebuilds * 2 * shapes * longest, kRebuilds * (2 * shapes + kListsGrown), kRebuilds);

    if (longest > _store_length)
    {
        _store_length = std::max(longest, 2 * _store_length);
        _store_class_start = q.stores.pushed();
    }
    // Copies of every shape and one more, and the two stores of each new pair.
    const size_t stores = std::min(kRebuilds * (3 * shapes + 1), q.stores.capacity() - 1);
    for (size_t have = ready(q.stores, _store_class_start); have < stores; ++have)
    {
        auto store = std::make_unique<KALP_SHAPE_Store>();
        reserve_written(*store->segments, _store_length);
        reserve_written(store->tuples, kStoreTuples);
        if (!q.stores.push(store.get()))
            break;
        store.release();
    }
    const size_t copied = std::min(kRebuilds * (total + longest), q.copy_segments.capacity() - 1);
    for (size_t have = ready(q.copy_segments, 0); have < copied; ++have)
    {
        auto segment = std::make_unique<KALP_SHAPE_SEGMENT_Store>();
        if (!q.copy_segments.push(segment.get()))
            break;
        segment.release();
    }

    if (shapes > _shape_list_length)
    {
        _shape_list_length = std::max(shapes, 2 * _shape_list_length);
        _shape_list_class_start = q.shape_lists.pushed();
    }
    for (size_t have = ready(q.shape_lists, _shape_list_class_start); have < kRebuilds; ++have)
    {
        auto list = std::make_unique<SG::ShapeList>();
        reserve_written(*list, _shape_list_length);
        if (!q.shape_lists.push(list.get()))
            break;
        list.release();
    }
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
    make_room();
    Queues& q = *_queues;
    if (length > _list_length)
    {
        // A new length class: the lists already queued stay, too short for this curve.
        _list_length = std::max({ length, 2 * _list_length, kSmallestList });
        _list_class_start = q.lists.pushed();
        _scratch_class_start = q.scratches.pushed();
    }
    const size_t wanted = std::min(segments, q.segments.capacity() - 1);
    for (size_t have = ready(q.segments, 0); have < wanted; ++have)
    {
        auto segment = std::make_unique<KALP_SHAPE_SEGMENT_Store>();
        if (!q.segments.push(segment.get()))
            break;
        segment.release();
    }
    for (size_t have = ready(q.lists, _list_class_start); have < std::min(lists, q.lists.capacity() - 1); ++have)
    {
        auto list = std::make_unique<SegmentList>();
        reserve_written(*list, _list_length);
        if (!q.lists.push(list.get()))
            break;
        list.release();
    }
    for (size_t have = ready(q.scratches, _scratch_class_start); have < scratches; ++have)
    {
        auto scratch = std::make_unique<Scratch>();
        reserve_written(scratch->segments, _list_length + 1);
        reserve_written(scratch->fewer_points, _list_length + 1);
        reserve_written(scratch->more_points, _list_length + 1);
        reserve_written(scratch->map, _list_length + 1);
        if (!q.scratches.push(scratch.get()))
            break;
        scratch.release();
    }
}

void MorphSupply::empty_bins() noexcept
{
    Queues* q = _queues.get();
    if (q == nullptr)
        return;
    q->segment_bin.dispose_all();
    q->list_bin.dispose_all();
    q->scratch_bin.dispose_all();
    q->store_bin.dispose_all();
    q->shape_list_bin.dispose_all();
}

KALP_SHAPE_Store* supplied_copy(KALP_SHAPE_Store* source)
{
    if (source != nullptr)
        if (MorphSupply* supply = MorphSupply::current())
            if (KALP_SHAPE_Store* copy = supply->copy_of(*source))
                return copy;
    return new KALP_SHAPE_Store(source);
}

KALP_SHAPE_Store* supplied_store()
{
    if (MorphSupply* supply = MorphSupply::current())
        if (KALP_SHAPE_Store* store = supply->take_store(0))
            return store;
    return new KALP_SHAPE_Store();
}

void make_like_copy(KALP_SHAPE_Store& store) noexcept
{
    if (store.segments != nullptr)
        std::erase(*store.segments, nullptr);
    store.last_segment_index = 0;
}

SG::ShapeList* supplied_shape_list(size_t count)
{
    count = std::max(count, static_cast<size_t>(SG::max_command_shapes));
    if (MorphSupply* supply = MorphSupply::current())
        if (SG::ShapeList* list = supply->take_shape_list(count))
            return list;
    SG::ShapeList* list = SG::new_shape_list();
    list->reserve(count);
    return list;
}

void drop_store(KALP_SHAPE_Store* store) noexcept
{
    if (MorphSupply* supply = MorphSupply::current())
        supply->retire(store);
    else
        delete store;
}

void drop_shape_list(SG::ShapeList* list) noexcept
{
    if (list == nullptr)
        return;
    if (MorphSupply* supply = MorphSupply::current())
        supply->retire(list);
    else
        MorphSupply::DeleteShapes {}(list);
}

void drop_shapes(SG::ShapeList& list) noexcept
{
    for (KALP_SHAPE_Store*& s : list)
    {
        drop_store(s);
        s = nullptr;
    }
    list.clear();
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
