/*
 * Moves values from the host parameter records to the panel's elements, and holds the text helpers
 * for the remembered height and the device name. copy_host_values skips unusable records, then
 * sends floats through clamp01 and choices through choice_host_value. copy_device_name takes its
 * length from utf8_prefix_length. The functions keep no state between calls.
 */
#include "tick_helpers.h"
#include "clamp01.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessmar::editor
{

float choice_host_value(float index, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    // nearbyint keeps the current rounding mode: ties to even.
    const float rounded = std::isnan(index) ? 0.0f : std::nearbyint(index);
    const float last = static_cast<float>(count - 1);
    const float k = rounded >= last ? last : std::max(rounded, 0.0f);
    // With a single choice last is 0, so this test has to come before the one for zero and gives
    // 1.
    if (k == last)
        return 1.0f;
    if (k == 0.0f)
        return 0.0f;
    // Index 2.5 of 5 choices rounds to 2 and gives 2 * 0.25 = 0.5.
    return k * (1.0f / last);
}

void copy_host_values(HostParamView records, std::vector<FFX_Element*>* elements)
{
    if (elements == nullptr)
        return;
    const auto size = static_cast<int64_t>(elements->size());
    for (size_t k = 0; k < records.size(); ++k)
    {
        const KALP_HOST_PARAM* r = records.at(static_cast<int64_t>(k));
        if (r == nullptr)
            continue;
        const int64_t i = r->master_index;
        if (i < 0 || i >= size)
            continue;
        FFX_Element* e = (*elements)[static_cast<size_t>(i)];
        if (e == nullptr || r->gesture.load(std::memory_order_relaxed))
            continue;
        if (!r->is_choice)
        {
            if (r->param == nullptr)
                continue;
            const float v = clamp01(static_cast<juce::AudioProcessorParameter*>(r->param)->getValue());
            if (e->knob != v)
                e->knob = v;
        }
        else
        {
            if (r->choice == nullptr)
                continue;
            const float v = choice_host_value(static_cast<float>(r->choice->getIndex()), r->choice_count);
            // Only knob is compared, so an unchanged choice leaves output and follow as they are.
            if (e->knob != v)
                e->knob = e->output = e->follow = v;
        }
    }
}

void write_remembered_height(const juce::File& file, int height)
{
    if (file.isDirectory())
        return;
    // The stream would go on at the end of an existing file: "620" written after "500" would read
    // "500620".
    if (file.existsAsFile())
        file.deleteFile();
    juce::FileOutputStream out(file, 16384);
    if (out.openedOk())
        out.writeText(juce::String(height), false, false, nullptr);
}

size_t utf8_prefix_length(const char* text, size_t capacity, size_t max_bytes) noexcept
{
    if (text == nullptr)
        return 0;
    size_t n = strnlen(text, capacity);
    if (n > max_bytes)
        n = max_bytes;
    // Back off over a last character that does not end within n bytes.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    // Only an empty text or one of nothing but continuation bytes gets here, and both give 0.
    if (start == 0)
        return n == 0 || (static_cast<unsigned char>(text[0]) & 0x80) == 0 ? n : 0;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // For the bytes 61 C3 A9 and a limit of 2, the lead C3 needs 2 bytes from offset 1; 3 exceeds
    // 2, so the result is 1.
    return start - 1 + length <= n ? n : start - 1;
}

void copy_device_name(char (&field)[128], const char* name, size_t capacity) noexcept
{
    // One byte is held back for the terminator; a null name gives length 0 and so an empty field.
    const size_t n = utf8_prefix_length(name, capacity, sizeof field - 1);
    if (n > 0)
        std::memcpy(field, name, n);
    field[n] = '\0';
}

} // namespace tessmar::editor
