// The one message record between editor and engine, and the mix-in that owns a sender's outbox.
//
// A post is passed by pointer; it belongs to whichever outbox, collector, ring slot or inbox holds it,
// and the final receiver deletes it with POST_RECORD_delete, which knows what each code carries.
// Posts made in the audio callback come from the processor's storage and go back to it
// (post_storage.h); all others are heap records. Outboxes have one writer and one drainer on the same
// thread: no locks.
#pragma once

#include "post_codes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KALP_SHAPE_Store;
struct VISUALIZER_Structure;

namespace tessmar
{
class PostStorage;

// What the processor made ready for the engine on the thread that sent an editor's post, before the
// post entered the ring, so that the callback only swaps it in: the curves the post's code and fields
// alone describe (a template's two, a flat shape), whether the curve the post carries was already
// chopped on the post's grid, and the records a visualiser reset may need. Freed with the post, less
// what the engine took.
struct PreparedPost
{
    KALP_SHAPE_Store* shapes[2] = {}; // owned until the engine takes them (nulls them)
    bool chopped = false;
    // Owned: the visualisers' records a reset may put in place (taken by the engine), and those it
    // replaced (freed with the post).
    VISUALIZER_Structure* visualisers[2] = {};
    PreparedPost() = default;
    ~PreparedPost();
    PreparedPost(const PreparedPost&) = delete;
    PreparedPost& operator=(const PreparedPost&) = delete;
};
} // namespace tessmar

struct POST_RECORD
{
    uint8_t flag = 0;   // sender's mark: 1 on editor-to-engine posts, 0 on most engine replies
    int32_t code = 0;   // a PostCode (post_codes.h)
    uint8_t active = 1; // 0: the receiving dispatcher skips and deletes it
    int32_t a = 0, b = 0, c = 0, d = 0;
    float val1 = 0.0f, val2 = 0.0f, val3 = 0.0f, val4 = 0.0f;
    int32_t e = 0, f = 0, g = 0, h = 0;
    void* payload = nullptr;  // owned, kind fixed by the code
    char* text = nullptr;     // owned, allocated with new[]
    void* payload2 = nullptr; // owned, kind fixed by the code
    // Not on the wire: the engine storage that lent this record (null: a heap record). A lent
    // record never passes the engine-to-editor ring; its reader takes a heap copy (post_storage.h).
    tessmar::PostStorage* storage = nullptr;
    // Not on the wire either: what the sender of an editor's post made ready (owned), or null.
    tessmar::PreparedPost* prepared = nullptr;
};

struct PostTarget;

// An element's type (FFX_Element::type), set by the engine from its generator's display kind and read
// by the panel; plain ints so that they compare with the field.
struct ElementType
{
    enum Value : int32_t
    {
        none = 0, // a display kind the panel has no element for
        back = 1, // the special generators, each with its fixed order
        superform_1 = 2,
        superform_2 = 3,
        superform_3 = 4,
        superform_4 = 5,
        superform_5 = 6,
        plaque_1 = 7,
        plaque_2 = 8,
        curve_follow = 9,     // curve display of the generator's follow curve
        curve_morph_mix = 10, // curve display of the generator's morph mix
        title_only = 11,      // drawn with its title only; keeps a shape cache when it has a shape
        knob = 17,
        knob_variant = 18,
        knob_stepped = 19, // drawn stepped whenever its step setting is below 1
        button = 23,       // button or button grid
        front = 29,
        undrawn = 35, // past the drawn types: the panel neither draws it nor lets it react
        first_drawn = curve_follow,
        last_drawn = button
    };
};

// One element of the visual panel, built by the engine for each feed (post element_list) and owned by the
// receiver from then on, with its shape.
struct FFX_Element
{
    static constexpr int NB_PROPS = 73;

