// Keys in the headless test host: the shared table of Return, Escape, Tab and Space cases,
// key handlers, the `.focused` binding and the local monitors.

#include <gtest/gtest.h>

#include "KeyCases.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"

using namespace viewkit;

TEST(KeyRules, TheSharedTableInTheTestHost) {
    for (const auto& c : keycases::cases()) {
        SCOPED_TRACE(c.name);
        runtime::TestRuntime rt;
        auto log = std::make_shared<std::vector<std::string>>();
        TestHost host(rt, make<keycases::KeyPage>(log));
        switch (c.setup) {
        case keycases::Setup::window: break;
        case keycases::Setup::fieldFocused: host.find(q::textField("Name")).focus(); break;
        case keycases::Setup::sheet: host.press("Open sheet"); break;
        case keycases::Setup::popover: host.press("Open popover"); break;
        case keycases::Setup::sheetPopover:
            host.press("Open sheet");
            host.press("Sheet popover");
            break;
        }
        for (const auto& k : c.keys) host.pressKey(k.code, k.flags);
        EXPECT_EQ(keycases::joined(*log), c.log);
        EXPECT_EQ(keycases::focusName(host.host().node(host.host().focusedNode())), c.focused);
        EXPECT_EQ(keycases::openPresentations(host.host()), c.open);
    }
}
