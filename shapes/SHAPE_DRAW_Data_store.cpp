// Template pencils: the template shape built from the tool fields through a stored curve.
#include "KALP_SHAPE_Store.h"
#include "KALP_SHAPE_util.h"
#include "SHAPE_DRAW_Data.h"

using namespace kalp_shape_util;

// Turns the attack and decay settings into a three-segment stored curve, writes it into
// template_shape and frees the stored form. Construction and assignment both leave template_shape
// non-null, because update_from_current_tools passes it on unchecked. Copy construction goes
// through assignment, which copies the other object's shape or, when there is none, rebuilds it
// from the copied settings.
SHAPE_DRAW_Data::SHAPE_DRAW_Data()
    : template_shape(std::make_unique<KALP_SHAPE>())
{
    update_from_current_tools();
}

SHAPE_DRAW_Data::SHAPE_DRAW_Data(const SHAPE_DRAW_Data& other)
{
    *this = other;
}

SHAPE_DRAW_Data& SHAPE_DRAW_Data::operator=(const SHAPE_DRAW_Data& other)
{
    if (this == &other)
        return *this;
    peak_on_grid = other.peak_on_grid;
    attack_length = other.attack_length;
    attack_c1 = other.attack_c1;
    attack_c2 = other.attack_c2;
    decay_length = other.decay_length;
    decay_c1 = other.decay_c1;
    decay_c2 = other.decay_c2;
    if (other.template_shape != nullptr)
        template_shape = std::make_unique<KALP_SHAPE>(other.template_shape.get());
    else
    {
        template_shape = std::make_unique<KALP_SHAPE>();
        update_from_current_tools();
    }
    return *this;
}

KALP_SHAPE_Store* SHAPE_DRAW_Data::get_store_shape_from_tool(KALP_SHAPE_Store* store) const
{
    // Rise to the peak at p1, fall to 0 at p2, rest at 0; the lengths shrink together when they add
    // up to more than the step.
    float p1 = attack_length;
    float p2 = attack_length + decay_length;
    if (p2 >= 1.0f)
    {
        // Lengths 0.9 and 0.6 add up to 1.5, so p1 becomes 0.6 and p2 becomes 1. p1 must be
        // divided first, while p2 still holds the sum.
        p1 /= p2;
        p2 /= p2;
    }
    p1 = clamp01_nan0(p1);
    p2 = clamp01_nan0(p2);
    if (p1 > p2)
        p1 = p2;
    const float ac1 = clamp01_nan_half(attack_c1);
    const float ac2 = clamp01_nan_half(attack_c2);
    const float dc1 = clamp01_nan_half(decay_c1);
    const float dc2 = clamp01_nan_half(decay_c2);

    bool reusable = store != nullptr && store->size() == 3;
    if (reusable)
        for (const KALP_SHAPE_SEGMENT_Store* s : *store->segments)
            reusable = reusable && s != nullptr;
    if (reusable)
    {
        KALP_SHAPE_SEGMENT_Store& rise = *(*store->segments)[0];
        KALP_SHAPE_SEGMENT_Store& fall = *(*store->segments)[1];
        KALP_SHAPE_SEGMENT_Store& rest = *(*store->segments)[2];
        // Only what depends on the settings is written; the heights and the outer ends stay as the
        // store holds them.
        rise.c1 = ac1;
        rise.c2 = ac2;
        rise.x1 = p1;
        fall.x0 = p1;
        fall.c1 = dc1;
        fall.c2 = dc2;
        fall.x1 = p2;
        rest.x0 = p2;
        return store;
    }
    // The call takes over the store passed in: it is either returned or deleted here, so callers
    // must go on with the returned pointer.
    delete store;
    auto* fresh = new KALP_SHAPE_Store();
    fresh->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, 0.0f, ac1, ac2, p1, 1.0f));
    fresh->push_segment(new KALP_SHAPE_SEGMENT_Store(p1, 1.0f, dc1, dc2, p2, 0.0f));
    fresh->push_segment(new KALP_SHAPE_SEGMENT_Store(p2, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f));
    return fresh;
}

void SHAPE_DRAW_Data::update_from_current_tools() const
{
    // Passing null forces a new store, which this method then owns and deletes.
    KALP_SHAPE_Store* store = get_store_shape_from_tool(nullptr);
    store->update_to_SHAPE(template_shape.get());
    delete store;
}
