#pragma once
// Where the drawer window is, for flows that reopen it at the same place.

#include <optional>
#include <string>

#include "Quendal/Seams/WindowSystem.h"

namespace shell {

class DrawerWindowReader {
  public:
    class Reader {
      public:
        struct Placement {
            // The window frame's top-right corner: its right edge and its top edge (window
            // coordinates grow downward, so the top edge is the frame's smallest y).
            double maxX = 0, minY = 0;
            std::string screen;
            friend bool operator==(const Placement&, const Placement&) = default;
        };
        explicit Reader(seams::ShellWindow& drawer) : drawer_(drawer) {}
        // With the drawer visible: the recorded placement (recorded from the window first when
        // none is); otherwise forgets it and returns none.
        std::optional<Placement> captureOpeningPlacement();

      private:
        seams::ShellWindow& drawer_;
        std::optional<Placement> recorded_;
    };
};

} // namespace shell
