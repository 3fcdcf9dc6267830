// Writes the seed archives of fuzz_pack_import into a folder:
//
//   make_pack_seeds OUT_FOLDER
//
// Small valid packs and update archives, and archives holding the entries an installer must not
// trust: "../" and absolute names, backslashes, very long names, empty and duplicate entries,
// entries that flatten to one name, a folder entry over a file, a link entry, names that are not
// UTF-8, and pack names that are no plain folder name.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Entries = std::vector<std::pair<std::string, std::string>>;

// Packs the entries in the order given, repeated names included, each at the same compression
// level: 0 stores the bytes as they are, 9 packs them hardest. The fixed time stamp keeps the
// run's clock out of the archive.
juce::MemoryBlock zip_of(const Entries& entries, int level)
{
    juce::ZipFile::Builder builder;
    // The builder owns each stream and reads it only in writeToStream, so the stream keeps its own
    // copy of the bytes. The month counts from zero: 2020, 0, 1 is the first of January.
    for (const auto& [name, bytes] : entries)
        builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), level,
                         juce::String::fromUTF8(name.data(), static_cast<int>(name.size())),
                         juce::Time(2020, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

// Every occurrence of `from` replaced by `to` of the same length (names in both headers).
void patch(juce::MemoryBlock& block, const std::string& from, const std::string& to)
{
    // Equal lengths matter because a zip records the length of each name and the offsets of its
    // parts. Its checksums cover an entry's data, not its name, so a renamed entry still reads as
    // intact.
    auto* bytes = static_cast<char*>(block.getData());
    // The sum on the left keeps the test right for a block shorter than the pattern: with 3 bytes
    // and a 6-byte pattern, 0 + 6 <= 3 fails at once, where an unsigned 3 - 6 would wrap round.
    for (size_t i = 0; i + from.size() <= block.getSize(); ++i)
        if (std::equal(from.begin(), from.end(), bytes + i))
            std::copy(to.begin(), to.end(), bytes + i);
}

} // namespace

// Builds every seed in memory and writes them at the end. Returns 2 for a wrong call, 1 when the
// folder or a seed cannot be written.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_pack_seeds OUT_FOLDER\n");
        return 2;
    }
    // A relative argument is taken from the working directory, an absolute one as it stands.
    const juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1])));
    if (!out.createDirectory())
        return 1;
    const std::string preset = "TORV Tessmar_PRESET:QUJD:ENDLead(A10)";
    // With ".txt" this makes 304 bytes, over the 255 that common file systems allow for one name.
    const std::string long_name(300, 'n');

    // Each key becomes a file name in the folder. "valid" has to stay first, as seeds[0] is reused
    // below.
    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds {
        { "valid", zip_of({ { "a.txt", preset }, { "folder/B.TXT", preset }, { "c.wav", "RIFF" } }, 9) },
        { "stored", zip_of({ { "a.txt", preset }, { "b.txt", "b" } }, 0) },
        { "empty_archive", zip_of({}, 9) },
        { "escapes", zip_of({ { "../x.txt", "x" },
                              { "/abs.txt", "abs" },
                              { "a/../../b.txt", "b" },
                              { "..\\..\\c.txt", "c" },
                              { "~.txt", "home" },
                              { "..txt", "dots" },
                              { ".txt", "hidden" } },
                            6) },
        { "long_names", zip_of({ { long_name + ".txt", "long" },
                                 { std::string(200, '/') + "d.txt", "d" },
                                 { std::string(2000, 'x') + ".txt", "longer" } },
                               6) },
        { "zero_length", zip_of({ { "one.txt", "one" }, { "zero.txt", "" }, { "three.txt", "three" } }, 6) },
        { "duplicates", zip_of({ { "dup.txt", "first" }, { "dup.txt", "second" }, { "DUP.txt", "third" } }, 6) },
        { "over_link", zip_of({ { "Out.txt", "through the link?" }, { "Old.txt", "new" } }, 6) },
        { "flattened_twice", zip_of({ { "A/Lead.txt", "a" }, { "B/Lead.txt", "b" }, { "Pad.txt", "pad" } }, 6) },
        { "mac_companions", zip_of({ { "__MACOSX/._a.txt", "mac" }, { "._a.txt", "mac" }, { "a.txt", "a" } }, 6) },
        { "odd_names", zip_of({ { "Pad:x (soft).txt", "pad" },
                                { "tab\tline\n.txt", "t" },
                                { " .txt", "space" },
                                { "QQ.txt", "not utf-8" } },
                              6) },
        { "update", zip_of({ { "dir/", "" },
                             { "dir/file.bin", "bin" },
                             { "Old.bin", "new" },
                             { "TORV Tessmar_UPDATE_150_ReadMe.txt", "read me" } },
                           6) },
        { "update_folder_over_file", zip_of({ { "Old.bin/", "" }, { "new.bin", "new" } }, 0) },
        { "update_escapes", zip_of({ { "Sub/x.bin", "through the link?" },
                                     { "Sub/new/x.bin", "new folders there?" },
                                     { "../up.bin", "up" },
                                     { "/abs.bin", "abs" },
                                     { "C:\\win.bin", "win" } },
                                   6) },
    };
    // These bytes are not valid UTF-8 and cannot pass through juce::String, so a placeholder of
    // the same six bytes is packed first and overwritten here.
    for (auto& [name, bytes] : seeds)
        if (name == "odd_names")
            patch(bytes, "QQ.txt", "\xff\xfe.txt");

    // A link entry, made from a link on disk.
    const juce::File temp = out.getChildFile("link_source.tmp");
    const juce::File link = out.getChildFile("link.tmp");
    temp.replaceWithText("target");
    link.deleteFile();
    // Where the file system refuses links, this seed is left out and the run goes on.
    if (temp.createSymbolicLink(link, true))
    {
        juce::ZipFile::Builder builder;
        builder.addFile(link, 6, "link.txt");
        builder.addFile(link, 6, "Sub");
        juce::MemoryOutputStream stream;
        builder.writeToStream(stream, nullptr);
        seeds.emplace_back("link_entry", stream.getMemoryBlock());
    }
    // Deleted only now, because the builder reads the link from disk while it writes.
    link.deleteFile();
    temp.deleteFile();

    // Pack names carried in front of a valid archive.
    const auto valid = seeds[0].second;
    // The archive above is a copy, since adding to the vector may move its elements.
    for (const char* name : { "..", ".hidden", "~", "Other", "a\\b", "Fuzz", "\xc3\x28" })
    {
        juce::MemoryBlock named;
        const std::string head = std::string("N=") + name + "\n";
        named.append(head.data(), head.size());
        named.append(valid.getData(), valid.getSize());
        // Hex gives names like ".." or "a\b" a plain file name: ".." becomes "named_2e2e".
        seeds.emplace_back(
            "named_" + juce::String::toHexString(name, static_cast<int>(std::strlen(name)), 0).toStdString(), named);
    }

    for (const auto& [name, bytes] : seeds)
        if (!out.getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize()))
            return 1;
    return 0;
}
