/*
 * Draws the step where the user pairs the setup's gear with devices of their own. The body filters
 * the plan's matches to the gear that matters, makes a picker row for each and adds a few notes
 * from the plan. A pick goes straight to the session's choose; the buttons at the foot move the
 * session to another stage, with a new plan made first when going on to review.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Quendal/Vennick/TakeFlowSteps.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

namespace {

// The picker's tag for choosing no device.
constexpr const char* kNoDeviceTag = "none";

// Builds one row: the author's device and role on the left, a picker of the user's candidates on
// the right. The closures keep the session, the index and the shown tag by value and hold no
// reference to the match, which belongs to a plan that can be replaced.
Element matchRow(const std::shared_ptr<TakeSession>& session, const quendalkit::GearMatch& match) {
    std::vector<Option<std::string>> options;
    for (const auto& device : session->candidates(match.author))
        options.push_back({device.id(), support::shown::name(device.model)});
    // Added last and unconditionally, so the picker has a choice even when there are no
    // candidates.
    options.push_back({kNoDeviceTag, "Nothing like it connected"});
    const std::string shown = match.receiver ? match.receiver->id() : std::string(kNoDeviceTag);
    const std::int64_t index = match.authorIndex;
    // The getter returns the tag fixed when the row was built, so a new pick shows once the row is
    // built again from the plan.
    Binding<std::string> selection([shown] { return shown; },
                                   [session, index](std::string tag) {
                                       // Stays empty when no connected device has the tag, which
                                       // covers both the "none" choice and a device that has gone
                                       // since the list was made; choose then receives no device.
                                       std::optional<quendalkit::DeviceSignature> device;
                                       for (const auto& d : session->env.get().gear)
                                           if (d.id() == tag) {
                                               device = d;
                                               break;
                                           }
                                       session->choose(index, device);
                                   });
    const std::string model = support::shown::name(match.author.model);
    return HStack(center, 10,
                  {
                      VStack(leading, 1,
                             {
                                 Text(model).font(Brand::headline).lineLimit(2),
                                 Text(match.author.role).font(Brand::caption).foregroundStyle(Color::secondary()),
                             })
                          .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()}),
                      Image("arrow.right").foregroundStyle(Color::secondary()),
                      Picker("", selection, std::move(options))
                          .labelsHidden()
                          .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::center()})
                          .accessibilityLabel("Your device for " + model),
                  });
}

} // namespace

Element MatchStep::body() const {
    // A shared pointer, so the button and picker closures keep the session alive. shared_from_this
    // needs the session to be owned by a shared_ptr already.
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    std::vector<Element> items;
    items.push_back(PanelHeader("arrow.left.arrow.right", "Match the gear", "Theirs on the left, yours on the right"));
    const auto& plan = s->plan.get();
    const auto& setup = s->setup.get();
    // Without both a plan and a setup the step still shows its header and buttons, just no cards.
    if (plan && setup) {
        const auto relevant = setup->relevantGearIndices();
        // Pointers into the plan's own matches, good while this body runs and the plan is left
        // alone. A negative authorIndex is dropped before the cast, which would turn -1 into a
        // huge unsigned index.
        std::vector<const quendalkit::GearMatch*> shown;
        for (const auto& m : plan->matches)
            if (m.authorIndex >= 0 &&
                std::find(relevant.begin(), relevant.end(), static_cast<std::size_t>(m.authorIndex)) != relevant.end())
                shown.push_back(&m);
        if (!shown.empty()) {
            std::vector<Element> rows;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                rows.push_back(matchRow(session, *shown[i]));
                // Dividers go between rows only: three rows get two.
                if (i + 1 < shown.size()) rows.push_back(Divider());
            }
            items.push_back(BrandCard(Children(std::move(rows))));
            std::vector<Element> notes;
            for (const auto& line : plan->lines) {
                // The limit counts notes made, not lines read, so lines with nothing to say use up
                // no place. A line with both texts gives its offReason alone.
                if (notes.size() == 4) break;
                quendalkit::ReviewLine review(line);
                if (review.offReason) notes.push_back(Text(*review.offReason));
                else if (review.note) notes.push_back(Text(*review.note));
            }
            for (auto& n : notes)
                n = std::move(n).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true);
            if (!notes.empty()) items.push_back(BrandCard(Children(std::move(notes))));
        } else {
            items.push_back(BrandCard(
                {Text("This setup is not tied to any gear, so there is nothing to match.").font(Brand::subheadline)}));
        }
    }
    const bool update = std::holds_alternative<TakeSession::Updating>(s->source());
    items.push_back(HStack(center, 8,
                           {
                               Button("Review the changes",
                                      [session] {
                                          // Replanning is called before the stage is set, so
                                          // review is not entered ahead of it.
                                          session->replan();
                                          session->stage.set(TakeSession::Stage::review());
                                      })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                               Button("Back",
                                      [session, update] {
                                          // Going back skips the replan. An update returns to
                                          // review, any other take to the detail stage.
                                          session->stage.set(update ? TakeSession::Stage::review()
                                                                    : TakeSession::Stage::detail());
                                      })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                           }));
    return VStack(leading, 12, Children(std::move(items)));
}

} // namespace vennickapp
