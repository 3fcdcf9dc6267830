/*
 * Saves a finished recording as a WAV file on a background thread, then frees its sample buffers
 * and prepares zeroed spare buffers for the next one. The thread reads its inputs without a lock,
 * so they must be set before it starts and left alone until it ends.
 */
#include "WR_Export_Class.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

WR_Export_Class::WR_Export_Class()
    : juce::Thread(juce::translate("WR_Export_to_Destop"), 0)
{
}

WR_Export_Class::~WR_Export_Class()
{
    // Must wait here: the base destructor would only wait after these members are gone.
    waitForThreadToExit(-1);
    delete[] left;
    delete[] right;
    delete[] spare_left;
    delete[] spare_right;
}

namespace
{

bool write_wav(const juce::File& file, int rate, const float* l, const float* r, int64_t frames)
{
    if (frames <= 0 || rate <= 0)
        return false;
    auto stream = std::make_unique<juce::FileOutputStream>(file, 16384);
    if (stream->failedToOpen())
        return false;
    // A missing right channel gives a mono file.
    const int channels = r != nullptr ? 2 : 1;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), static_cast<double>(rate), juce::AudioChannelSet::canonicalChannelSet(channels), 32, {}, 0));
    if (writer == nullptr)
        return false; // the stream is still ours and goes with it
    stream.release(); // the writer owns it now
    const float* chans[2] = { l, r };
    bool ok = true;
    int64_t done = 0;
    while (ok && done < frames)
    {
        // The writer takes an int count, so long recordings go out in pieces: 2500000 frames
        // become 1048576, 1048576 and 402848.
        const int chunk = static_cast<int>(std::min<int64_t>(frames - done, 1 << 20));
        const float* at[2] = { chans[0] + done, channels == 2 ? chans[1] + done : nullptr };
        ok = writer->writeFromFloatArrays(at, channels, chunk);
        done += chunk;
    }
    return ok;
}

} // namespace

void WR_Export_Class::run()
{
    const int rate = sample_rate;
    float* l = left;
    float* r = right;
    const int64_t frames = frame_count;
    // Stays empty unless the whole file is written, so an empty path means failure.
    written_file = juce::File();

    if (l != nullptr && juce::File::isAbsolutePath(target_path))
    {
        juce::File target(target_path);
        // An existing file is never appended to nor replaced: it may be an unrelated recording.
        if (target.exists())
            target = target.getNonexistentSibling();
        if (target.getParentDirectory().isDirectory() && write_wav(target, rate, l, r, frames))
            written_file = target;
        else if (target.existsAsFile() && target.getSize() == 0)
            target.deleteFile();
    }
    // The recording is given up whether or not it was saved. Clearing the pointers keeps the
    // destructor from freeing it twice.
    delete[] l;
    delete[] r;
    left = nullptr;
    right = nullptr;

    if (next_frames > 0 && spare_frames != next_frames)
    {
        delete[] spare_left;
        delete[] spare_right;
        spare_left = nullptr;
        spare_right = nullptr;
        spare_frames = 0;
        spare_left = new (std::nothrow) float[static_cast<size_t>(next_frames)]();
        spare_right = new (std::nothrow) float[static_cast<size_t>(next_frames)]();
        // Both spares or neither: if one allocation fails the other is released, and spare_frames
        // stays 0.
        if (spare_left != nullptr && spare_right != nullptr)
            spare_frames = next_frames;
        else
        {
            delete[] spare_left;
            delete[] spare_right;
            spare_left = nullptr;
            spare_right = nullptr;
        }
    }
}
