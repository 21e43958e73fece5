// The share session over a scripted venue in virtual time: parts and rows, the derived checks,
// sending (its failures, the record it keeps) and saving files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../../QuendalKit/KilledChild.h"
#include "../../QuendalKit/RecipeStoreHarness.h"
#include "../../QuendalKit/SharedSetup/ExportFixtures.h"
#include "Quendal/Vennick/ShareSession.h"
#include "QuendalKit/OutsideWrites.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/Vennick/ShareDigest.h"
#include "QuendalKit/Vennick/ShareFields.h"
#include "SimulatedWeb/Venue/InProcessShelfTransport.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/ByteCount.h"
#include "Support/Files.h"
#include "VennickHarness.h"

namespace {

using namespace vennickharness;
using exporttest::sectionOf;
using vennickapp::ShareSession;
using Mode = ShareSession::Mode;
using Step = ShareSession::Step;

audiocore::AudioSettings deskAudio() {
    audiocore::AudioSettings a;
    a.eq.dynamics.limiterEnabled = true;
    a.eq.enabled = true;
    a.mic.enabled = true;
    return a;
}

// Audio (with the microphone), keys and clipboard data, in that order of parts.
Recipe deskRecipe() {
    clipboardcore::ClipboardSettings clip;
    clip.ignoredBundles.clear();
    clip.autoPaste = false;
    auto r = Recipe::make("Evening desk", "house", {},
                          {{"audio", sectionOf(deskAudio())},
                           {"input", sectionOf(inputcore::InputSettings{})},
                           {"clipboard", sectionOf(clip)}},
                          false, Date{500});
    return r;
}

std::string fileBytes(const std::filesystem::path& file) { return support::files::read(file).value_or("<unreadable>"); }

std::string outcomeBody(const std::string& id, const std::string& state, const std::string& handle = "mira") {
    return R"({"id":")" + id + R"(","state":")" + state + R"(","version":2,"handle":")" + handle + R"("})";
}

struct ShareFixture : ::testing::Test {
    Harness h;
    ShareSession::Services services;

    ShareFixture() {
        services.madeBy = "Norvane 9.9";
        services.supportContact = "help@example.test";
        services.environment = [this] {
            return quendalkit::SharedSetupFiles::Environment{{"QUENDAL_DATA_DIR", (h.dir / "data").string()}};
        };
        services.home = [this] { return h.dir / "home"; };
        h.make();
    }

