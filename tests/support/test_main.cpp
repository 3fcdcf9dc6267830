// Test main for binaries that need no JUCE: runs every test in a fresh HOME.
#include "test_home.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tessmar_test::enter_fresh_home();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tessmar_test::remove_fresh_home();
    return result;
}
