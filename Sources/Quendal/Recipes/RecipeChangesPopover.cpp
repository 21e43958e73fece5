/*
 * Shows how the live settings differ from the active recipe and offers to keep them, put them back
 * or save them as a new recipe. body() limits the height and chooses between a plain and a
 * scrolling version of what content() builds; content() stacks the blocks that apply at the
 * moment. Buttons act through the save bar, the recipe store or the popover's own state. That
 * state is small: name switches between the closing buttons and the new-recipe form, and problem
 * holds the message of a failed save.
 */
#include "Quendal/Recipes/RecipeChangesPopover.h"
#include "Quendal/Seams/FieldText.h"

#include "Support/Unicode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ViewKit/Desktop.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using quendalkit::Recipe;
using quendalkit::SaveBarSection;

namespace {

const Color failedColor = StatusChip::textColor(StatusChip::bad);
const Color reviewColor = StatusChip::textColor(StatusChip::warn);

// The text without white space and line breaks, no-break and other Unicode spaces among them,
// at either end.
std::string popoverTrimmedName(std::string_view s) { return support::unicode::trimmedWhiteSpaceAndNewlines(s); }

} // namespace

// ---- height limit

Size PopoverHeightLimit::sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
    // The child is offered the limit as its height whatever the parent proposes, so the choice
    // made inside it is measured against the limit. The size returned is the child's own, which
    // lets short content make a short popover. Without a child, the limit itself is the height.
    if (subviews.empty()) return {proposal.width.value_or(0), height_};
    return subviews[0].sizeThatFits(ProposedSize{proposal.width, height_});
}

void PopoverHeightLimit::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
    if (subviews.empty()) return;
    // Placing must propose the same height as measuring did; with another height the child could
    // choose its other version and no longer fit the size it reported.
    subviews[0].place(bounds.origin, ProposedSize{bounds.width(), height_});
}

// A limit of 460 gives "PopoverHeightLimit(460)". The longest %g text still fits in the 48 bytes.
std::string PopoverHeightLimit::describe() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "PopoverHeightLimit(%g)", height_);
    return buf;
}

// ---- popover

double RecipeChangesPopover::heightCap(std::optional<double> visibleHeight) {
    // Takes the smaller of the two limits, and tallestHeight when no visible height is known. If
    // the margin were 40 and the tallest height 600, a visible height of 500 would give 460 and
    // one of 900 would give 600.
    if (visibleHeight && *visibleHeight - screenMargin < tallestHeight) return *visibleHeight - screenMargin;
    return tallestHeight;
}

// An initial name makes the form show in place of the closing buttons from the start.
RecipeChangesPopover::RecipeChangesPopover(std::optional<std::string> initialName)
    : dismiss(this, env::dismiss), name(this, std::move(initialName)), screenHeight(this, screenHeightKey),
      desktop(this, env::desktop) {}

Element RecipeChangesPopover::body() const {
    // A height source set in the environment wins over the key window's available height.
    const double cap = heightCap(*screenHeight ? (*screenHeight)() : (*desktop)->keyWindowAvailableHeight());
    // The first version that fits is used. fixedSize keeps the plain version at its full natural
    // height, so it fails the test when it is taller than the limit instead of being squeezed; the
    // scrolling version then takes over.
    Element fits =
        ViewThatFits(Axis::vertical, {
                                         content().fixedSize(false, true),
                                         ScrollView(Axis::vertical, content(), true).frame(std::nullopt, cap),
                                     });
    return CustomLayout(std::make_shared<PopoverHeightLimit>(cap), {std::move(fits)}).frame(width, std::nullopt);
}

Element RecipeChangesPopover::content() const {
    const auto active = recipes->active();
    const auto& confirmation = bar->confirmation();
    std::vector<Element> blocks;
    // These tests are independent, so several blocks can show at once, in this order. Only the
    // confirmation can appear without an active recipe, as the other blocks name it.
    if (active && recipes->isUnsettled()) blocks.push_back(notPutBack(*active));
    if (active && bar->saveFailed()) blocks.push_back(saveError(*active));
    if (confirmation && confirmation->canUndo) blocks.push_back(undoable(*confirmation));
    if (active && !bar->changedSections().empty()) blocks.push_back(changes(*active));
    return VStack(leading, 10, Children(std::move(blocks)))
        .padding(14)
        .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::topLeading()});
}

