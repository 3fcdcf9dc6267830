// Where the engine hands the files it writes while it may be running on the audio thread: the
// owner (the processor's writer thread) writes them later, off that thread.
#pragma once

#include <juce_core/juce_core.h>

class FileSink
{
public:
    virtual ~FileSink() = default;

    // Takes `bytes` over (they are left empty) and replaces `target` with them atomically later;
    // with `only_if_missing` nothing is written when `target` exists by then. False, with nothing
    // taken, when the sink cannot take more work.
    virtual bool write_file(const juce::File& target, juce::MemoryBlock& bytes, bool only_if_missing) = 0;
};