    std::shared_ptr<ShareSession> open(Recipe r, Mode mode, std::optional<SharedSection> only = std::nullopt) {
        return ShareSession::make(h.controller, std::move(r), std::move(mode), only, std::nullopt, services);
    }
    void send(ShareSession& s) { ASSERT_TRUE(h.run(s.send()).has_value()); }
    // The JSON body of the last request to `path`.
    JSONValue lastBody(const std::string& path) {
        auto sent = h.venue->to(path);
        EXPECT_FALSE(sent.empty()) << path;
        if (sent.empty() || !sent.back().body) return JSONValue();
        return support::json::parse(*sent.back().body).value_or(JSONValue());
    }
};

// ---- parts, rows and checks

TEST_F(ShareFixture, CandidatesStartOnWithoutClipboardAndDerivedTexts) {
    auto recipe = deskRecipe();
    recipe.inputSourceID = "com.example.layout.German";
    auto s = open(recipe, Mode::share());
    std::vector<std::string> parts;
    for (const auto& row : s->rows.get()) parts.push_back(row.part);
    EXPECT_EQ(parts, (std::vector<std::string>{"audio", "microphone", "keys", "clipboard"}));
    EXPECT_EQ(s->partsOn.get(), (std::set<std::string>{"audio", "microphone", "keys"}));
    EXPECT_EQ(s->rows.get()[3].detail, "Settings only");
    EXPECT_EQ(s->headline(), "What goes into your vennick");
    ASSERT_TRUE(s->canContinue());
    EXPECT_FALSE(s->canSend()); // a first share needs its line and a handle
    // A typing language travels only in files: share mode always says so, file mode follows the switch.
    EXPECT_EQ(s->leftOut().back(), "Typing language is available when you send a setup file.");
    auto file = open(recipe, Mode::file());
    EXPECT_TRUE(file->canIncludeTypingLanguage());
    const auto withLanguage = file->leftOut();
    EXPECT_TRUE(withLanguage.empty() || withLanguage.back() != "Typing language");
    file->setIncludeTypingLanguage(false);
    EXPECT_EQ(file->leftOut().back(), "Typing language");
    // Without a typing language nothing about one is left out.
    auto plain = open(deskRecipe(), Mode::share());
    for (const auto& t : plain->leftOut()) EXPECT_EQ(t.find("Typing language"), std::string::npos) << t;

    // Switching a part on rebuilds the export with it.
    s->setPart("clipboard", true);
    ASSERT_TRUE(s->exported.get() && s->exported.get()->setup);
    EXPECT_EQ(s->exported.get()->setup->parts, (std::vector<std::string>{"audio", "microphone", "keys", "clipboard"}));
}

TEST_F(ShareFixture, BlankTitleExportsAsSetupButCannotSendAndHandleRules) {
    auto s = open(deskRecipe(), Mode::share());
    s->title.set("   ");
    s->line.set("");
    s->rebuild(false);
    EXPECT_EQ(s->titleOrPlaceholder(), "Setup");
    EXPECT_EQ(s->lineOrPlaceholder(), "A shared setup.");
    ASSERT_TRUE(s->exported.get()->setup);
    EXPECT_EQ(s->exported.get()->setup->title, "Setup");
    s->line.set("Calm evening sound.");
    s->handleText.set("mi"); // too short
    EXPECT_FALSE(s->canSend());
    s->handleText.set("Mira");
    EXPECT_FALSE(s->canSend()); // still no title
    s->title.set("Desk");
    EXPECT_TRUE(s->canSend());
    // Once the controller knows a handle, the typed one is not looked at.
    h.controller->rememberHandle("ansel");
    s->handleText.set("!");
    EXPECT_FALSE(s->needsHandle());
    EXPECT_TRUE(s->canSend());
}

TEST_F(ShareFixture, EmptyPartIsDroppedWithoutViolations) {
    // Clipboard data that is no JSON holds nothing to share.
    auto recipe = Recipe::make("Odd", "house", {}, {{"clipboard", Data(std::string("{no"))}}, false, Date{500});
    auto s = open(recipe, Mode::share(), SharedSection::clipboard);
    ASSERT_EQ(s->rows.get().size(), 1u);
    EXPECT_TRUE(s->rows.get()[0].empty);
    EXPECT_TRUE(s->rows.get()[0].violations.empty());
    EXPECT_TRUE(s->partsOn.get().empty());
    EXPECT_FALSE(s->canContinue());
    EXPECT_FALSE(s->exported.get());
}

TEST_F(ShareFixture, UpdateStartsWithTheRecordsPartsAndMarksChanges) {
    auto recipe = deskRecipe();
    auto record = sharedOf("v-1");
    record.recipeID = recipe.id;
    record.parts = {"audio"};
    // The shelf copy: the same export of the audio part.
    auto copy = open(recipe, Mode::file());
    copy->setPart("microphone", false);
    copy->setPart("keys", false);
    const auto shelf = copy->exported.get()->setup;
    ASSERT_TRUE(shelf);
    h.venue->answer = [&](const ShelfRequest& r) {
        if (r.path == "api/shelf/item")
            return ok(
                R"({"id":"v-1","title":"My desk","line":"From the shelf.","cook":{"handle":"mira"},"parts":["audio"],)"
                R"("version":1,"formatVersion":1,"document":)" +
                shelf->encoded() + "}");
        return ok("{}");
    };
    auto s = open(recipe, Mode::update(record));
    EXPECT_EQ(s->title.get(), "My desk");
    EXPECT_EQ(s->partsOn.get(), (std::set<std::string>{"audio"}));
    EXPECT_EQ(s->headline(), "Share the update");
    s->line.set("typed");
    ASSERT_TRUE(h.run(s->loadPrevious()).has_value());
    ASSERT_TRUE(s->previous.get()) << s->message.get().value_or("");
    EXPECT_EQ(s->line.get(), "typed"); // a line the user typed stays
    EXPECT_EQ(s->rows.get()[0].changed, false);
    EXPECT_FALSE(s->changedAnything());
    EXPECT_FALSE(s->canSend());
    // A part that was not shared before is a change even with its settings as they were.
    s->setPart("keys", true);
    EXPECT_EQ(s->rows.get()[2].changed, true);
    EXPECT_TRUE(s->changedAnything());
    EXPECT_TRUE(s->canSend()); // an update checks neither line nor handle
}

// ---- sending

TEST_F(ShareFixture, FirstShareSendsTheTrimmedHandleAndKeepsTheRecord) {
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return ok(outcomeBody("v-9", "checking"));
        return ok("{}");
    };
    auto s = open(deskRecipe(), Mode::share());
    s->title.set("  Desk  ");
    s->line.set("Calm evening sound.");
    s->handleText.set("  Mira.K\t");
    ASSERT_TRUE(s->canSend());
    send(*s);
    EXPECT_EQ(s->step.get(), Step::result);
    EXPECT_FALSE(s->busy.get());
    const auto body = lastBody("api/shelf/share");
    EXPECT_EQ(*body.object()->find("handle"), JSONValue("mira.k"));
    EXPECT_EQ(*body.object()->find("title"), JSONValue("Desk"));
    EXPECT_EQ(h.controller->handle(), "mira"); // the reply's handle is remembered
    EXPECT_FALSE(h.venue->to("api/shelf/mine").empty());
    const auto disk = h.onDisk();
    ASSERT_EQ(disk.shared.size(), 1u);
    EXPECT_EQ(disk.shared[0].vennickId, "v-9");
    EXPECT_EQ(disk.shared[0].recipeID, s->recipe.id);
    EXPECT_EQ(disk.shared[0].state, "checking");
    EXPECT_EQ(disk.shared[0].title, "Desk");
    EXPECT_EQ(disk.shared[0].digest, quendalkit::ShareDigest::of(*s->exported.get()->setup));
    ASSERT_TRUE(disk.milestones);
    EXPECT_EQ(disk.milestones->shares, 1);
}