// The store's own cause is shown when it has one, and the general hint about the recipes file
// otherwise. The retry's result is dropped; content() decides from saveFailed() whether this block
// shows.
Element RecipeChangesPopover::saveError(const Recipe& recipe) const {
    return VStack(leading, 4,
                  {
                      Text("Could not save to " + support::unicode::isolated(recipe.name))
                          .font(Brand::subheadline)
                          .fontWeight(FontWeight::semibold),
                      Text("Your changes are still live. " +
                           recipes->writeFailureCause().value_or(
                               "Check that Norvane can write to " +
                               std::string(quendalkit::RecipeStore::kRecipesFileWords) + "."))
                          .font(Brand::caption)
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      Button("Try again", [self = *this] { (void)self.bar->save(); })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                  })
        .foregroundStyle(failedColor);
}

Element RecipeChangesPopover::notPutBack(const Recipe& recipe) const {
    std::vector<std::string> titles;
    for (const auto& [key, value] : recipes->unsettledParts()) titles.push_back(recipes->title(key));
    std::string list;
    // Joins the titles as a sentence would: one gives "Sound", two give "Sound and Windows", three
    // give "Sound, Windows and Input".
    for (std::size_t i = 0; i < titles.size(); ++i)
        list += (i == 0 ? "" : i + 1 == titles.size() ? " and " : ", ") + titles[i];
    // The button keeps this plain pointer, so the store must outlive it.
    quendalkit::RecipeStore* store = &recipes.get();
    return VStack(
               leading, 4,
               {
                   Text("Could not put back " + support::unicode::isolated(recipe.name) + "’s settings")
                       .font(Brand::subheadline)
                       .fontWeight(FontWeight::semibold),
                   Text(
                       "A recipe switch could not be saved, and " + list +
                       (titles.size() == 1 ? " still holds" : " still hold") +
                       " the settings from before it went back. Norvane puts " +
                       support::unicode::isolated(recipe.name) +
                       "’s back with the next save; until then changes there are not saved. Check that Norvane can write to its data folder.")
                       .font(Brand::caption)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true),
                   Button("Try again", [store] { (void)store->settlePending(); })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
               })
        .foregroundStyle(failedColor);
}

Element RecipeChangesPopover::undoable(const quendalkit::SaveBarController::Confirmation& c) const {
    return HStack(center, {
                              Text(c.message).font(Brand::subheadline),
                              Spacer(),
                              Button(c.undoTitle, [self = *this] { (void)self.bar->undoSave(); })
                                  .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                          });
}

// Having a name at all selects the form, even an empty one; only nullopt brings the closing
// buttons back. The "Saved to" heading depends on hasSavedChanges(), the same test that
// closingButtons() uses for "Keep changes".
Element RecipeChangesPopover::changes(const Recipe& recipe) const {
    const bool saved = bar->hasSavedChanges();
    return Group({
        VStack(leading, 3,
               {
                   saved ? Element(Text("Saved to " + support::unicode::isolated(recipe.name))
                                       .font(Brand::subheadline)
                                       .fontWeight(FontWeight::semibold)
                                       .accessibilityHeader())
                         : Empty(),
                   Text("Changed since you opened the window").font(Brand::caption).foregroundStyle(Color::secondary()),
               }),
        rows(recipe),
        name->has_value() ? newRecipeForm() : closingButtons(),
    });
}

Element RecipeChangesPopover::rows(const Recipe& recipe) const {
    const auto edited = bar->editedSections();
    const auto& startup = bar->startupParts();
    return VStack(
        leading, 8,
        {ForEach(
            edited, [](const SaveBarSection& s) { return s.id; },
            [&](const SaveBarSection& s) {
                // These three flags look up the recipe part, not the section's own id. They can
                // overlap, so the note below ranks them: held first, then add, then review.
                const bool add = !recipe.sections.contains(s.recipePart);
                const bool held = recipes->unsettledParts().contains(s.recipePart);
                const bool review = startup.contains(s.recipePart);
                const std::string part = recipes->title(s.recipePart);
                Element note =
                    held ? Text("Not put back to " + support::unicode::isolated(recipe.name) + "’s settings yet.")
                               .font(Brand::caption)
                               .fixedSize(false, true)
                    : add ? Text("Not part of " + support::unicode::isolated(recipe.name) +
                                 ". Live, not saved in a recipe.")
                                .font(Brand::caption)
                                .fixedSize(false, true)
                    : review ? Text("This setting already differed from " + support::unicode::isolated(recipe.name) +
                                    " when Norvane opened.")
                                   .font(Brand::caption)
                                   .fixedSize(false, true)
                             : Empty();
                // A held part gets neither add nor review as an action, which leaves "Put back"
                // alone in its row. The colour ignores held: a held part that is also missing from
                // the recipe still takes the review colour.
                return Group({
                    VStack(
                        leading, 4,
                        {
                            Text(s.title).font(Brand::subheadline).fontWeight(FontWeight::semibold),
                            std::move(note),
                            rowActions(s, add && !held, review && !held, part, support::unicode::isolated(recipe.name)),
                        })
                        .foregroundStyle(add || review ? Fill(reviewColor) : Fill(Color::primary())),
                    Divider(),
                });
            })});
}

