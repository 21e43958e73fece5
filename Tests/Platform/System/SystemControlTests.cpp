/*
 * Reads a hardware value from a simulated system in two steps: a call with a null buffer asks for
 * the size, a second one fills the buffer. The size argument goes in as the room available and
 * comes back as the bytes needed or written, or as 0 after a failed lookup.
 */
#include "Platform/System/SystemControl.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::system;

TEST(SystemControl, HardwareModelBySizeThenValue) {
    SimulatedSystem system(SimulatedSystem::demoDescription());
    std::size_t size = 0;
    ASSERT_EQ(controlByName(system, "hw.model", nullptr, &size), 0);
    EXPECT_EQ(size, 8u); // "Mac15,6" and its NUL
    std::vector<char> buffer(size, 'x');
    ASSERT_EQ(controlByName(system, "hw.model", buffer.data(), &size), 0);
    EXPECT_STREQ(buffer.data(), "Mac15,6");

    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    ASSERT_EQ(controlByName(system, "hw.model", small, &size), 0);
    EXPECT_EQ(size, 4u);
    // No NUL fits in the four bytes, so the string is built with an explicit length.
    EXPECT_EQ(std::string(small, 4), "Mac1"); // cut, never past the buffer
}

TEST(SystemControl, UnknownNamesAndMissingValues) {
    auto description = SimulatedSystem::demoDescription();
    description.model.clear();
    SimulatedSystem system(description);
    std::size_t size = 99;
    EXPECT_EQ(controlByName(system, "hw.model", nullptr, &size), -1);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(controlByName(SimulatedSystem(SimulatedSystem::demoDescription()), "hw.ncpu", nullptr, &size), -1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(controlByName(system, "hw.model", nullptr, nullptr), -1);
}
