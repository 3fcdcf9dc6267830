// Flush-to-zero for code that runs outside a JUCE audio callback (tests, benchmarks, offline tools).
// The plug-in itself uses juce::ScopedNoDenormals in its callback; both set the same CPU modes.
#pragma once

namespace fnd
{

// Sets FTZ (and DAZ on x86-64) for the calling thread and restores the previous mode on destruction.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept;
    ~ScopedFlushDenormals() noexcept;
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned long long _saved = 0;
};

} // namespace fnd