    FFX_Element();
    // A copy of another element without its shape (null) and with every label property not yet
    // computed (-2), so the copy answers label tests from its own label. Used for sub-buttons.
    explicit FFX_Element(const FFX_Element* source);
    ~FFX_Element();
    FFX_Element(const FFX_Element&) = delete;
    FFX_Element& operator=(const FFX_Element&) = delete;

    // Fills the label property block from the label (entries 0..18 only while they hold -2).
    void set_all_FFX_PROPS_FINAL_LABEL();
    // Whether the block holds parsed properties (the parse sets every entry past 18).
    bool props_parsed() const noexcept { return props[63] != -2; }
    // The number of the (k+1)-th ":S(" group of the label, or -1.
    int get_SHOW_FFX_PRESET(int k) const;

    int32_t level = 0;
    int32_t number = 0;
    int32_t host_param_position = -1;
    int32_t type = ElementType::none;
    float x = 0, y = 0, w = 0, h = 0;
    int32_t grid_x = 0, grid_y = 0;
    int32_t shape_count = 0;
    float label_place[8] = {};
    float lock_proportion = 6.5f;
    uint8_t sg_flag = 0;
    float colours[13][4] = {};
    float params[64] = {};
    uint8_t groups[4] = {};
    float knob = 0, output = 0, follow = 0, default_value = 0;
    int32_t unit = 0;
    int32_t lock_group = -1;
    int32_t manual_order = -1;
    int32_t preset_index = -1;
    char label[128] = {};
    char value_text[128] = {};
    char value_text2[128] = {};
    int32_t panel_field = 0;
    float trail[6] = {};
    int32_t trail_index = 0;
    uint8_t trail_flags[2] = {};
    KALP_SHAPE_Store* shape = nullptr; // owned
    void* panel_pointer = nullptr;
    uint8_t panel_flag = 0;
    bool visible = true; // false: drawn by no one and deaf to the pointer
    int32_t props[NB_PROPS];
};

// One MIDI mapping: channel 1..16, controller 1..127 (130 pitch bend, 131 channel pressure) and the
// position of the host parameter it drives.
struct MIDIMAP_Structure
{
    int32_t channel = 0;
    int32_t controller = 0;
    int32_t position = 0;
};

namespace juce
{
class AudioParameterChoice;
class AudioParameterFloat;
} // namespace juce

// One host parameter made from a master generator. The JUCE parameter is owned by the processor
// once registered; the record only points at it. The editor reads the records through a read-only
// view; each field says which thread writes it.
struct KALP_HOST_PARAM
{
    // ---- fixed when the engine makes the record, before the host sees the parameter; any thread
    // reads them afterwards ----
    bool is_choice = false;
    int32_t host_index = -1;
    char name[128] = {};
    // The editor drives the host through these (value changes and gestures are JUCE's to pass on).
    juce::AudioParameterChoice* choice = nullptr;
    juce::AudioParameterFloat* param = nullptr;
    bool follow = false; // label holds ":HASFOL:" (float parameters)
    int32_t master_index = -1;
    int32_t choice_count = 0;

    // ---- the editor's (message thread) ----
    // Raised around a drag, read by the engine's host pass on the audio thread. Mutable: the editor
    // raises it through its read-only view.
    mutable std::atomic<bool> gesture { false };

    // ---- the engine's: written and read only on the thread that runs the engine ----
    float last_value = 0.0f;
    int32_t midi_channel = 0;    // 1..16 when mapped
    int32_t midi_cc = 0;         // 1..127, 130 pitch bend, 131 channel pressure
    uint32_t host_change_ms = 0; // millisecond counter of the last host change, 0 = never
    // The parameter holds the engine's value: the engine has pushed its values to the host (after
    // a load) or taken this one from it. Until then the generator's own value is the knob.
    bool holds_engine_value = false;
    // The engine set the parameter's value itself (after a load): the next pull takes it into the
    // tree as any host value, but not as a change the host made.
    bool set_by_engine = false;
};

