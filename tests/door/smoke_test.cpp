/*
 * Checks that the built door is present and executable, without starting it.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(Build, DoorBinaryExists)
{
    std::string door = std::string(VELDRO_BINARY_DIR) + "/veldro";
    EXPECT_EQ(0, access(door.c_str(), X_OK));
}
