// The typing-language row over simulated input sources: the status line, "Turn it on", the
// picker's entries and what choosing one stores.

#include "InputSources.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Quendal/Recipes/RecipeTypingLanguageRow.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

using namespace recipesapp;
using platform::keyboard::InputSource;
using platform::keyboard::SimulatedInputSources;
namespace q = viewkit::q;

namespace {

using recipestest::source;

// Builds the row for the recipe as stored now, as the details do.
class RowHost final : public viewkit::View {
  public:
    explicit RowHost(quendalkit::UUID id) : id_(id) {}
    viewkit::Environment<quendalkit::RecipeStore> store{this};
    viewkit::Element body() const override { return viewkit::make<RecipeTypingLanguageRow>(*store->recipe(id_)); }

  private:
    quendalkit::UUID id_;
};

// Everything one row test needs: simulated input sources, a started controller over them, and a
// store holding one recipe named Home. Its files live in a temporary folder of its own, so desks
// share no state.
struct RowDesk {
    runtime::TestRuntime rt{1000.0};
    std::filesystem::path dir;
    // Going by the cases below, the flags after the name say whether the source is turned on,
    // whether it can be selected, and whether it can be turned on. U.S. and French are on and
    // selectable, German is off but can be turned on, Kana is on but not selectable, and Pinyin is
    // off and cannot be turned on.
    std::shared_ptr<SimulatedInputSources> service = std::make_shared<SimulatedInputSources>(std::vector<InputSource>{
        source("kb.US", "U.S."), source("kb.French", "French"), source("kb.German", "German", false),
        source("im.Kana", "Kana", true, false), source("im.Pinyin", "Pinyin", false, true, false)});
    std::shared_ptr<TypingLanguageController> language;
    std::unique_ptr<quendalkit::RecipeStore> store;
    quendalkit::UUID id;

    RowDesk() {
        // mkdtemp writes the final folder name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/quendal-typingrow-XXXXXX";
        dir = ::mkdtemp(tmpl);
        language = std::make_shared<TypingLanguageController>(
            service, [] { return false; }, dir / "typing-language.json");
        language->start();
        store = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        id = store->create("Home", "house", {})->id;
    }
    ~RowDesk() {
        // With an error code the removal reports failure without throwing, which matters because
        // an exception leaving a destructor ends the test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Passing nullopt for both leaves the recipe without a typing language, as in the "none" case.
    void tie(std::optional<std::string> source, std::optional<std::string> name) {
        store->setInputSource(id, std::move(source), std::move(name));
    }
    // The row as the details build it: for the recipe as stored now.
    viewkit::Element root() { return viewkit::make<RowHost>(id); }
};

} // namespace

TEST(RecipeTypingLanguageRowTest, StatusLineButtonAndPickerFollowTheRecipesSource) {
    struct Case {
        const char* what;
        std::optional<std::string> id, name;
        std::string status, selection;
        bool turnOn;
        std::vector<std::string> options;
    };
    // What the picker offers when the recipe adds nothing: "Don’t change" first, then the sources
    // that are on and selectable, by name. French therefore precedes U.S. although the service
    // lists U.S. first.
    const std::vector<std::string> enabled = {"Don’t change", "French", "U.S."};
    // A recipe's source that is not among the enabled choices comes straight after "Don’t change",
    // outside the name order. For example, with("German") gives Don’t change, German, French, U.S.
    auto with = [&](std::string extra) {
        auto o = enabled;
        o.insert(o.begin() + 1, std::move(extra));
        return o;
    };
    // A missing source is called by its stored name, or by its id when no name was stored, as
    // kb.Colemak shows.
    const std::vector<Case> cases = {
        {"none", std::nullopt, std::nullopt, "Switches when this recipe is applied.", "Don’t change", false, enabled},
        {"on and selectable", "kb.French", "French", "Switches when this recipe is applied.", "French", false, enabled},
        {"on, not selectable", "im.Kana", "Kana", "Switches when this recipe is applied.", "Kana", false, with("Kana")},
        {"off, can be turned on", "kb.German", "German", "German is installed on this Mac but turned off.", "German",
         true, with("German")},
        {"off, cannot be turned on", "im.Pinyin", "Pinyin", "Pinyin is installed on this Mac but turned off.", "Pinyin",
         false, with("Pinyin")},
        {"missing, with a name", "kb.Dvorak", "Dvorak", "Dvorak is not on this Mac.", "Dvorak", false, with("Dvorak")},
        {"missing, no name", "kb.Colemak", std::nullopt, "kb.Colemak is not on this Mac.", "kb.Colemak", false,
         with("kb.Colemak")},
    };
    for (const auto& c : cases) {
        // A fresh desk for each case keeps one case's tie from reaching the next.
        RowDesk desk;
        desk.tie(c.id, c.name);
        viewkit::TestHost host(desk.rt, desk.root());
        host.environmentObject(*desk.store).environmentObject(*desk.language);
        EXPECT_TRUE(host.exists(c.status)) << c.what << "\n" << host.text();
        EXPECT_EQ(host.exists(q::button("Turn it on")), c.turnOn) << c.what;
        auto picker = host.find(q::picker("Typing language for Home"));
        EXPECT_EQ(picker.selection(), c.selection) << c.what;
        EXPECT_EQ(picker.options(), c.options) << c.what;
    }
}

TEST(RecipeTypingLanguageRowTest, TurningOnAndChoosingStoreOnlyTheChoice) {
    RowDesk desk;
    desk.tie("kb.German", "German");
    viewkit::TestHost host(desk.rt, desk.root());
    host.environmentObject(*desk.store).environmentObject(*desk.language);
    // Taken before any press, so the later comparison covers both turning German on and picking
    // French.
    const auto before = desk.language->currentID();
    host.press(q::button("Turn it on"));
    host.settle();
    EXPECT_FALSE(host.exists(q::button("Turn it on")));
    EXPECT_TRUE(host.exists("Switches when this recipe is applied."));
    // Now that German is on, it moves from its special place after "Don’t change" to its place by
    // name, between French and U.S.
    EXPECT_EQ(host.find(q::picker("Typing language for Home")).options(),
              (std::vector<std::string>{"Don’t change", "French", "German", "U.S."}));

    // The picker deals in names, while the store must end up with the matching id and the name
    // together.
    host.find(q::picker("Typing language for Home")).pick("French");
    EXPECT_EQ(desk.store->recipe(desk.id)->inputSourceID, "kb.French");
    EXPECT_EQ(desk.store->recipe(desk.id)->inputSourceName, "French");
    EXPECT_EQ(desk.language->currentID(), before); // the Mac's source does not change here

    // This choice has to clear both fields, so no name is left behind without an id.
    host.find(q::picker("Typing language for Home")).pick("Don’t change");
    EXPECT_EQ(desk.store->recipe(desk.id)->inputSourceID, std::nullopt);
    EXPECT_EQ(desk.store->recipe(desk.id)->inputSourceName, std::nullopt);
}
