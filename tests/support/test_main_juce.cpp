// Test main for binaries that use JUCE: a fresh HOME, then JUCE's message manager for the whole run.
#include "test_home.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    tessmar_test::enter_fresh_home();
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        result = RUN_ALL_TESTS();
    }
    tessmar_test::remove_fresh_home();
    return result;
}
