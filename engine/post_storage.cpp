#include "post_storage.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "drawn_curves.h"
#include "morph_supply.h"
#include "post_codes.h"
#include "written_room.h"

#include <algorithm>
#include <cstring>

namespace tessmar
{

namespace
{

// The room a processor keeps without an editor: the few replies of file commands and preferences.
constexpr size_t kIdleRecords = 256;
constexpr size_t kIdleTexts = 64;
// With an editor: a full engine-to-editor ring and the replies of one exchange on top.
constexpr size_t kEditorRecords = 8192 + 4096;
constexpr size_t kEditorTexts = 1024;
constexpr size_t kEditorLongTexts = 32;
// Curves: the displays' and the shape editor's copies of one exchange, most of them small; a few
// rooms hold the largest curve a store may have.
constexpr size_t kEditorCurves = 256;
constexpr size_t kCurveSegments = 512;
constexpr size_t kEditorLongCurves = 4;
constexpr size_t kLongCurveSegments = static_cast<size_t>(SG::max_segments_per_curve);
constexpr size_t kCurveTuples = 16;
constexpr size_t kEditorKnobDisplays = 4096;
constexpr size_t kEditorStatusValues = 256;
constexpr size_t kEditorVisualiserStates = 16;
constexpr size_t kEditorKnobStates = 256;
constexpr size_t kKnobStatePoints = 64;
constexpr size_t kEditorMidiMaps = 16;
// Element lists: a structure's panel, sent a few times in one exchange at most.
constexpr size_t kEditorElements = 1024;
constexpr size_t kEditorElementLists = 8;
constexpr size_t kElementsPerList = 512;
// Generator copies: the shape editor's opening and refreshes of one exchange, made and written when
// the shape editor opens. A copy holds many shapes, and the shape commands' most shapes as long as
// the editor draws them with the morphed curve, or twice the largest generator a document gave; a
// command that brings a longer curve, or lays the shapes anew, grows the room before the engine sees
// it.
constexpr size_t kEditorGenerators = 4;
constexpr size_t kGeneratorShapes = 64;
constexpr size_t kGeneratorSegments = (static_cast<size_t>(kMaxDrawnCurves) + 1) * MorphSupply::kDrawnSegments;
constexpr size_t kGeneratorTuples = 256;


// The element a new FFX_Element() gives, in place: what a lent element starts from.
void reset_element(FFX_Element& e) noexcept
{
    e.~FFX_Element();
    new (&e) FFX_Element();
}

FFX_Element* heap_element(const FFX_Element& e)
{
    auto* copy = new FFX_Element(&e);
    // The callback leaves a label it has not parsed before to the receiving side.
    if (!e.props_parsed())
        copy->set_all_FFX_PROPS_FINAL_LABEL();
    else
        std::copy(std::begin(e.props), std::end(e.props), std::begin(copy->props));
    copy->panel_pointer = e.panel_pointer;
    if (e.shape != nullptr)
        copy->shape = new KALP_SHAPE_Store(e.shape);
    return copy;
}

char* heap_text(const char* text)
{
    const size_t n = std::strlen(text);
    // Receivers may write into a post's text up to 512 bytes, as into every text a sender makes.
    const size_t size = std::max<size_t>(512, n + 1);
    char* out = new char[size];
    std::memset(out, 0, size);
    std::memcpy(out, text, n);
    return out;
}

} // namespace

PostStorage::Curve::~Curve()
{
    // The segments are the room's, not the store's to delete.
    if (store.segments != nullptr)
        store.segments->clear();
}

PostStorage::GeneratorCopy::~GeneratorCopy()
{
    // The data block is this room's, not the shell's to delete.
    shell.data = nullptr;
}

void PostStorage::GeneratorCopy::add(const KALP_SHAPE_Store* source, Curve& curve) noexcept
{
    curve.first = static_cast<uint32_t>(segments.size());
    curve.tuple_first = static_cast<uint32_t>(tuples.size());
    if (source->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* seg : *source->segments)
            if (seg != nullptr)
                segments.push_back(*seg);
    tuples.insert(tuples.end(), source->tuples.begin(), source->tuples.end());
    curve.count = static_cast<uint32_t>(segments.size()) - curve.first;
    curve.tuple_count = static_cast<uint32_t>(source->tuples.size());
    curve.LI = source->LI;
    curve.ST = source->ST;
    curve.SP = source->SP;
    std::copy(std::begin(source->extra_values), std::end(source->extra_values), std::begin(curve.extra_values));
}

void PostStorage::GeneratorCopy::fill(KALP_SHAPE_Store& out, const Curve& curve) const
{
    out.clear_segments();
    out.segments->reserve(curve.count);
    for (uint32_t i = 0; i < curve.count; ++i)
        out.segments->push_back(new KALP_SHAPE_SEGMENT_Store(segments[curve.first + i]));
    out.LI = curve.LI;
    out.ST = curve.ST;
    out.SP = curve.SP;
    std::copy(std::begin(curve.extra_values), std::end(curve.extra_values), std::begin(out.extra_values));
    out.tuples.assign(tuples.begin() + curve.tuple_first, tuples.begin() + curve.tuple_first + curve.tuple_count);
}

SG* PostStorage::GeneratorCopy::to_heap() const
{
    // The source as it was, rebuilt on this thread, and copied as the engine would have copied it.
    SG source;
    source.data = new SG_Data();
    std::memcpy(source.data, &data, sizeof(SG_Data));
    source.deleted = deleted;
    source.SG_LFO_SHAPE = new SG::ShapeList();
    source.SG_LFO_SHAPE->reserve(shapes.size());
    for (const Curve& c : shapes)
    {
        source.SG_LFO_SHAPE->push_back(new KALP_SHAPE_Store());
        fill(*source.SG_LFO_SHAPE->back(), c);
    }
    if (has_morphed)
    {
        source.SG_LFO_SHAPE_MORPHED = new KALP_SHAPE_Store();
        fill(*source.SG_LFO_SHAPE_MORPHED, morphed);
        source.last_morph_position = last_morph_position;
        source.last_shape_count = last_shape_count;
        source.morph_dirty = morph_dirty;
    }
    return new SG(&source);
}

PostStorage::PostStorage()
{
    _records.grow(kIdleRecords, [this](POST_RECORD& r) { r.storage = this; });
    _short_texts.grow(kIdleTexts, [](Text512&) {});
}

PostStorage::~PostStorage()
{
    empty_bin();
}

void PostStorage::reserve_for_editor(size_t host_params)
{
    const std::lock_guard<std::mutex> lock(_growing);
    if (_editor_room)
        return;
    _editor_room = true;
    _records.grow(kEditorRecords - kIdleRecords, [this](POST_RECORD& r) { r.storage = this; });
    _short_texts.grow(kEditorTexts - kIdleTexts, [](Text512&) {});
    _long_texts.grow(kEditorLongTexts, [](Text4096&) {});
    const auto curve = [](size_t segments)
    {
        return [segments](Curve& c)
        {
            c.room.resize(segments);
            reserve_written(*c.store.segments, segments);
            reserve_written(c.store.tuples, kCurveTuples);
        };
    };
    _curves.grow(kEditorCurves, curve(kCurveSegments));
    _long_curves.grow(kEditorLongCurves, curve(kLongCurveSegments));
    _knob_displays.grow(kEditorKnobDisplays, [](KNOB_DISPLAY_RECORD&) {});
    _status_values.grow(kEditorStatusValues, [](float&) {});
    _visualiser_states.grow(kEditorVisualiserStates, [](VISUALIZER_STATE_RECORD&) {});
    _knob_states.grow(kEditorKnobStates,
                      [](SG_EDITOR_SGC_FOR_GUI_UPDATE& s) { reserve_written(s.points, kKnobStatePoints); });
    _map_room = std::max<size_t>(host_params, 1);
    _midi_maps.grow(kEditorMidiMaps,
                    [this](MidiMap& m)
                    {
                        reserve_written(m.list, _map_room);
                        m.room.resize(_map_room);
                    });
    _elements.grow(kEditorElements, [](FFX_Element&) {});
    _element_lists.grow(kEditorElementLists, [](ElementList& l) { reserve_written(l.list, kElementsPerList); });
}

void PostStorage::reserve_for_shape_editor()
{
    const std::lock_guard<std::mutex> lock(_growing);
    if (_shape_editor_room)
        return;
    _shape_editor_room = true;
    const GeneratorRoom drawn { kGeneratorShapes, kGeneratorSegments, kGeneratorTuples };
    _generators.grow(kEditorGenerators, [&drawn](GeneratorCopy& g) { g.write_room(drawn); });
    _generator_room = drawn;
    if (!_generator_room.holds(_generator_wanted))
        grow_generators(larger_room(_generator_room, _generator_wanted));
}

PostStorage::GeneratorRoom PostStorage::larger_room(const GeneratorRoom& room, const GeneratorRoom& wanted) noexcept
{
    // Twice what is wanted where the room falls short: a generator a little larger later fits too.
    const auto grown = [](size_t have, size_t want) { return want > have ? 2 * want : have; };
    return { grown(room.shapes, wanted.shapes), grown(room.segments, wanted.segments),
             grown(room.tuples, wanted.tuples) };
}

void PostStorage::GeneratorCopy::write_room(const GeneratorRoom& room)
{
    reserve_written(shapes, room.shapes);
    reserve_written(segments, room.segments);
    reserve_written(tuples, room.tuples);
}

void PostStorage::grow_generators(const GeneratorRoom& room)
{
    _large_generators.grow(kEditorGenerators, [&room](GeneratorCopy& g) { g.write_room(room); });
    _generator_room = room;
}

void PostStorage::reserve_generator_copies(const SG& source)
{
    const SG_Need n = need_of(source, true);
    want_generator_room({ n.shapes, n.segments, n.tuples }, true);
}

void PostStorage::reserve_for_longer_curve(size_t segments)
{
    // The other shapes as long as the largest generator known, and this one added.
    const std::lock_guard<std::mutex> lock(_growing);
    const GeneratorRoom want { std::max(kGeneratorShapes, _generator_wanted.shapes),
                               std::max(kGeneratorSegments, _generator_wanted.segments) + segments,
                               std::max(kGeneratorTuples, _generator_wanted.tuples) };
    if (_shape_editor_room && !_generator_room.holds(want))
        grow_generators(larger_room(_generator_room, want));
}

void PostStorage::reserve_generator_room(size_t shapes, size_t segments)
{
    // A command's most: room for that and no more.
    want_generator_room({ shapes, segments, 0 }, false);
}

void PostStorage::want_generator_room(const GeneratorRoom& need, bool twice)
{
    const std::lock_guard<std::mutex> lock(_growing);
    if (_generator_room.holds(need) || _generator_wanted.holds(need))
        return;
    _generator_wanted = { std::max(_generator_wanted.shapes, need.shapes),
                          std::max(_generator_wanted.segments, need.segments),
                          std::max(_generator_wanted.tuples, need.tuples) };
    if (!_shape_editor_room)
        return;
    const GeneratorRoom& r = _generator_room;
    const GeneratorRoom& w = _generator_wanted;
    grow_generators(twice ? larger_room(r, w)
                          : GeneratorRoom { std::max(r.shapes, w.shapes), std::max(r.segments, w.segments),
                                            std::max(r.tuples, w.tuples) });
}

// ---- lending ------------------------------------------------------------------------------------

POST_RECORD* PostStorage::take_record() noexcept
{
    POST_RECORD* r = _records.take();
    if (r != nullptr)
    {
        *r = POST_RECORD {};
        r->storage = this;
    }
    return r;
}

char* PostStorage::take_text(size_t size) noexcept
{
    char* text = nullptr;
    if (size <= sizeof(Text512::bytes))
    {
        if (Text512* t = _short_texts.take())
            text = t->bytes;
        else
            size = sizeof(Text4096::bytes); // a long one serves as well
    }
    if (text == nullptr && size <= sizeof(Text4096::bytes))
        if (Text4096* t = _long_texts.take())
            text = t->bytes;
    if (text != nullptr)
        std::memset(text, 0, std::min(size, sizeof(Text4096::bytes)));
    return text;
}

KALP_SHAPE_Store* PostStorage::take_curve_copy(const KALP_SHAPE_Store* source) noexcept
{
    if (source == nullptr)
        return nullptr;
    size_t n = 0;
    if (source->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* s : *source->segments)
            n += s != nullptr ? 1 : 0;
    if (source->tuples.size() > kCurveTuples)
        return nullptr;
    Curve* c = n <= kCurveSegments ? _curves.take() : nullptr;
    if (c == nullptr && n <= kLongCurveSegments)
        c = _long_curves.take();
    if (c == nullptr)
        return nullptr;
    KALP_SHAPE_Store& out = c->store;
    out.segments->clear();
    size_t i = 0;
    if (source->segments != nullptr)
        for (const KALP_SHAPE_SEGMENT_Store* s : *source->segments)
            if (s != nullptr)
            {
                c->room[i] = *s;
                out.segments->push_back(&c->room[i]);
                ++i;
            }
    out.LI = source->LI;
    out.ST = source->ST;
    out.SP = source->SP;
    std::fill(std::begin(out.extra_values), std::end(out.extra_values), 0.0f);
    out.last_segment_index = 0;
    out.tuples.assign(source->tuples.begin(), source->tuples.end());
    return &out;
}

KNOB_DISPLAY_RECORD* PostStorage::take_knob_display() noexcept
{
    return _knob_displays.take();
}

float* PostStorage::take_status_value() noexcept
{
    return _status_values.take();
}

VISUALIZER_STATE_RECORD* PostStorage::take_visualiser_state() noexcept
{
    return _visualiser_states.take();
}

SG_EDITOR_SGC_FOR_GUI_UPDATE* PostStorage::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& source) noexcept
{
    if (source.points.size() > kKnobStatePoints)
        return nullptr;
    SG_EDITOR_SGC_FOR_GUI_UPDATE* s = _knob_states.take();
    if (s != nullptr)
        *s = source; // the points fit the room reserved for them
    return s;
}