TEST_F(ShareFixture, UpdateSendsNoHandleAndReplacesItsRecord) {
    auto recipe = deskRecipe();
    auto record = sharedOf("v-1");
    record.recipeID = recipe.id;
    record.parts = {"audio"};
    auto other = sharedOf("v-2");
    VennickState seeded;
    seeded.shared = {record, other};
    h.seedState(seeded);
    h.make();
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/update") return ok(outcomeBody("v-1", "public"));
        return ok("{}");
    };
    auto s = open(recipe, Mode::update(record));
    s->setPart("keys", true);
    s->note.set("More keys.");
    send(*s);
    const auto body = lastBody("api/shelf/update");
    EXPECT_FALSE(body.object()->contains("handle"));
    EXPECT_EQ(*body.object()->find("id"), JSONValue("v-1"));
    const auto disk = h.onDisk();
    ASSERT_EQ(disk.shared.size(), 2u);
    EXPECT_EQ(disk.shared[0].vennickId, "v-1");
    EXPECT_EQ(disk.shared[0].state, "public");
    EXPECT_EQ(disk.shared[0].version, 2);
    EXPECT_EQ(disk.shared[0].parts, (std::vector<std::string>{"audio", "keys"}));
    EXPECT_EQ(disk.shared[1], other);
}

TEST_F(ShareFixture, SectionShareRecordsNoRecipe) {
    h.controller->rememberHandle("mira");
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return ok(outcomeBody("v-3", "public"));
        return ok("{}");
    };
    auto s = open(ShareSession::sectionRecipe(SharedSection::microphone, {{"audio", sectionOf(deskAudio())}}, {}),
                  Mode::share(), SharedSection::microphone);
    s->line.set("Voice.");
    send(*s);
    EXPECT_FALSE(lastBody("api/shelf/share").object()->contains("handle"));
    ASSERT_EQ(h.onDisk().shared.size(), 1u);
    EXPECT_FALSE(h.onDisk().shared[0].recipeID);
}

