/*
 * Draws the strip of notices about taken setups and the card that says sharing is closed. The bar
 * reads the controller's `notices` list and draws a row for each entry, with buttons that depend
 * on whether it tells of an update. Skipping or acknowledging edits the saved state and then has
 * the list worked out again, which is what makes the row go. Putting back takes a detour through a
 * question on the main window, and a problem with it comes back to the row through
 * `putBackProblem`.
 */
#include "Quendal/Vennick/NoticesBar.h"

#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
using quendalkit::ShelfNotice;
using quendalkit::ShelfNoticeKind;

std::string NoticesBar::putBackQuestion(const ShelfNotice& notice) {
    return "Put back “" + support::shown::title(notice.title) + "”?";
}

// Names the parts that the take record saved from before the take. With no record for this item
// the list handed to the wording is empty.
std::string NoticesBar::putBackWords(const ShelfNotice& notice) const {
    const quendalkit::TakeRecord* take = controller->state.get().take(notice.vennickId);
    const std::vector<std::string> parts = take ? take->beforeParts : std::vector<std::string>{};
    return "Your settings for " + quendalkit::RecipeWording::list(parts) +
           " go back to how they were just before you took it, and the copy you took is removed. Anything you changed in those parts since then is lost.";
}

// Works on a copy of the whole state: the notice box changes the copy's notices, and `commit`
// hands the result back to the controller. The strip draws `notices`, not the state, so the
// recomputation has to follow the commit or the row would stay.
void NoticesBar::dismiss(const ShelfNotice& notice) const {
    VennickController& venue = controller.get();
    auto copy = venue.state.get();
    quendalkit::NoticeBox::dismiss(notice.id, copy.notices);
    venue.commit(std::move(copy));
    venue.recomputeNotices();
}

// Both texts are built before the window is shown, so the question describes the take as it was
// when the button was pressed. Without a shell there is nowhere to ask, and nothing is put back.
void NoticesBar::askPutBack(const ShelfNotice& notice) const {
    const std::string question = putBackQuestion(notice);
    const std::string words = putBackWords(notice);
    std::weak_ptr<VennickController> weak = controller.get().weak_from_this();
    if (!*shell) return;
    (*shell)->showWindow(std::nullopt);
    (*shell)->confirm(question, words, "Put back", [weak, notice] {
        // The answer may come much later, so the controller is held weakly and the notice by
        // value. If the controller is gone, a "yes" does nothing.
        if (auto venue = weak.lock()) venue->putBack(notice);
    });
}

