// Every test program runs with the user's preferences in a private temporary folder, so
// tests never read or change the real ones and parallel test processes never share them.

#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    quillary::test::TemporaryDirectory configuration;
    ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