std::vector<MIDIMAP_Structure*>* PostStorage::take_midi_map() noexcept
{
    MidiMap* m = _midi_maps.take();
    if (m == nullptr)
        return nullptr;
    m->list.clear();
    return &m->list;
}

bool PostStorage::add_midi_mapping(std::vector<MIDIMAP_Structure*>* map, const MIDIMAP_Structure& mapping) noexcept
{
    MidiMap* m = _midi_maps.find(map);
    if (m == nullptr || m->list.size() >= m->room.size())
        return false;
    MIDIMAP_Structure& slot = m->room[m->list.size()];
    slot = mapping;
    m->list.push_back(&slot);
    return true;
}

FFX_Element* PostStorage::take_element() noexcept
{
    FFX_Element* e = _elements.take();
    if (e != nullptr)
        reset_element(*e);
    return e;
}

std::vector<FFX_Element*>* PostStorage::take_element_list(size_t count) noexcept
{
    if (count > kElementsPerList)
        return nullptr;
    ElementList* l = _element_lists.take();
    if (l == nullptr)
        return nullptr;
    l->list.clear();
    return &l->list;
}

SG* PostStorage::take_generator_copy(const SG* source) noexcept
{
    if (source == nullptr || source->data == nullptr)
        return nullptr;
    // Measured once: a room is filled only when it holds the whole copy.
    const SG_Need need = need_of(*source, true);
    const auto holds = [&need](const GeneratorCopy& g)
    {
        return g.shapes.capacity() >= need.shapes && g.segments.capacity() >= need.segments &&
               g.tuples.capacity() >= need.tuples;
    };
    // The editor's rooms are all of one size. The larger ones, made for what documents gave, grow
    // with each chunk, yet the stash may lend an older, smaller one first: those too small for this
    // generator go back after the search.
    GeneratorCopy* g = _generators.take();
    if (g != nullptr && !holds(*g))
    {
        _generators.give(g);
        g = nullptr;
    }
    constexpr size_t kTries = 64;
    std::array<GeneratorCopy*, kTries> passed {};
    size_t n_passed = 0;
    for (size_t tries = std::min(_large_generators.size(), kTries); g == nullptr && tries > 0; --tries)
    {
        GeneratorCopy* room = _large_generators.take();
        if (room == nullptr)
            break;
        if (holds(*room))
            g = room;
        else
            passed[n_passed++] = room;
    }
    for (size_t i = 0; i < n_passed; ++i)
        _large_generators.give(passed[i]);
    if (g == nullptr)
        return nullptr;
    g->shapes.clear();
    g->segments.clear();
    g->tuples.clear();
    if (source->SG_LFO_SHAPE != nullptr)
        for (const KALP_SHAPE_Store* s : *source->SG_LFO_SHAPE)
            if (s != nullptr)
            {
                g->shapes.emplace_back();
                g->add(s, g->shapes.back());
            }
    g->has_morphed = source->SG_LFO_SHAPE_MORPHED != nullptr;
    if (g->has_morphed)
        g->add(source->SG_LFO_SHAPE_MORPHED, g->morphed);
    std::memcpy(&g->data, source->data, sizeof(SG_Data));
    g->deleted = source->deleted;
    g->last_morph_position = source->last_morph_position;
    g->last_shape_count = source->last_shape_count;
    g->morph_dirty = source->morph_dirty;
    g->shell.data = &g->data;
    return &g->shell;
}