// Stacks the message, the extra lines of an update, the buttons and, if there is one, the put-back
// problem. The message falls back to the setup's title when the venue sent none.
Element NoticesBar::row(const ShelfNotice& notice) const {
    VennickController& venue = controller.get();
    const bool update = notice.kind == ShelfNoticeKind::update;
    std::vector<Element> lines;
    // The venue's words, cut before the row measures them.
    lines.push_back(
        Text(notice.message.empty() ? support::shown::title(notice.title) : support::shown::sentence(notice.message))
            .font(Brand::subheadline)
            .fixedSize(false, true));
    if (update) {
        const quendalkit::TakeRecord* take = venue.state.get().take(notice.vennickId);
        // The line needs a take record that names a recipe and a store that says this copy was
        // changed. If one of them is missing, it is left out.
        if (take && take->recipeID && venue.recipes() && venue.recipes()->hasChangedTakenCopy(*take->recipeID))
            lines.push_back(Text(std::string(changedCopy)).font(Brand::caption).foregroundStyle(Color::secondary()));
        if (!notice.note.empty())
            lines.push_back(Text("“" + support::shown::note(notice.note) + "”")
                                .font(Brand::subheadline)
                                .foregroundStyle(Color::secondary())
                                .fixedSize(false, true));
    }
    std::vector<Element> buttons;
    // The closures keep a copy of the bar, since they run after this call has returned.
    const auto self = *this;
    if (update) {
        std::weak_ptr<VennickController> weak = venue.weak_from_this();
        buttons.push_back(Button("See update", [weak, notice] {
                              auto v = weak.lock();
                              if (!v) return;
                              // The empty completion handler has a purpose: it captures `v`, which
                              // keeps the controller alive while its own coroutine runs.
                              runtime::spawn(runtime::mainQueue(), v->seeUpdate(notice), [v](auto) {});
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)));
        buttons.push_back(Button("Skip", [self, notice] {
                              self.dismiss(notice);
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    } else {
        // "Put back" depends on the controller's answer, but "OK" is there either way, so a notice
        // that can't be put back can still be cleared.
        if (venue.canPutBack(notice))
            buttons.push_back(Button("Put back", [self, notice] {
                                  self.askPutBack(notice);
                              }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)));
        buttons.push_back(Button("OK", [self, notice] {
                              self.dismiss(notice);
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    }
    lines.push_back(HStack(center, 8, Children(std::move(buttons))));
    // A "Put back" that could not be written says so on its notice.
    if (const auto& problem = venue.putBackProblem.get(); problem && problem->noticeID == notice.id) {
        const Color bad = StatusChip::textColor(StatusChip::bad);
        lines.push_back(
            HStack(top, 6,
                   {
                       Image("exclamationmark.triangle.fill").foregroundStyle(bad),
                       Text(problem->text).font(Brand::subheadline).foregroundStyle(bad).fixedSize(false, true),
                   })
                .accessibilityElement(Semantics::Children::combine));
    }

    // Violet marks an update, amber a setup taken off the shelf. The fill is the same hue at a
    // tenth of its strength and the border at about a third.
    const Color icon = update ? Brand::accentText : amber;
    const Color fill = update ? Brand::violet.opacity(0.1) : amber.opacity(0.1);
    const Color border = update ? Brand::violetBright.opacity(0.35) : amber.opacity(0.35);
    return HStack(top, 10,
                  {
                      Image(update ? "arrow.triangle.2.circlepath" : "exclamationmark.circle.fill")
                          .font(Font::system(16))
                          .foregroundStyle(icon),
                      VStack(leading, 6, Children(std::move(lines))),
                      Spacer(0),
                  })
        .padding(12)
        .background(RoundedRectangle(10, true).fill(fill))
        .overlay(RoundedRectangle(10, true).strokeBorder(border, 1))
        .accessibilityElement(Semantics::Children::contain);
}

// Rows are keyed by notice id, so a row keeps its identity when another one is dismissed. An empty
// list returns before the padding is applied, so no gap of 16 points is left above the page.
Element NoticesBar::body() const {
    const auto& notices = controller->notices.get();
    if (notices.empty()) return Empty();
    return VStack(center, 8,
                  {ForEach(
                      notices, [](const ShelfNotice& n) { return n.id; },
                      [this](const ShelfNotice& n) { return row(n); })})
        .padding(EdgeInsets{0, 0, 16, 0}); // apart from the page below
}

// The reason goes through `support::shown` because it is the venue's text. The contact is inserted
// as given, directly before the closing full stop, so it should not bring its own.
std::string SharingClosedCard::message(const std::string& reason, const std::string& contact) {
    return "Sharing setups is closed for this Mac: " + support::shown::sentence(reason) +
           " Everything else in Norvane keeps working. If you think this is a mistake, write to " + contact + ".";
}

// The text with the contact can be selected, so the user can copy where to write.
Element SharingClosedCard::body() const {
    return BrandCard({
        Text("You can no longer share setups").font(Font::system(16, FontWeight::semibold, FontDesign::rounded)),
        Text(message_).font(Brand::subheadline).fixedSize(false, true).textSelection(true),
        Text("Your own recipes are still yours and still working.")
            .font(Brand::caption)
            .foregroundStyle(Color::secondary()),
    });
}

} // namespace vennickapp
