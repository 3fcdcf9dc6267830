// What the patched VST3 wrapper and LV2 client check in a host's state before anything parses it
// (cmake/juce-vst3-wrapper.patch and cmake/juce-lv2-client.patch declare these functions the same
// way). A host's project file is untrusted: sizes, counts and nesting beyond what the plug-in writes
// mark it damaged. JUCE's own readers recurse on nesting and loop on counts without any bound.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The end of a VST3 state block as the wrapper writes it: the plug-in's own state, eight zero bytes,
// JUCE's private data, the data's size in eight bytes and "JUCEPrivateData". A block without that
// end is the plug-in's state alone. False when the end is damaged (its size does not fit the block,
// or the zero bytes are not there): nothing of the block may be restored. Otherwise `own_size` is
// the length of the plug-in's state at the start, and `private_size` that of JUCE's data from
// `private_offset`: 0 when there is none, or when it is not of the form the wrapper writes (the
// plug-in's state still restores).
bool tessmar_read_vst3_state_end(const void* data, size_t size, size_t& own_size, size_t& private_offset,
                                 size_t& private_size);

// Whether JUCE's private data is of the form the wrapper writes: one value tree named
// "JUCEPrivateData" without children, holding a few named numbers or switches, within 256 bytes.
bool tessmar_vst3_private_data_fits(const void* data, size_t size);

// The LV2 client's state string, "<byte count>.<Base64 of the block>", decoded into `block`. False,
// with `block` left as it was, when the count is not a plain decimal from 1 to the largest state the
// plug-in reads, or the text after the dot is not that many bytes in JUCE's Base64 (a cut or damaged
// string). `size` counts the bytes of `text`; a zero byte ends it earlier.
bool tessmar_lv2_state_from_text(const char* text, size_t size, juce::MemoryBlock& block);