// ---- giving back ----------------------------------------------------------------------------------

bool PostStorage::lends_text(const char* text) const noexcept
{
    return text != nullptr && (_short_texts.find(text) != nullptr || _long_texts.find(text) != nullptr);
}

void PostStorage::give_back_text(char* text) noexcept
{
    if (text == nullptr)
        return;
    if (Text512* t = _short_texts.find(text))
        _short_texts.give(t);
    else if (Text4096* lt = _long_texts.find(text))
        _long_texts.give(lt);
    else
        delete[] text;
}

void PostStorage::give_back(POST_RECORD* post) noexcept
{
    if (post == nullptr)
        return;
    give_back_contents(*post);
    if (post->storage == this)
        _records.give(post);
    else
        delete post;
}

void PostStorage::give_back_contents(POST_RECORD& p_) noexcept
{
    POST_RECORD* post = &p_;
    give_back_text(post->text);
    post->text = nullptr;
    if (void* p = post->payload)
    {
        post->payload = nullptr;
        const bool given = _curves.give_if_lent(p) || _long_curves.give_if_lent(p) || _knob_states.give_if_lent(p) ||
                           _midi_maps.give_if_lent(p) || _status_values.give_if_lent(p) ||
                           _generators.give_if_lent(p) || _large_generators.give_if_lent(p) ||
                           _visualiser_states.give_if_lent(p);
        if (!given)
        {
            if (ElementList* l = _element_lists.find(p))
            {
                // Every element of a lent list is lent too, with the curve it carries.
                for (FFX_Element* e : l->list)
                    if (FFX_Element* mine = _elements.find(e))
                    {
                        if (mine->shape != nullptr && !_curves.give_if_lent(mine->shape) &&
                            !_long_curves.give_if_lent(mine->shape))
                            delete mine->shape;
                        mine->shape = nullptr;
                        _elements.give(mine);
                    }
                    else
                        delete e;
                l->list.clear();
                _element_lists.give(l);
            }
            else if (is_post_code(post->code))
                free_post_payload(post_payload(post->code), p);
        }
    }
    if (void* p2 = post->payload2)
    {
        post->payload2 = nullptr;
        if (_knob_displays.give_if_lent(p2))
            return;
        if (post->code == PostCode::element_update)
            delete static_cast<KNOB_DISPLAY_RECORD*>(p2);
        else if (post->code == PostCode::load_preset)
            delete static_cast<juce::XmlElement*>(p2);
    }
}