TEST_F(ShareFixture, SendFailuresGoWhereTheUserSeesThem) {
    struct Case {
        const char* name;
        ScriptedVenue::Reply reply;
        bool throwsOther; // an error that is no venue failure
        Step step;
        std::string field; // message, handleProblem or closedReason
        std::string text;
        std::size_t errors;
    };
    const std::string violation = R"({"line":"title","limit":"length","message":"Too long."})";
    const std::vector<Case> cases = {
        {"handle taken", status(409, R"({"error":"handle_taken","message":"That handle is taken."})"), false,
         Step::describe, "handleProblem", "That handle is taken.", 0},
        {"refused", status(422, R"({"error":"refused","message":"Not this one.","violations":[)" + violation + "]}"),
         false, Step::describe, "message", "Not this one.", 1},
        {"sharing closed", status(403, R"({"error":"sharing_closed","message":"Too many flags."})"), false,
         Step::result, "closedReason", "Too many flags.", 0},
        {"rate limited", status(429, R"({"error":"slow_down","message":"Later, please."})"), false, Step::describe,
         "message", "Later, please.", 0},
        {"no venue failure", ok("{}"), true, Step::describe, "message", ShelfFailure::offline("norvane.test").message(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.venue->sent.clear();
        h.venue->answer = [&c](const ShelfRequest& r) {
            if (r.path != "api/shelf/share") return ok("{}");
            if (c.throwsOther) throw std::runtime_error("lost");
            return c.reply;
        };
        auto s = open(deskRecipe(), Mode::share());
        s->line.set("Calm.");
        s->handleText.set("mira");
        send(*s);
        EXPECT_EQ(s->step.get(), c.step);
        EXPECT_FALSE(s->busy.get());
        const auto& got = c.field == "message"         ? s->message.get()
                          : c.field == "handleProblem" ? s->handleProblem.get()
                                                       : s->closedReason.get();
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(s->errors.get().size(), c.errors);
        EXPECT_FALSE(s->outcome.get());
        EXPECT_TRUE(h.onDisk().shared.empty());
    }
}

TEST_F(ShareFixture, BusyRefusesASecondSendAndLimitsAreCheckedAgain) {
    h.controller->rememberHandle("mira");
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return ok(outcomeBody("v-5", "public"), 5);
        return ok("{}");
    };
    auto s = open(deskRecipe(), Mode::share());
    s->line.set("Calm.");
    std::optional<bool> first;
    runtime::spawn(h.rt.main(), s->send(), [&](auto r) { first = r.has_value(); });
    h.rt.runUntilIdle();
    EXPECT_TRUE(s->busy.get());
    EXPECT_EQ(s->step.get(), Step::sending);
    ASSERT_TRUE(h.run(s->send()).has_value()); // returns at once
    h.advance(6);
    EXPECT_EQ(first, true);
    EXPECT_EQ(h.venue->to("api/shelf/share").size(), 1u);

    // A title past the limit at send time: the check before sending stops it.
    auto later = open(deskRecipe(), Mode::share());
    later->line.set("Calm.");
    later->title.set(std::string(61, 'x'));
    EXPECT_FALSE(later->canSend());

    // A line the field checks pass but the limits refuse (a control character): checked
    // again when sending, back to describe with the sentence, nothing sent or recorded.
    auto refused = open(deskRecipe(), Mode::share());
    refused->line.set("Calm\x01 evening.");
    ASSERT_TRUE(refused->canSend());
    refused->step.set(Step::describe);
    send(*refused);
    EXPECT_EQ(refused->step.get(), Step::describe);
    EXPECT_EQ(refused->message.get(), "This setup breaks one of Norvane’s limits, so it was not sent.");
    EXPECT_FALSE(refused->busy.get());
    EXPECT_EQ(h.venue->to("api/shelf/share").size(), 1u);
    EXPECT_EQ(h.onDisk().shared.size(), 1u);
}

// ---- a share whose answer was never recorded

// A new share is noted in vennick.json before it goes; an answer the venue gave settles the
// note at once, and a share without one is settled by the next look at own items: linked to
// its recipe when the venue lists it, dropped when it does not. A look while the send runs
// leaves its note alone.
TEST_F(ShareFixture, ASentShareWithoutARecordedAnswerIsLinkedOrDroppedByTheOwnItems) {
    h.controller->rememberHandle("mira");
    bool venueTakes = true;
    double replyAfter = 0;
    std::vector<std::string> mine;
    h.venue->answer = [&](const ShelfRequest& r) -> ScriptedVenue::Reply {
        if (r.path == "api/shelf/mine") {
            std::string list;
            for (const auto& c : mine) list += (list.empty() ? "" : ",") + c;
            return ok(R"({"cook":{"handle":"mira"},"vennick":[)" + list + "]}");
        }
        if (r.path != "api/shelf/share") return ok("{}");
        if (venueTakes)
            mine.push_back(
                R"({"id":"v-)" + std::to_string(mine.size() + 1) +
                R"(","title":"Desk","line":"Calm.","parts":["audio","microphone","keys"],"cook":{"handle":"mira"},"state":"checking"})");
        // The reply is lost on the way back.
        return {std::unexpected(ShelfTransportError{ShelfTransportError::Kind::network, "lost"}), replyAfter};
    };
    const auto share = [&] {
        auto s = open(deskRecipe(), Mode::share());
        s->title.set("Desk");
        s->line.set("Calm.");
        return s;
    };

    // Taken, its answer lost, while a look at own items runs before the venue has it.
    replyAfter = 5;
    auto s = share();
    std::optional<bool> sent;
    runtime::spawn(h.rt.main(), s->send(), [&](auto r) { sent = r.has_value(); });
    h.rt.runUntilIdle();
    ASSERT_TRUE(h.onDisk().pendingShares) << "noted before the call";
    const auto early = mine;
    mine.clear();
    ASSERT_TRUE(h.run(h.controller->refreshMine()).has_value());
    EXPECT_TRUE(h.onDisk().pendingShares) << "a look while the send runs leaves its note";
    mine = early;
    h.advance(6);
    ASSERT_EQ(sent, true);
    EXPECT_EQ(s->message.get(), ShelfFailure::offline("norvane.test").message());
    EXPECT_TRUE(h.onDisk().shared.empty());
    ASSERT_TRUE(h.onDisk().pendingShares);
    ASSERT_TRUE(h.run(h.controller->refreshMine()).has_value());
    auto disk = h.onDisk();
    EXPECT_FALSE(disk.pendingShares);
    ASSERT_EQ(disk.shared.size(), 1u);
    EXPECT_EQ(disk.shared[0].vennickId, "v-1");
    EXPECT_EQ(disk.shared[0].recipeID, s->recipe.id) << "linked to its recipe";
    EXPECT_EQ(disk.shared[0].digest, quendalkit::ShareDigest::of(*s->exported.get()->setup));
    EXPECT_EQ(disk.shared[0].state, "checking");

    // Never taken, its answer lost: dropped at the next look, nothing recorded.
    replyAfter = 0;
    venueTakes = false;
    send(*share());
    ASSERT_TRUE(h.onDisk().pendingShares);
    ASSERT_TRUE(h.run(h.controller->refreshMine()).has_value());
    disk = h.onDisk();
    EXPECT_FALSE(disk.pendingShares);
    EXPECT_EQ(disk.shared.size(), 1u);

    // Refused by the venue: settled at once.
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return status(429, R"({"error":"slow_down","message":"Later, please."})");
        return ok("{}");
    };
    send(*share());
    EXPECT_FALSE(h.onDisk().pendingShares);
}

