// Every test program runs with the user's preferences and data (the record of copies sent)
// in private temporary folders, so tests never read or change the real ones and parallel
// test processes never share them.

#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    quillary::test::TemporaryDirectory configuration;
    ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    quillary::test::TemporaryDirectory data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