POST_RECORD* PostStorage::to_heap(POST_RECORD* post)
{
    if (post == nullptr || post->storage == nullptr)
        return post;
    // A record that carries nothing goes on as it is: no receiver keeps a record, and whoever deletes
    // it gives it back (the storage outlives every editor).
    if (post->payload == nullptr && post->payload2 == nullptr && post->text == nullptr)
        return post;
    PostStorage& s = *post->storage;
    auto* copy = new POST_RECORD(*post);
    copy->storage = nullptr;
    copy->prepared = nullptr;
    copy->text = post->text != nullptr ? heap_text(post->text) : nullptr;
    copy->payload = nullptr;
    copy->payload2 = nullptr;
    if (void* p = post->payload)
    {
        if (Curve* c = s._curves.find(p))
            copy->payload = new KALP_SHAPE_Store(&c->store);
        else if (Curve* lc = s._long_curves.find(p))
            copy->payload = new KALP_SHAPE_Store(&lc->store);
        else if (SG_EDITOR_SGC_FOR_GUI_UPDATE* k = s._knob_states.find(p))
            copy->payload = new SG_EDITOR_SGC_FOR_GUI_UPDATE(*k);
        else if (float* v = s._status_values.find(p))
            copy->payload = new float[1] { *v };
        else if (GeneratorCopy* g = s._generators.find(p))
            copy->payload = g->to_heap();
        else if (GeneratorCopy* lg = s._large_generators.find(p))
            copy->payload = lg->to_heap();
        else if (VISUALIZER_STATE_RECORD* vs = s._visualiser_states.find(p))
            copy->payload = new VISUALIZER_STATE_RECORD(*vs);
        else if (MidiMap* m = s._midi_maps.find(p))
        {
            auto* map = new std::vector<MIDIMAP_Structure*>();
            map->reserve(m->list.size());
            for (const MIDIMAP_Structure* e : m->list)
                map->push_back(new MIDIMAP_Structure(*e));
            copy->payload = map;
        }
        else if (ElementList* l = s._element_lists.find(p))
        {
            auto* list = new std::vector<FFX_Element*>();
            list->reserve(l->list.size());
            for (const FFX_Element* e : l->list)
                list->push_back(e != nullptr ? heap_element(*e) : nullptr);
            copy->payload = list;
            // The lent list and elements go back with the record.
        }
        else
        {
            // A heap payload travels on with the heap record.
            copy->payload = p;
            post->payload = nullptr;
        }
    }
    if (void* p2 = post->payload2)
    {
        if (KNOB_DISPLAY_RECORD* k = s._knob_displays.find(p2))
            copy->payload2 = new KNOB_DISPLAY_RECORD(*k);
        else
        {
            copy->payload2 = p2;
            post->payload2 = nullptr;
        }
    }
    s.give_back(post);
    return copy;
}

