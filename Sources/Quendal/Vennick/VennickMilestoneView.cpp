/*
 * Shows a milestone as a burger with its title and detail, lands the burger with a spring and
 * later folds the card away towards its top edge. The timeline task drives this by setting landed,
 * then folded, which the body reads for the burger and for the card's scale and opacity. Turning
 * on reduced motion puts the card in its landed, unfolded look at once, and motionOff keeps the
 * timeline from animating further.
 */
#include "Quendal/Vennick/VennickMilestoneView.h"

#include "Quendal/Vennick/MilestoneBurger.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

double VennickMilestoneView::springResponse(const quendalkit::VennickMilestone& m) {
    // A response of 0.25 against 0.48 makes a pickle's spring about twice as quick as the other
    // kinds', with the same damping.
    return m.kind.which == quendalkit::VennickMilestone::Kind::Case::pickle ? 0.25 : 0.48;
}

runtime::Task<void> VennickMilestoneView::timeline() const {
    // A copy of the view: its state is the shown card's, and the environment value is read
    // again through `motionOff`, which the body keeps current.
    if (*reduceMotion) co_return;
    landed.set(false);
    folded.set(false);
    co_await runtime::sleepFor(runtime::seconds(prepare));
    // Reduced motion may come on during the sleep; going on would animate over the resting look
    // the change handler has set.
    if (*motionOff) co_return;
    withAnimation(Animation::spring(springResponse(milestone_), dampingFraction, 0), [this] { landed.set(true); });
    // Counted from the landing, so the fold begins about prepare + duration() - foldLead seconds
    // after the task starts.
    co_await runtime::sleepFor(runtime::seconds(milestone_.duration() - foldLead));
    if (*motionOff) co_return;
    withAnimation(Animation::easeIn(foldDuration), [this] { folded.set(true); });
}

Element VennickMilestoneView::body() const {
    const quendalkit::VennickMilestone& m = milestone_;
    const bool isFolded = *folded;
    const std::string announcement = m.title() + ". " + m.detail();
    return VStack(center, 10,
                  {
                      MilestoneBurger(m.rank, m.pickles, 1, m.introducedLayer(), m.dropsPickle(), *landed),
                      Text(m.title()).font(Font::system(19, FontWeight::semibold, FontDesign::rounded)),
                      Text(m.detail())
                          .font(Brand::subheadline)
                          .foregroundStyle(Color::secondary())
                          .frame(FrameSpec{.maxWidth = 310})
                          .fixedSize(false, true),
                  })
        .multilineTextAlignment(TextAlignment::center)
        .padding(EdgeInsets{16, 22, 16, 22})
        .background(RoundedRectangle(14, true).fill(Color(Color::Semantic::windowBackground)))
        .overlay(RoundedRectangle(14, true).strokeBorder(Brand::violet.opacity(0.44), 1))
        .shadow(Color::black().opacity(0.17), 12, 0, 5)
        .scaleEffect(isFolded ? foldedScaleX : 1, isFolded ? foldedScaleY : 1, UnitPoint::top())
        .opacity(isFolded ? 0 : 1)
        .allowsHitTesting(false)
        .accessibilityHidden()
        .onAppear([this, announcement] {
            // The card is hidden from accessibility, so the announcement below is what carries its
            // title and detail.
            motionOff.set(*reduceMotion);
            presenter->announce(announcement);
        })
        .onChange(*reduceMotion,
                  [this](const bool&, const bool& now) {
                      motionOff.set(now);
                      if (!now) return;
                      landed.set(true); // outside any animation: at once
                      // A fold already under way is undone, so the card stays readable until it is
                      // removed.
                      folded.set(false);
                  })
        .task([self = *this]() { return self.timeline(); }, Key(m.id()));
}

} // namespace vennickapp
