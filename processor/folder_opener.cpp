/*
 * Passes a requested path to the launcher only when it is absolute and names an existing folder.
 */
#include "folder_opener.h"

#include "Folder_Open_Request.h"
#include "launcher.h"

namespace tessmar
{

bool serve_folder_request()
{
    juce::String path;
    if (!folder_request::take(path))
        return false;
    if (!juce::File::isAbsolutePath(path) || !juce::File(path).isDirectory())
        return false;
    return gui::Launcher::open(path);
}

} // namespace tessmar
