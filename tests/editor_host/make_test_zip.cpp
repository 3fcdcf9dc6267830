// Builds zip archives for the editor host's drop tests.
//
//   tessmar-test-zip OUT.zip NAME=SOURCE...
//
// Each entry is stored as NAME (verbatim: "../x" and absolute names stay as they are) with the bytes
// of the file SOURCE; a SOURCE that is a symbolic link gives a link entry.
#include <juce_core/juce_core.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: tessmar-test-zip OUT.zip NAME=SOURCE...\n");
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::ZipFile::Builder builder;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8(argv[i]);
        if (!arg.containsChar('='))
        {
            std::fprintf(stderr, "tessmar-test-zip: not NAME=SOURCE: %s\n", argv[i]);
            return 2;
        }
        builder.addFile(cwd.getChildFile(arg.fromLastOccurrenceOf("=", false, false)), 6,
                        arg.upToLastOccurrenceOf("=", false, false));
    }
    const auto out = cwd.getChildFile(juce::String::fromUTF8(argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream(out);
    if (!stream.openedOk() || !builder.writeToStream(stream, nullptr))
    {
        std::fprintf(stderr, "tessmar-test-zip: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
