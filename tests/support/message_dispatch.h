// JUCE's own one-message dispatch, for tests that deliver posted messages one at a time (the
// modal-loop-free build has no runDispatchLoopUntil). Declared once here: test files include several
// helpers that use it.
#pragma once

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
