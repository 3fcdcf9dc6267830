/*
 * Makes, queues and frees the records that carry commands between editor and engine. Both
 * send_post forms end in append, which adds a record to the outbox or updates a queued one;
 * move_all_posts then hands the records to a collector. The storage installed for the current
 * thread decides where new records come from, and each record remembers its lender, so
 * POST_RECORD_delete can return it or free it from the heap. Ownership of payloads and text passes
 * with the record.
 */
#include "command_post.h"
#include "post_codes.h"
#include "post_storage.h"
#include "preset_info.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "slot/VISUALIZER_Structure.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>

tessmar::PreparedPost::~PreparedPost()
{
    // The engine nulls what it takes, so these loops free only the remainder; deleting a null
    // entry does nothing.
    for (KALP_SHAPE_Store* s : shapes)
        delete s;
    for (VISUALIZER_Structure* v : visualisers)
        delete v;
}

// The kind must match how the payload was allocated: each case casts back to the real type so that
// its destructor runs, and arrays go through delete[].
void free_post_payload(PostPayload kind, void* payload)
{
    if (payload == nullptr)
        return;
    switch (kind)
    {
        case PostPayload::shape_store:
            delete static_cast<KALP_SHAPE_Store*>(payload);
            break;
        case PostPayload::shape_generator:
            delete static_cast<SG*>(payload);
            break;
        case PostPayload::element_list:
        {
            // A receiver that adopts the elements takes the list; unread, everything goes.
            auto* list = static_cast<std::vector<FFX_Element*>*>(payload);
            for (auto* e : *list)
                delete e;
            delete list;
            break;
        }
        case PostPayload::midi_map:
        {
            auto* map = static_cast<std::vector<MIDIMAP_Structure*>*>(payload);
            for (auto* m : *map)
                delete m;
            delete map;
            break;
        }
        case PostPayload::knob_state:
            delete static_cast<SG_EDITOR_SGC_FOR_GUI_UPDATE*>(payload);
            break;
        case PostPayload::visualiser:
        {
            auto* snapshot = static_cast<VISUALIZER_for_WTS_Structure*>(payload);
            delete snapshot->POINTS;
            delete snapshot;
            break;
        }
        case PostPayload::visualiser_state:
            delete static_cast<VISUALIZER_STATE_RECORD*>(payload);
            break;
        case PostPayload::status_value:
            delete[] static_cast<float*>(payload);
            break;
        case PostPayload::text:
            delete[] static_cast<char*>(payload);
            break;
        case PostPayload::order:
            delete[] static_cast<int32_t*>(payload);
            break;
        case PostPayload::preset_list:
            delete static_cast<PresetListHolder*>(payload);
            break;
        case PostPayload::none:
            break;
    }
}

void POST_RECORD_delete(POST_RECORD* post)
{
    if (post == nullptr)
        return;
    // A lent record goes back before any delete below is reached: its memory belongs to the
    // storage, not to the heap.
    if (post->storage != nullptr)
    {
        post->storage->give_back(post);
        return;
    }
    delete post->prepared;
    if (is_post_code(post->code))
    {
        free_post_payload(post_payload(post->code), post->payload);
        // Only these two codes have a second payload freed here; a new code that carries one needs
        // its own branch with the right type.
        if (post->code == PostCode::element_update)
            delete static_cast<KNOB_DISPLAY_RECORD*>(post->payload2);
        else if (post->code == PostCode::load_preset)
            delete static_cast<juce::XmlElement*>(post->payload2);
        delete[] post->text;
    }
    delete post;
}

char* new_post_text(size_t size)
{
    // When the storage gives no text the heap serves instead, so a text made with a storage
    // installed may still be a new[] one.
    if (tessmar::PostStorage* storage = tessmar::PostStorage::current())
        if (char* text = storage->take_text(size))
            return text;
    char* text = new char[size];
    std::memset(text, 0, size);
    return text;
}

namespace
{
std::atomic<uint64_t> posts_counter { 0 };
}

uint64_t posts_made() noexcept
{
    return posts_counter.load(std::memory_order_relaxed);
}

POST_SENDER::POST_SENDER()
    : outbox(new std::vector<POST_RECORD*>())
{
    // Room for one exchange's posts of a node, so that the callback never grows an outbox.
    outbox->reserve(kOutboxRoom);
}

