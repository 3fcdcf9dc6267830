// Opens the folders that the recorder asks for (its export folder on a second "Export" press). The
// engine thread only raises a request; the processor's timer on the message thread serves it, editor
// or not.
#pragma once

#include <juce_events/juce_events.h>

namespace tessmar
{

// Takes a waiting request and, when the folder still exists, hands it to the desktop's opener as a
// single argument (no shell). True when an opener was started. [message thread]
bool serve_folder_request();

} // namespace tessmar
