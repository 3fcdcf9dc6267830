// What a box tells the user about a file the plug-in could not write, move or remove.
#pragma once

#include <juce_core/juce_core.h>

namespace tessmar
{

// The reason, from the errno value that stopped the file work, as a phrase ("the disk is full").
juce::String file_failure_reason(int error);

} // namespace tessmar