std::vector<FFX_Element*>* PostStorage::own_element_list(std::vector<FFX_Element*>* list)
{
    if (list == nullptr || !lends_element_list(list))
        return list;
    auto* own = new std::vector<FFX_Element*>();
    own->reserve(list->size());
    for (const FFX_Element* e : *list)
        own->push_back(e != nullptr ? heap_element(*e) : nullptr);
    drop_element_list(list);
    return own;
}

void PostStorage::drop_element_list(std::vector<FFX_Element*>* list) noexcept
{
    if (list == nullptr)
        return;
    POST_RECORD holder;
    holder.code = PostCode::element_list;
    holder.payload = list;
    give_back_contents(holder);
}

// ---- the bin ------------------------------------------------------------------------------------------

void PostStorage::dispose(POST_RECORD* post) noexcept
{
    if (post == nullptr)
        return;
    PostStorage* s = current();
    if (post->storage != nullptr)
        post->storage->give_back(post);
    else if (s != nullptr)
        s->put_in_bin(post);
    else
        POST_RECORD_delete(post);
}

void PostStorage::put_in_bin(POST_RECORD* post) noexcept
{
    // Full is never expected: the message thread empties the bin many times a second.
    _bin.push_or_dispose(post);
}

void PostStorage::empty_bin() noexcept
{
    // What is there now: the engine may keep filling it meanwhile.
    _bin.dispose_all();
}

