// The user-lock file "userlock.txt" in the preferences folder: 256 characters, "1" for a locked
// control and "0" for an unlocked one, in element order, with no line end.
#pragma once

// Writes the file from 256 flags. The text goes to a temporary file first, which then replaces the
// old one in one rename, so the engine never reads a missing or half-written file (it would take
// that for "everything locked"). A failed write is not reported; the old file stays.
void _TORV_set_all_lock_user(const bool* locks);

// Reads the 256 flags: characters beyond the file's end read as unlocked; a file that is missing or
// cannot be read counts every control as locked, as the engine reads it.
void _TORV_get_all_lock_user(bool* locks);