// Host-parameter name (also its ID) from a generator label.
std::string host_param_name_from_label(const char* label);
// Number of choices a unit code gives (0: a float parameter); unit 51 uses the panel parameters.
int host_param_choice_count(int unit, int showsAs, const float* ffxParam);

// The knob feed's display snapshot of a generator (second payload of element_update): its six display values,
// the index of the pair being written, the double-buffer mark and whether the position played.
struct KNOB_DISPLAY_RECORD
{
    float values[6] = {};
    int32_t write_index = 0;
    uint8_t double_buffered = 0;
    uint8_t playing = 0;
    int32_t unused = 0;
};

// Deletes a post with its text and the payloads its code carries (a lent post goes back to its
// storage). A post whose code lies outside the post codes owns nothing: only the record is freed.
// [the holder's thread]
void POST_RECORD_delete(POST_RECORD* post);
// A zeroed text of `size` bytes for a post: from the thread's engine storage when one is installed.
// [any thread]
char* new_post_text(size_t size);
// Frees one payload of a kind with what it holds (a list with its elements); null does nothing.
// [the holder's thread]
void free_post_payload(PostPayload kind, void* payload);

// Posts appended to any outbox in this process so far. A collector that finds the count unchanged
// since its last walk has nothing new to gather (outboxes fill only through send_post_4value).
// [any thread]
uint64_t posts_made() noexcept;

class POST_SENDER
{
public:
    // [owner's thread], as every member below: the outbox has no lock.
    POST_SENDER();
    // Posts still queued are deleted with their payloads, so nothing leaks when no one drains them.
    // [owner's thread]
    ~POST_SENDER();
    POST_SENDER(const POST_SENDER&) = delete;
    POST_SENDER& operator=(const POST_SENDER&) = delete;

    // Appends a new post (val4 and h are 0, payload2 null). `coalesce` is not used here: every call
    // appends. The post takes ownership of payload and text. With an engine storage installed the
    // record is lent from it, and a post that finds no record or no room in the outbox is not made.
    // [owner's thread]
    void send_post(bool flag, int code, bool coalesce, int a, int b, int c, int d, float val1, float val2, float val3,
                   int e, int f, int g, void* payload, char* text);

    // The full form. With `coalesce` the oldest active post with the same code and a..d is updated in
    // place (values, e..h and text; the payload arguments are then neither stored nor released).
    // [owner's thread]
    void send_post_4value(bool flag, int code, bool coalesce, int a, int b, int c, int d, float val1, float val2,
                          float val3, float val4, int e, int f, int g, int h, void* payload, char* text,
                          void* payload2);

    // Appends the post a struct of post_fields.h stands for (send(posts::preset_shown { .text = t })), or
    // for a code about one generator, with that generator as the target (a..d). The post takes ownership
    // of the struct's payloads and text. [owner's thread]
    template <class P>
    void send(P post);
    template <class P>
    void send_to(const PostTarget& target, P post);
    // As send_to, but the oldest active post with the same code and target is updated in place (see
    // send_post_4value). [owner's thread]
    template <class P>
    void send_coalesced(const PostTarget& target, P post);
    // Appends a record's fields as a new post, or with `coalesce` as the update of an older one.
    // [owner's thread]
    void append(const POST_RECORD& fields, bool coalesce);

    // Moves every post with a post code (is_post_code) into `out`, oldest first, and empties the outbox.
    // Other entries are deleted. [owner's thread]
    void fill_all_posts(std::vector<POST_RECORD*>* out)
    {
        // Inline for the usual callback, which posted nothing.
        if (outbox != nullptr && !outbox->empty())
            move_all_posts(out);
    }
    // [owner's thread]
    void move_all_posts(std::vector<POST_RECORD*>* out);

    std::vector<POST_RECORD*>* outbox = nullptr;
    static constexpr size_t kOutboxRoom = 64;
};

#include "post_fields.h"