// The recipe name arrives already isolated, so it is joined into the button title as it is.
Element RecipeChangesPopover::rowActions(const SaveBarSection& section, bool add, bool review, const std::string& part,
                                         const std::string& recipe) const {
    // Side by side each button keeps its one-line width; stacked, a button too long for the
    // popover may wrap.
    auto buttons = [&](bool sideBySide) {
        std::vector<Element> b;
        // Both cases call keepPart and differ only in the title, where add wins: part "Sound" and
        // recipe "Evening" give "Add Sound to Evening". keepPart takes the recipe part, whereas
        // putBack below takes the section's id.
        if (add || review)
            b.push_back(Button(add ? "Add " + part + " to " + recipe : std::string("Keep in recipe"),
                               [self = *this, key = section.recipePart] { (void)self.bar->keepPart(key); })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                            .fixedSize(sideBySide, true));
        // The visible title is the same in every row, so the accessibility label adds the
        // section's title to tell the buttons apart.
        b.push_back(Button("Put back", [self = *this, id = section.id] { self.bar->putBack(id); })
                        .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                        .accessibilityLabel("Put back " + section.title)
                        .fixedSize());
        return Children(std::move(b));
    };
    // The row is used when its one-line buttons fit the width, the stack otherwise. The fixed
    // widths in the row matter to this test: buttons free to shrink could pass it while being cut
    // short or wrapped.
    return ViewThatFits(Axis::horizontal, {HStack(center, 8, buttons(true)), VStack(leading, 4, buttons(false))});
}

Element RecipeChangesPopover::closingButtons() const {
    const bool saved = bar->hasSavedChanges();
    return HStack(center, 8,
                  {
                      saved ? Element(Button("Keep changes", [self = *this] { self.keepChanges(); })
                                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                          .fixedSize())
                            : Empty(),
                      Button("Make this a new recipe",
                             [self = *this] {
                                 // Setting name is what opens the form, already filled with the
                                 // suggested name. Without an active recipe a default-made UUID is
                                 // passed instead.
                                 const auto id = self.recipes->activeID();
                                 self.name.set(self.recipes->suggestedCopyName(id ? *id : quendalkit::UUID()));
                             })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                          .fixedSize(),
                  });
}

Element RecipeChangesPopover::newRecipeForm() const {
    // The setter stores a value even for empty text, so erasing the whole name leaves the form
    // open; only Cancel sets nullopt.
    Binding<std::string> text([self = *this] { return self.name->value_or(""); },
                              [self = *this](std::string v) { self.name.set(std::move(v)); });
    // Uses the same trimming as saveNew(), so a name of spaces alone disables Save.
    const bool canSave = !popoverTrimmedName(name->value_or("")).empty();
    return VStack(
        leading, 8,
        {
            TextField("Recipe name", seams::asItRuns(text))
                .textFieldStyle(TextFieldStyle::roundedBorder)
                .font(Brand::body),
            problem->has_value()
                ? Element(Text(**problem).font(Brand::caption).foregroundStyle(failedColor).fixedSize(false, true))
                : Empty(),
            HStack(center,
                   {
                       Spacer(),
                       Button("Cancel",
                              [self = *this] {
                                  // Closes the form but not the popover. The problem is cleared
                                  // too, or the old message would show again when the form is next
                                  // opened.
                                  self.name.set(std::nullopt);
                                  self.problem.set(std::nullopt);
                              })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                           .keyboardShortcut(KeyboardShortcut::cancelAction()),
                       Button("Save", [self = *this] { self.saveNew(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                           .keyboardShortcut(KeyboardShortcut::defaultAction())
                           .disabled(!canSave),
                   }),
        });
}

// When the bar reports failure the popover stays open, so what content() has to show about it
// remains in view.
void RecipeChangesPopover::keepChanges() const {
    if (bar->keepChanges()) (*dismiss)();
}

void RecipeChangesPopover::saveNew() const {
    // Checked again here, so an empty name is refused even if this is called by a way other than
    // the disabled button.
    const std::string trimmed = popoverTrimmedName(name->value_or(""));
    if (trimmed.empty()) return;
    if (bar->saveAsNew(trimmed, {})) {
        (*dismiss)();
        return;
    }
    // The message moves from the bar into the form's own state. It has to be read before the bar's
    // copy is cleared, or it would be lost. The name is left alone, so the form stays open for
    // another try.
    problem.set(bar->problem());
    bar->setProblem(std::nullopt);
}

} // namespace recipesapp