// ---- payloads for posts --------------------------------------------------------------------------------

KALP_SHAPE_Store* post_curve_copy(const KALP_SHAPE_Store* source)
{
    if (PostStorage* s = PostStorage::current())
        return s->take_curve_copy(source);
    return new KALP_SHAPE_Store(const_cast<KALP_SHAPE_Store*>(source));
}

namespace
{
// A value for a post: lent by the thread's storage (null when it has no room), else made by `heap`.
template <class T, class Heap>
T* post_value(T* (PostStorage::*take)() noexcept, const T& value, Heap heap)
{
    if (PostStorage* s = PostStorage::current())
    {
        T* r = (s->*take)();
        if (r != nullptr)
            *r = value;
        return r;
    }
    return heap();
}
} // namespace

KNOB_DISPLAY_RECORD* post_knob_display(const KNOB_DISPLAY_RECORD& record)
{
    return post_value(&PostStorage::take_knob_display, record, [&] { return new KNOB_DISPLAY_RECORD(record); });
}

float* post_status_value(float value)
{
    return post_value(&PostStorage::take_status_value, value, [&] { return new float[1] { value }; });
}

VISUALIZER_STATE_RECORD* post_visualiser_state(const VISUALIZER_STATE_RECORD& record)
{
    return post_value(&PostStorage::take_visualiser_state, record, [&] { return new VISUALIZER_STATE_RECORD(record); });
}


