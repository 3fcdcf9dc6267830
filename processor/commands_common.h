// Helpers shared by the dispatcher's command groups (commands_*.cpp).
#pragma once

#include "post_text.h"
#include "root_engine.h"

namespace tessmar::commands
{

inline RootEngine* as_root_engine(ProcessorEngine* engine) noexcept
{
    return dynamic_cast<RootEngine*>(engine);
}

} // namespace tessmar::commands
