// Preset packs on disk: installing a pack archive into a pack folder, rewriting a preset file's
// display name and tag for a pack, and the favourites export's file steps. The preset bar shows the
// outcomes; nothing here talks to the user. Message thread only.
//
// Archives and preset folders come from outside: a name that would leave the presets folder is
// refused, archive entries are flattened to their file names and read with a size cap, and every
// file is written under a staged name and renamed over the old one, so a failed write never loses
// a preset.
#pragma once

#include "gui/file_placement.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tessmar::presets
{

// The prefix of a pack archive's file name.
constexpr const char* kPackPrefix = "TORV Tessmar_PACK_";
// The largest archive entry installed.
constexpr juce::int64 kMaxPackEntryBytes = 16 * 1024 * 1024;
// The most a pack archive may declare: entries of any kind (10,000 presets, the most the list can
// address, with a companion each from a Mac archiver), and inflated bytes of the presets it installs.
constexpr int kMaxPackEntries = 20000;
constexpr juce::int64 kMaxPackBytes = 256 * 1024 * 1024;

// Renames `from` to `to`: 0, or -1 with errno set. Empty: rename(2).
using RenameStep = files::RenameStep;

struct PackInstall
{
    enum class Outcome
    {
        ignored,    // no such regular file: nothing to say
        not_a_pack, // the name lacks the prefix or names no plain folder of the presets folder, or the path
                    // is not valid UTF-8
        installed,  // `count` presets written (possibly none)
        failed,     // `error`: 1 not a zip, 2 folder, 3 entry unopened, 4 entry empty, too large or not of
                    // its declared size, 5 write (two presets of one file name among them), 6 more
                    // entries or bytes than a pack holds, 7 damaged (the end record, an entry's bytes or
                    // headers disagree with the directory), 8 zip64, or an entry encrypted or neither
                    // stored nor deflated (`feature` says which)
    };
    Outcome outcome = Outcome::ignored;
    juce::String pack_name;
    juce::File folder; // the pack folder
    int count = 0;
    int error = 0;
    juce::String feature; // error 8: "compression method 14", "encryption" or "zip64"
};

// Installs the ".txt" entries of the archive at `archive` into the pack folder of `presets`
// (skipping "__MACOSX" and "._" companions and names that cannot be text; names written without the
// archive's UTF-8 flag are code page 437). An archive whose end record disagrees with its
// directory, zip64, one that declares more than kMaxPackEntries entries, more than kMaxPackBytes of
// presets or one above kMaxPackEntryBytes, whose presets are encrypted, neither stored nor deflated
// or disagree with their local headers, or two of whose presets have one file name once flattened
// (names that differ only in letter case, where `ignore_case` or else the presets folder's file
// system takes them for one), is refused before anything is written; a preset whose bytes do not
// match its size and CRC-32 fails the install. The first failing entry stops the install. Every
// preset is written into a hidden staging folder of the pack folder first; only when all are written
// is each renamed onto its place (with `rename`), one rename each, what they replace kept linked in
// the staging folder until the last is in. A failed install, a failed rename among them, leaves the
// presets folder as it was: no new file, every replaced file as it was, no folder it made. A kill
// leaves every name with its old file or its new one, and a staging folder the library's next read
// removes. No folder is made for an archive without presets.
PackInstall install_pack(const juce::File& archive, const juce::File& presets, const RenameStep& rename = {},
                         std::optional<bool> ignore_case = {});

// The preset text `text` with everything after its last ":END" replaced by prefix + "/" + name and
// the old tag with its user and favourite flags cleared. The tag is the last "(...)" group of the
// tail (cut to four bytes, an empty one stays empty); a text without ":END" gets the new tail
// appended.
juce::String retag_preset_text(const juce::String& text, const juce::String& prefix, const juce::String& name);

// Rewrites the preset file `source` with `retag_preset_text` (name: its file name) into
// `destination`, then deletes `source` when the two differ (ignoring case). False, with both files
// as they were, when the source is no readable preset file or the destination cannot be written.
bool retag_preset_file(const juce::File& source, const juce::File& destination, const juce::String& prefix);

// The typed pack name reduced to the characters a pack name may hold: letters, digits, space and
// , ? ; + = * - _ " & ' $ % #.
juce::String clean_pack_name(const juce::String& typed);


// Moves each preset file `moved` (in order) into `pack` under its own file name, or the next free
// name ("Lead2.txt") when another file holds it, rewriting its tail for the pack `prefix`; then
// rewrites every ".txt" of `pack` and its sub-folders the same way in place and writes them, flat,
// as a zip archive to `archive`. A preset that cannot be moved stays where it was. Returns whether
// the archive was written.
bool export_pack(const juce::Array<juce::File>& moved, const juce::File& pack, const juce::String& prefix,
                 const juce::File& archive);

} // namespace tessmar::presets
