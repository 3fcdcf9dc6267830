// The way tests, benchmarks and tools reach a processor's effect tree; the editor never does (it
// sees the engine through posts and what the processor hands it at opening).
#pragma once

#include "PluginProcessor.h"

namespace tessmar
{

struct EngineAccess
{
    static Engine_FX_Chain* chain_root(ProcessorEngine* engine) noexcept
    {
        return engine != nullptr ? engine->chain_root() : nullptr;
    }
};

namespace test
{
// The root of the processor's effect tree; null without one.
inline Engine_FX_Chain* chain_root(KALPAudioProcessor& p) noexcept
{
    return EngineAccess::chain_root(p.get_engine());
}
} // namespace test

} // namespace tessmar