// vennick.json cannot note the share: it is not sent, and the person is told.
TEST_F(ShareFixture, AShareThatCannotBeNotedIsNotSent) {
    h.controller->rememberHandle("mira");
    auto s = open(deskRecipe(), Mode::share());
    s->line.set("Calm.");
    ASSERT_TRUE(s->canSend());
    {
        testing_support::FaultAt renames("rename");
        send(*s);
    }
    EXPECT_TRUE(h.venue->to("api/shelf/share").empty());
    EXPECT_EQ(s->message.get(), std::string(ShareSession::notNoted));
    EXPECT_EQ(s->step.get(), Step::describe);
    EXPECT_FALSE(s->busy.get());
    EXPECT_FALSE(h.controller->state.get().pendingShares);
    send(*s);
    EXPECT_EQ(h.venue->to("api/shelf/share").size(), 1u) << "sent once it can be noted";
}

// Forwards to a venue, with a kill point as a share is asked for and one once the venue has
// answered it.
class KillPointVenue final : public ShelfTransport {
  public:
    explicit KillPointVenue(std::shared_ptr<ShelfTransport> venue) : venue_(std::move(venue)) {}
    testing_support::KillPoint point;
    runtime::Task<ShelfExchange> send(ShelfRequest request) override {
        const bool sharing = request.path == "api/shelf/share";
        if (sharing && point) point({});
        auto exchange = venue_->send(std::move(request));
        ShelfExchange answer = co_await std::move(exchange);
        if (sharing && point) point({});
        co_return answer;
    }
    std::string host() const override { return venue_->host(); }

  private:
    std::shared_ptr<ShelfTransport> venue_;
};

// "Desk" shared with the simulated venue, in process over its database in the test's folder
// (which a kill leaves as the venue's own would be), by a child process killed at each step:
// each write, sync and rename of vennick.json, as the venue is asked and once it has answered.
struct ShareCrashFixture : ShareFixture {
    struct Venue {
        std::unique_ptr<simweb::Web> web;
        std::unique_ptr<simweb::venue::VenueService> service;
        std::shared_ptr<ShelfTransport> transport;
    };
    // The venue as this process opens it: each process has its own connection to the database.
    Venue openVenue() {
        Venue v;
        v.web = std::make_unique<simweb::Web>(
            simweb::Web::Options{h.dir / "Simulated Web", {"norvane.test"}, [] { return runtime::clock().now(); }});
        std::string error;
        EXPECT_TRUE(v.web->open(error)) << error;
        v.service = std::make_unique<simweb::venue::VenueService>(*v.web, false);
        v.transport =
            std::make_shared<simweb::InProcessShelfTransport>(*v.web, *ServiceAddress::parse("https://norvane.test/"));
        return v;
    }
    // A fresh venue and vennick.json, with this Mac's pass.
    void freshStart() {
        for (const auto* name : {"web.sqlite", "web.sqlite-journal", "web.sqlite-wal", "web.sqlite-shm"})
            std::filesystem::remove(h.dir / "Simulated Web" / name);
        std::filesystem::remove(h.dir / "vennick.json");
        h.pass = openVenue().service->issuePass();
    }
    const Recipe recipe = deskRecipe();
    std::shared_ptr<ShareSession> desk() {
        auto s = open(recipe, Mode::share());
        s->title.set("Desk");
        s->line.set("Calm evening sound.");
        s->handleText.set("mira");
        return s;
    }
    // The share, sent by a child killed at its `killAt`-th step (0: none).
    int shareKilledAt(int killAt) {
        Venue venue;
        std::shared_ptr<KillPointVenue> asked;
        std::shared_ptr<ShareSession> s;
        return testing_support::killedAtPoint(
            killAt,
            [&](const testing_support::KillPoint& point) {
                asked->point = point;
                send(*s);
                return s->step.get() == Step::result ? 0 : 3;
            },
            [&] {
                venue = openVenue();
                asked = std::make_shared<KillPointVenue>(venue.transport);
                h.transport = asked;
                h.make();
                s = desk();
            });
    }
};