POST_SENDER::~POST_SENDER()
{
    // Lent records still queued go back to their storage here, so that storage must outlive the
    // sender.
    if (outbox != nullptr)
        for (auto* p : *outbox)
            POST_RECORD_delete(p);
    delete outbox;
}

void POST_SENDER::send_post(bool flag, int code, bool /*coalesce*/, int a, int b, int c, int d, float val1, float val2,
                            float val3, int e, int f, int g, void* payload, char* text)
{
    send_post_4value(flag, code, false, a, b, c, d, val1, val2, val3, 0.0f, e, f, g, 0, payload, text, nullptr);
}

void POST_SENDER::send_post_4value(bool flag, int code, bool coalesce, int a, int b, int c, int d, float val1,
                                   float val2, float val3, float val4, int e, int f, int g, int h, void* payload,
                                   char* text, void* payload2)
{
    // A carrier on the stack: append copies its fields, and nothing they point at is freed when it
    // goes out of scope.
    POST_RECORD fields;
    fields.flag = flag ? 1 : 0;
    fields.code = code;
    fields.a = a;
    fields.b = b;
    fields.c = c;
    fields.d = d;
    fields.val1 = val1;
    fields.val2 = val2;
    fields.val3 = val3;
    fields.val4 = val4;
    fields.e = e;
    fields.f = f;
    fields.g = g;
    fields.h = h;
    fields.payload = payload;
    fields.text = text;
    fields.payload2 = payload2;
    append(fields, coalesce);
}

void POST_SENDER::append(const POST_RECORD& fields, bool coalesce)
{
    tessmar::PostStorage* storage = tessmar::PostStorage::current();
    POST_RECORD* target = nullptr;
    if (coalesce)
        for (auto* p : *outbox)
            if (p != nullptr && p->active != 0 && p->code == fields.code && p->a == fields.a && p->b == fields.b &&
                p->c == fields.c && p->d == fields.d)
            {
                target = p;
                break;
            }
    // A heap post made on another thread cannot take a lent text: the update replaces it instead.
    if (target != nullptr && storage != nullptr && target->storage == nullptr && storage->lends_text(fields.text))
    {
        // The old post stays queued but inactive, so its receiver skips it and frees it with its
        // own new[] text. The update then joins the end of the queue as a new post.
        target->active = 0;
        target = nullptr;
    }

    if (target == nullptr)
    {
        // With a capacity of 64, the 64th post enters at size 63 and the next is refused at size
        // 64. Without a storage the vector may grow.
        if (storage != nullptr)
        {
            // The callback never grows an outbox nor allocates a record: without room the post is
            // not made, as one that finds its ring full is dropped.
            target = outbox->size() < outbox->capacity() ? storage->take_record() : nullptr;
            if (target == nullptr)
            {
                // The caller gave up its payloads and text with the call, so they are released
                // here, through a copy because fields is const.
                POST_RECORD dropped = fields;
                dropped.storage = nullptr;
                storage->give_back_contents(dropped);
                return;
            }
        }
        else
            target = new POST_RECORD();
        target->flag = fields.flag;
        target->code = fields.code;
        target->a = fields.a;
        target->b = fields.b;
        target->c = fields.c;
        target->d = fields.d;
        target->payload = fields.payload;
        target->payload2 = fields.payload2;
        outbox->push_back(target);
        // The sending thread is the one that collects (or hands the engine over with a release), so
        // relaxed order is enough.
        posts_counter.fetch_add(1, std::memory_order_relaxed);
    }
    else if (target->storage != nullptr)
        target->storage->give_back_text(target->text); // a coalesced post keeps its identity and payloads
    else
        delete[] target->text;

    // Both paths end here. Two coalesced sends with the same code and a..d, val1 0.2 then 0.7,
    // leave one post holding 0.7 when the second updates in place, and posts_made counts it once.
    target->val1 = fields.val1;
    target->val2 = fields.val2;
    target->val3 = fields.val3;
    target->val4 = fields.val4;
    target->e = fields.e;
    target->f = fields.f;
    target->g = fields.g;
    target->h = fields.h;
    target->text = fields.text;
}

void POST_SENDER::move_all_posts(std::vector<POST_RECORD*>* out)
{
    for (auto* p : *outbox)
    {
        // The test looks at the code alone, so inactive posts are handed on too.
        if (p != nullptr && is_post_code(p->code))
            out->push_back(p);
        else
            POST_RECORD_delete(p);
    }
    // Clearing keeps the vector's capacity, so the reserved room survives each drain.
    outbox->clear();
}
