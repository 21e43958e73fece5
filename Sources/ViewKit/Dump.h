#pragma once
// The built tree as indented text, one view per line, for readable test assertions:
//
//     VStack
//       HStack
//         Image fork.knife
//         Text "Recipes"
//         Menu "New recipe"
//           Button "Save this setup as a recipe"
//           Button "Scan my gear"
//
// Views of your own (components) are transparent unless `components` is set; stacks show
// their alignment and spacing, and spacers, shapes and modifiers show, with `layout`; fonts,
// colours and control styles show with `styles`; background and overlay content with
// `decorations`.

#include <string>

#include "ViewKit/Node.h"

namespace viewkit {

struct DumpOptions {
    bool components = false;
    bool layout = false;
    bool styles = false;
    bool decorations = false;
    bool menuItems = true;
};

std::string dumpTree(const Node& root, const DumpOptions& options = {}, int indent = 0);

// The texts and control titles shown, one per line, in reading order.
std::string plainText(const Node& root);

} // namespace viewkit