TEST_F(ShareCrashFixture, AChildKilledAtEachStepOfAShareLeavesItLinkedToItsRecipeOrNothingPendingAfterTheLaunch) {
    const auto digest = quendalkit::ShareDigest::of(*desk()->exported.get()->setup);
    int killed = 0, linkedAtLaunch = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        freshStart();
        const int status = shareKilledAt(killAt);
        const bool unrecorded = h.onDisk().pendingShares && h.onDisk().shared.empty();

        // The next launch, over the venue as the kill left it.
        auto venue = openVenue();
        h.transport = venue.transport;
        h.make().start();
        h.rt.runUntilIdle();
        EXPECT_FALSE(std::filesystem::exists(h.dir / "vennick.json.bad")) << "vennick.json stays readable";
        const auto disk = h.onDisk();
        EXPECT_FALSE(disk.pendingShares) << "settled";
        // What the venue holds: the own items, asked for once the launch has settled.
        ASSERT_TRUE(h.run(h.controller->refreshMine()).has_value());
        const auto mine = h.controller->mine.get();
        const std::size_t onTheVenue = mine ? mine->vennick.size() : 0;
        ASSERT_LE(onTheVenue, 1u);
        if (onTheVenue == 1) {
            ASSERT_EQ(disk.shared.size(), 1u);
            EXPECT_EQ(disk.shared[0].vennickId, mine->vennick[0].id);
            EXPECT_EQ(disk.shared[0].recipeID, recipe.id) << "linked to its recipe";
            EXPECT_EQ(disk.shared[0].digest, digest);
            if (unrecorded) ++linkedAtLaunch;
        } else {
            EXPECT_TRUE(disk.shared.empty());
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(onTheVenue, 1u);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
        ASSERT_LT(killAt, 100) << "the share never ran whole";
    }
    EXPECT_GE(killed, 8);
    EXPECT_GE(linkedAtLaunch, 2) << "kills between the venue's answer and the record";
}

// ---- files

TEST_F(ShareFixture, SavedFilesNeverReplaceAndNameSafely) {
    auto s = open(deskRecipe(), Mode::file());
    s->line.set("Calm evening sound.");
    struct Case {
        std::string title;
        std::string name;
        bool saved; // false: the title is refused (blank, or a character no shared setup holds)
    };
    const std::vector<Case> cases = {
        {"Desk/Evening", "Desk-Evening.norvane-setup", true},
        {std::string("Desk\0A", 6), "Desk-A.norvane-setup", false},
        {"Desk\x01"
         "B",
         "Desk-B.norvane-setup", false},
        {"  ", "Setup.norvane-setup", false},
        {"..", "...norvane-setup", true},
    };
    const auto folder = h.dir / "data" / "Files";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->title.set(c.title);
        s->step.set(Step::describe);
        s->savedFile.set(std::nullopt);
        s->message.set(std::nullopt);
        // The name the file card shows before any save is the one a save would use.
        EXPECT_EQ(s->fileName(), c.name);
        s->saveFile();
        if (!c.saved) {
            EXPECT_EQ(s->step.get(), Step::describe);
            EXPECT_FALSE(s->savedFile.get());
            continue;
        }
        ASSERT_TRUE(s->savedFile.get()) << s->message.get().value_or("");
        EXPECT_EQ(*s->savedFile.get(), folder / c.name);
        EXPECT_EQ(s->step.get(), Step::result);
    }
    // Only the files of the accepted titles are there.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Desk-Evening.norvane-setup", "...norvane-setup"}));
    // A second save of the same title: " 2", the first unchanged.
    s->title.set("Desk/Evening");
    const auto first = fileBytes(folder / "Desk-Evening.norvane-setup");
    s->saveFile();
    EXPECT_EQ(*s->savedFile.get(), folder / "Desk-Evening 2.norvane-setup");
    EXPECT_EQ(fileBytes(folder / "Desk-Evening.norvane-setup"), first);
    // The file opens as a shared setup with its author label.
    const auto opened = quendalkit::SharedSetupFile::decode(first);
    ASSERT_TRUE(opened.setup);
    EXPECT_EQ(opened.madeBy, "Norvane 9.9");
    EXPECT_EQ(opened.setup->title, "Desk/Evening");
    EXPECT_EQ(s->fileSize(), support::byteCountText(first.size()));
    EXPECT_NE(s->savedWhere().find("“Files”"), std::string::npos) << s->savedWhere();
    // No leftovers beside the files.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(e.path().filename().string().starts_with(".share-"));
}

