/*
 * Runs file work on a low-priority thread, fed through a ring of slots by one producer. The three
 * counters only go up: slots from _retired up to _done await their replies, those from _done up to
 * _submitted await the writer. Each release store of a counter, met by an acquire load, hands the
 * slot's contents across.
 */
#include "file_writer.h"

#include "docs/shape_files.h"

#include <utility>

namespace tessmar
{

FileJob::~FileJob()
{
    delete[] path;
    delete[] prefix;
    delete[] failure;
    delete[] shown;
    delete[] saved;
}

FileWriter::FileWriter(std::function<void(FileJob&)> perform)
    : juce::Thread("File writer")
    , _perform(std::move(perform))
{
    startThread(juce::Thread::Priority::low);
}

FileWriter::~FileWriter()
{
    signalThreadShouldExit();
    // Wakes a writer blocked in acquire(), which the exit flag alone would not do.
    _wake.release();
    // No timeout: a preset being saved is finished before the plug-in goes.
    stopThread(-1);
}

FileJob* FileWriter::begin() noexcept
{
    const uint32_t submitted = _submitted.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap; with 40 submitted and 8 retired the
    // difference is 32, so the ring is full.
    if (submitted - _retired >= kSlots)
        return nullptr;
    return &_slots[submitted % kSlots];
}

void FileWriter::submit() noexcept
{
    _submitted.store(_submitted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    _wake.release();
}

bool FileWriter::write_file(const juce::File& target, juce::MemoryBlock& bytes, bool only_if_missing)
{
    FileJob* job = begin();
    if (job == nullptr)
        return false;
    job->kind = FileJob::Kind::file;
    job->target = target;
    job->bytes.swapWith(bytes);
    job->only_if_missing = only_if_missing;
    submit();
    return true;
}

void FileWriter::reserve_map_room(size_t records)
{
    for (FileJob& job : _slots)
        job.map.reserve(records);
}

bool FileWriter::wait_until_idle(int timeout_ms) const
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeout_ms);
    while (_done.load(std::memory_order_acquire) != _submitted.load(std::memory_order_acquire))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

void FileWriter::run()
{
    for (;;)
    {
        _wake.acquire();
        uint32_t done = _done.load(std::memory_order_relaxed);
        // One wake may drain several jobs, so a later wake can find none left.
        while (done != _submitted.load(std::memory_order_acquire))
        {
            // Exit overrides a hold, or the destructor would wait forever.
            while (_held.load(std::memory_order_acquire) && !threadShouldExit())
                juce::Thread::sleep(1);
            FileJob& job = _slots[done % kSlots];
            if (job.kind == FileJob::Kind::file)
            {
                if (!job.only_if_missing || !job.target.exists())
                    sgxml::replace_file_contents(job.target, job.bytes);
                // Emptied before _done moves on, since the engine thread may reuse the slot after
                // that.
                job.target = juce::File();
                job.bytes.reset();
            }
            else
                _perform(job);
            _done.store(++done, std::memory_order_release);
        }
        if (threadShouldExit())
            return;
    }
}

} // namespace tessmar
