#pragma once
// The shelf a new simulated venue starts with: a few cooks and their public setups, every one
// within the shared-setup limits.

#include <string>
#include <vector>

#include "Support/JSONValue.h"

namespace simweb::venue {

struct DemoShelf {
    struct Cook {
        std::string handle;
        int kitchenDays = 0;
    };
    struct Item {
        std::string id, cook;
        support::JSONValue
            share; // the fields a share sends: title, line, parts, gear, requirements, document, formatVersion
        int keeps = 0;
        int ageDays = 0;
    };
    std::vector<Cook> cooks;
    std::vector<Item> items;
};

const DemoShelf& demoShelf();

} // namespace simweb::venue