TEST_F(ShareFixture, HomeFolderUnwritableFolderAndEmptyLabel) {
    services.environment = [] { return quendalkit::SharedSetupFiles::Environment{}; };
    services.madeBy = "";
    auto s = open(deskRecipe(), Mode::file());
    s->line.set("Calm.");
    s->saveFile();
    ASSERT_TRUE(s->savedFile.get());
    EXPECT_EQ(s->savedFile.get()->parent_path(), h.dir / "home" / "Norvane");
    EXPECT_EQ(s->savedWhere(), "Saved in the Norvane folder in your home folder. Move it wherever you like.");
    EXPECT_EQ(quendalkit::SharedSetupFile::decode(fileBytes(*s->savedFile.get())).madeBy, "");

    // A folder that cannot be made (a file stands in its place): the sentence, nothing saved.
    services.home = [this] { return h.dir / "other-home"; };
    std::filesystem::create_directories(h.dir / "other-home");
    h.dir.write("other-home/Norvane", "not a folder");
    auto again = open(deskRecipe(), Mode::file());
    again->line.set("Calm.");
    again->step.set(Step::describe);
    again->saveFile();
    EXPECT_EQ(again->message.get(), std::string(ShareSession::notSaved));
    EXPECT_EQ(again->step.get(), Step::describe);
    EXPECT_FALSE(again->savedFile.get());
}

TEST_F(ShareFixture, CopyElsewhereThroughTheSavePanel) {
    std::string proposed;
    std::function<void(std::optional<std::string>)> answer;
    services.savePanel = [&](std::string name, std::function<void(std::optional<std::string>)> done) {
        proposed = std::move(name);
        answer = std::move(done);
    };
    auto s = open(deskRecipe(), Mode::file());
    s->line.set("Calm.");
    s->saveCopyElsewhere(); // nothing saved yet: no panel
    EXPECT_FALSE(answer);
    s->saveFile();
    s->saveCopyElsewhere();
    EXPECT_EQ(proposed, "Evening desk.norvane-setup");
    ASSERT_TRUE(answer);
    answer(std::nullopt); // cancelled: nothing changes
    EXPECT_FALSE(s->copiedTo.get());
    std::filesystem::create_directories(h.dir / "Elsewhere");
    s->saveCopyElsewhere();
    answer((h.dir / "Elsewhere" / "copy.norvane-setup").string());
    EXPECT_EQ(s->copiedTo.get(), h.dir / "Elsewhere" / "copy.norvane-setup");
    EXPECT_EQ(fileBytes(h.dir / "Elsewhere" / "copy.norvane-setup"), fileBytes(*s->savedFile.get()));
    s->saveCopyElsewhere();
    answer((h.dir / "Missing" / "copy.norvane-setup").string());
    EXPECT_EQ(s->message.get(), std::string(ShareSession::copyNotSaved));
}

// A copy saved elsewhere is written into a folder the person chose: killed at each step of its
// write, a child leaves the copy's temporary there only while the data folder notes the copy, so
// that the next launch's sweep removes it, and the sweep leaves the folder's other files alone.
TEST_F(ShareFixture, ACopyElsewhereKilledAtEachStepIsNotedSoTheSweepRemovesItsTemporary) {
    namespace fs = std::filesystem;
    const fs::path data = h.dir / "data";
    const fs::path chosen = h.dir / "Elsewhere";
    const fs::path target = chosen / "copy.norvane-setup";
    const auto temporaries = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(chosen, ec), end; !ec && it != end; it.increment(ec))
            if (const auto name = it->path().filename().string(); name.find(".tmp-") != std::string::npos)
                out.push_back(name);
        return out;
    };
    services.dataFolder = data;
    services.savePanel = [&](std::string, std::function<void(std::optional<std::string>)> done) {
        done(target.string());
    };
    int left = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        fs::remove_all(chosen);
        fs::create_directories(chosen);
        fs::create_directories(data);
        h.dir.write("Elsewhere/.other.norvane-setup.tmp-Ab12Cd", "not ours");
        std::shared_ptr<ShareSession> s;
        const int status = testing_support::killedAtStep(
            killAt, [&] { s->saveCopyElsewhere(); },
            [&] {
                s = open(deskRecipe(), Mode::file());
                s->line.set("Calm.");
                s->saveFile();
            });
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(fs::exists(target));
            EXPECT_FALSE(fs::exists(data / quendalkit::outsidewrites::noteName)) << "the note is taken back";
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_LT(killAt, 100) << "the copy never ran whole";
        if (temporaries().size() > 1) {
            ++left;
            EXPECT_NE(fileBytes(data / quendalkit::outsidewrites::noteName).find("copy.norvane-setup"),
                      std::string::npos)
                << "a temporary is left only while the copy is noted";
        }
        quendalkit::outsidewrites::sweep(data);
        EXPECT_EQ(temporaries(), std::vector<std::string>{".other.norvane-setup.tmp-Ab12Cd"});
    }
    EXPECT_GE(left, 1) << "kills that left the copy's temporary";
}

// ---- one live section

