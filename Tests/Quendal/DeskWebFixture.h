#pragma once
// A whole app on the demo desk with the desk's simulated web running beside it, as the app starts
// it: tests that talk to the venue over TLS derive from this.

#include <gtest/gtest.h>

#include <string>

#include "Quendal/Shell/WebDesk.h"
#include "ShellFixture.h"

namespace shelltest {

struct DeskWebFixture : ShellFixture {
    shell::WebDesk web;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        ASSERT_TRUE(shell::Shared::launch());
        rt.runUntilIdle();
    }
    void TearDown() override { web.stop(); }
};

} // namespace shelltest
