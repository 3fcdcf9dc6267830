// Opens web pages, folders and documents with the desktop's opener, without a shell.
//
// JUCE's own openers on Linux hand the path to /bin/sh, so a folder name holding "$(" or a
// backtick would run as shell code. Here the opener is started directly with the path as one
// argument (no shell, no quoting), and the process object is kept until it exits. Failures are
// silent. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

namespace tessmar::gui
{

class Launcher
{
public:
    // Starts the opener on `target` (an address or a path); false when it could not be started.
    static bool open(const juce::String& target);

    // The opener program; "xdg-open" unless replaced (tests put a recording script here).
    static void set_program(const juce::String& program);
    static juce::String program();

    // Openers started and not yet seen to exit.
    static int running();
};

} // namespace tessmar::gui