SG_EDITOR_SGC_FOR_GUI_UPDATE* post_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    if (PostStorage* s = PostStorage::current())
        return s->take_knob_state(state);
    return new SG_EDITOR_SGC_FOR_GUI_UPDATE(state);
}

std::vector<MIDIMAP_Structure*>* post_midi_map()
{
    if (PostStorage* s = PostStorage::current())
        return s->take_midi_map();
    return new std::vector<MIDIMAP_Structure*>();
}

void add_post_mapping(std::vector<MIDIMAP_Structure*>* map, const MIDIMAP_Structure& mapping)
{
    if (map == nullptr)
        return;
    if (PostStorage* s = PostStorage::current())
        if (s->add_midi_mapping(map, mapping))
            return;
    if (PostStorage* s = PostStorage::current(); s == nullptr)
        map->push_back(new MIDIMAP_Structure(mapping));
}

std::vector<FFX_Element*>* post_element_list(size_t count)
{
    if (PostStorage* s = PostStorage::current())
        if (auto* list = s->take_element_list(count))
            return list;
    auto* list = new std::vector<FFX_Element*>();
    list->reserve(count);
    return list;
}

FFX_Element* post_element(const std::vector<FFX_Element*>& list)
{
    if (PostStorage* s = PostStorage::current(); s != nullptr && s->lends_element_list(&list))
        if (FFX_Element* e = s->take_element())
            return e;
    return new FFX_Element();
}

SG* post_generator_copy(SG* source)
{
    if (PostStorage* s = PostStorage::current())
        if (SG* copy = s->take_generator_copy(source))
            return copy;
    // Beyond the room (a generator far larger than the editor makes, or more copies in one exchange
    // than the ring reader has taken): the editor opens all the same.
    return new SG(source);
}

void drop_post_curve(KALP_SHAPE_Store* copy) noexcept
{
    if (copy == nullptr)
        return;
    if (PostStorage* s = PostStorage::current())
    {
        POST_RECORD holder;
        holder.code = PostCode::shape_preview;
        holder.payload = copy;
        s->give_back_contents(holder);
        return;
    }
    delete copy;
}

} // namespace tessmar
