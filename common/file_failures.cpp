/*
 * Maps an errno code to a short phrase, with one wording for codes that share a practical cause.
 */
#include "file_failures.h"

#include <cerrno>

namespace tessmar
{

juce::String file_failure_reason(int error)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
            return "output folder doesn't exist";
        case EISDIR:
            return "a folder already has this name";
        case ENAMETOOLONG:
            return "the name is too long for this disk";
        case ENOSPC:
        // A used-up quota gives this code even while the disk has free space.
        case EDQUOT:
            return "the disk is full";
        case EFBIG:
            return "the file is larger than this disk or system allows";
        case EACCES:
        case EPERM:
        case EROFS:
            return "the folder can't be written to";
        default:
            // Zero lands here too, as "(system error 0)".
            return "the file couldn't be written (system error " + juce::String(error) + ")";
    }
}

} // namespace tessmar
