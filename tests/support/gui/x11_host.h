// What a plug-in host does for the plug-in's windows on X11 and JUCE leaves to it.
//
// JUCE installs its X error handlers only in its own stand-alone applications; inside a host the
// host's handlers apply. Xlib's default handler ends the process on any error, such as a window
// property atom that a bare X server without a window manager does not know. The editor host tool
// and the GUI tests call this once, as a host would, before they open windows.
#pragma once

namespace tessmar::gui
{

// Installs an X error handler that ignores protocol errors. Does nothing without libX11.
void install_host_x_error_handler();

} // namespace tessmar::gui