TEST_F(ShareFixture, LiveSections) {
    const auto mic = exporttest::microphone("mic-1", "Ridge Mic");
    const auto speaker = exporttest::speaker("spk-1", "Fenn Speakers");
    const auto monitor = exporttest::monitor("mon-1", "Strandvik 27Q");
    ShareSession::Live live;
    std::set<std::string> asked;
    live.snapshot = [&](const std::set<std::string>& keys) {
        asked = keys;
        return quendalkit::PartMap{{"audio", sectionOf(deskAudio())},
                                   {"display", Data(std::string(R"({"preset":"Captured"})"))},
                                   {"input", sectionOf(inputcore::InputSettings{})}};
    };
    live.gear = [&] { return std::vector<DeviceSignature>{speaker, mic, monitor}; };

    auto s = ShareSession::startSharing(SharedSection::microphone, h.controller, Mode::share(), live, services);
    EXPECT_EQ(asked, (std::set<std::string>{"audio"}));
    EXPECT_EQ(h.controller->sharing(), s);
    EXPECT_EQ(s->recipe.sections.size(), 1u);
    EXPECT_TRUE(s->recipe.sections.contains("audio"));
    EXPECT_EQ(s->recipe.name, "Microphone");
    EXPECT_EQ(s->recipe.symbol, "fork.knife");
    EXPECT_EQ(s->recipe.devices, std::vector<DeviceSignature>{mic});
    EXPECT_EQ(s->partsOn.get(), (std::set<std::string>{"microphone"}));
    EXPECT_EQ(s->headline(), "Share Microphone");
    EXPECT_EQ(s->alwaysLeftOut().back(), "Plugin files and settings");

    // The display: the checkpoint's monitor and values when it has some, else the captured part.
    live.displayCheckpoint = [] {
        return std::optional<quendalkit::SharedDisplaySource>({"Strandvik 27Q", {{"brightness", 40}}});
    };
    auto display = ShareSession::startSharing(SharedSection::display, h.controller, Mode::file(), live, services);
    EXPECT_EQ(h.controller->sharing(), display); // the second share replaces the first
    EXPECT_EQ(display->displaySource, (quendalkit::SharedDisplaySource{"Strandvik 27Q", {{"brightness", 40}}}));
    EXPECT_EQ(display->recipe.sections.at("display"), Data(std::string(R"({"preset":"External displays"})")));
    EXPECT_TRUE(display->recipe.devices.empty()); // the display section lists no gear
    ASSERT_TRUE(display->exported.get() && display->exported.get()->setup);
    EXPECT_EQ(display->gearTags(), std::vector<std::string>{"Strandvik 27Q"});

    live.displayCheckpoint = [] { return std::optional<quendalkit::SharedDisplaySource>({"Strandvik 27Q", {}}); };
    auto bare = ShareSession::startSharing(SharedSection::display, h.controller, Mode::file(), live, services);
    EXPECT_FALSE(bare->displaySource);
    EXPECT_EQ(bare->recipe.sections.at("display"), Data(std::string(R"({"preset":"Captured"})")));

    auto windows = ShareSession::startSharing(SharedSection::windows, h.controller, Mode::file(), live, services);
    EXPECT_TRUE(windows->recipe.devices.empty());

    // Gear by kind: the audio section keeps outputs and inputs in their order, keys the
    // Logitech devices only.
    const auto mouse = DeviceSignature::make(DeviceSignature::Kind::logitech, "lg-1", "Lift Mouse",
                                             quendalkit::DeviceRole::mouse(), "Lift Mouse");
    live.gear = [&] { return std::vector<DeviceSignature>{speaker, monitor, mouse, mic}; };
    auto audio = ShareSession::startSharing(SharedSection::audio, h.controller, Mode::file(), live, services);
    EXPECT_EQ(audio->recipe.devices, (std::vector<DeviceSignature>{speaker, mic}));
    auto keys = ShareSession::startSharing(SharedSection::keys, h.controller, Mode::file(), live, services);
    EXPECT_EQ(keys->recipe.devices, std::vector<DeviceSignature>{mouse});
    EXPECT_EQ(keys->recipe.sections.size(), 1u);
    EXPECT_TRUE(keys->recipe.sections.contains("input"));
}

TEST(ShareTexts, FullStopsAndByteCounts) {
    EXPECT_EQ(vennickapp::withFullStop("Too loud"), "Too loud.");
    for (const char* done : {"Too loud.", "Too loud!", "Too loud?", "Too loud…"})
        EXPECT_EQ(vennickapp::withFullStop(done), done);
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {1, "1 byte"},     {842, "842 bytes"},  {999, "999 bytes"},    {1000, "1 KB"},     {12'345, "12 KB"},
        {66'560, "67 KB"}, {999'499, "999 KB"}, {1'400'000, "1.4 MB"}, {2'000'000, "2 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(support::byteCountText(bytes), text) << bytes;
}

} // namespace
