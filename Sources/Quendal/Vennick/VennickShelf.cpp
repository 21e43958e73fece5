// Shelf browsing (loads, pages, ranking, the kind filter) and opening shared-setup files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/Vennick/VennickWords.h"

namespace vennickapp {

namespace {

// The venue knows two orders. The gear tab borrows the popular one, since the ranking by gear is
// done on this Mac afterwards.
quendalkit::ShelfTab vennickListOrder(VennickController::BrowseTab tab) {
    return tab == VennickController::BrowseTab::new_ ? quendalkit::ShelfTab::new_ : quendalkit::ShelfTab::popular;
}

std::optional<std::string> vennickListQuery(const std::string& query) {
    // No search is sent as no query at all, not as an empty one.
    if (query.empty()) return std::nullopt;
    return query;
}

// Up to `limit` bytes of a regular file; none for anything else (a folder, a FIFO, a device)
// or when it cannot be read. Never waits on a writer: the file is opened without blocking and
// checked to be a regular file before any read.
std::optional<std::string> readVennickFile(const std::filesystem::path& path, std::size_t limit) {
    // The path is checked before it is opened because opening a device can already have an effect,
    // even if nothing is read.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. O_NOCTTY keeps a
    // terminal from becoming this process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The path may name something else by the time it is opened, so the descriptor itself is
    // checked again.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The whole limit is allocated up front and cut down at the end. With a limit of 10 and reads
    // of 4, 3 and 0 bytes, got ends at 7 and the string is resized to 7.
    std::string data(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, data.data() + got, limit - got);
        if (n < 0) {
            // A signal can interrupt a read before any byte arrives; that is no failure, and the
            // same read is made again.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

} // namespace

std::vector<quendalkit::DeviceSignature> VennickController::currentGear() const { return services_.gear(); }

// Gathers cards into locals and publishes them at the end, so the old list stays up during the
// load. Each load takes a new generation number, and after a wait it goes on only if that number
// is still the latest.
runtime::Task<> VennickController::loadShelf() {
    auto self = shared_from_this();
    gear.set(currentGear());
    // If load 4 is waiting when a tab change starts load 5, load 4 comes back to find 5 in
    // loadGeneration_ and leaves without touching the state.
    const std::int64_t generation = ++loadGeneration_;
    loading.set(true);
    shelfFailure.set(std::nullopt);
    // The query is kept for loadMore, because a cursor continues the search it was given for and
    // the text field may have changed since.
    shelfQuery_ = search.get();
    const BrowseTab browsing = tab.get();
    const auto query = vennickListQuery(shelfQuery_);
    std::vector<quendalkit::ShelfCard> collected;
    std::optional<std::string> cursor;
    std::optional<ShelfFailure> failure;
    bool otherError = false, cancelled = false;
    try {
        auto page = co_await client_.list(vennickListOrder(browsing), std::nullopt, query, std::nullopt);
        collected.insert(collected.end(), page.items.begin(), page.items.end());
        cursor = page.next;
        // A venue that answers empty pages with a cursor, or gives a cursor again, would keep
        // this going for ever: the load stops there with what it gathered and no cursor. A load
        // a newer one replaced asks for nothing more.
        std::set<std::string> cursorsSeen;
        if (cursor) cursorsSeen.insert(*cursor);
        bool lastAddedCards = !page.items.empty();
        // The gear tab collects several pages, so that the local ranking has enough cards to
        // choose from. The other tabs keep the venue's order and need one page. The last page is
        // added whole, so the total can pass forGearCards.
        while (browsing == BrowseTab::forGear && cursor && collected.size() < forGearCards) {
            if (!lastAddedCards) {
                cursor.reset();
                break;
            }
            if (generation != loadGeneration_) co_return;
            page = co_await client_.list(vennickListOrder(browsing), std::nullopt, query, cursor);
            collected.insert(collected.end(), page.items.begin(), page.items.end());
            lastAddedCards = !page.items.empty();
            cursor = page.next;
            // insert reports false for a cursor seen before. If the venue gives a, b, a, the third
            // is dropped and the loop ends with the cards of the pages so far.
            if (cursor && !cursorsSeen.insert(*cursor).second) cursor.reset();
        }
    } catch (const ShelfFailure& f) {
        failure = f;
    } catch (const runtime::CancelledError&) {
        cancelled = true;
    } catch (...) {
        otherError = true;
    }
    // The loading flag is left alone here: it now belongs to the newer load, which clears it when
    // it ends.
    if (generation != loadGeneration_) co_return;
    // A cancelled load is not shown as a failure. Cards, cursor and loadedOnce stay as they were,
    // so a first load that was cancelled can still be made later.
    if (cancelled) {
        ++loadGeneration_;
        loading.set(false);
        co_return;
    }
    if (failure) {
        shelfFailure.set(failure);
        cards.set({});
        nextCursor.set(std::nullopt);
    } else if (otherError) {
        shelfFailure.set(ShelfFailure::offline(client_.transport()->host()));
    } else {
        cards.set(std::move(collected));
        nextCursor.set(cursor);
    }
    loading.set(false);
    // Set after a failure too: it says that a load has ended, not that it brought cards.
    loadedOnce.set(true);
}

runtime::Task<> VennickController::loadMore() {
    auto self = shared_from_this();
    // Refuses while any load runs, so two clicks cannot append the same page twice.
    if (!nextCursor.get() || loading.get()) co_return;
    // The number is read but not raised: this continues the current list, and a loadShelf that
    // starts meanwhile makes the page out of date.
    const std::int64_t generation = loadGeneration_;
    loading.set(true);
    std::optional<quendalkit::ShelfPage> page;
    std::optional<ShelfFailure> failure;
    try {
        page = co_await client_.list(vennickListOrder(tab.get()), std::nullopt, vennickListQuery(shelfQuery_),
                                     nextCursor.get());
    } catch (const ShelfFailure& f) {
        failure = f;
    } catch (...) {
    }
    // The page would belong to a list that has been replaced. The newer load looks after the
    // loading flag.
    if (generation != loadGeneration_) co_return;
    if (page) {
        auto more = cards.get();
        more.insert(more.end(), page->items.begin(), page->items.end());
        cards.set(std::move(more));
        nextCursor.set(page->next);
    } else if (failure) {
        shelfFailure.set(failure);
    }
    loading.set(false);
}

// Returns a reference to the memo, good until the next call that ranks anew; whoever needs it
// longer takes a copy, as the page's list does.
const quendalkit::ShelfRanking::ForYourGear& VennickController::ranked() const {
    // Cards and gear are not compared here, so a change in either shows only once rankRevision_
    // has moved.
    if (rankingMemo_ && rankingMemo_->revision == rankRevision_ && rankingMemo_->kind == kind.get() &&
        rankingMemo_->tab == tab.get())
        return rankingMemo_->ranked;
    std::vector<quendalkit::ShelfCard> kept;
    for (const auto& c : cards.get())
        if (quendalkit::shelfkind::includes(kind.get(), c)) kept.push_back(c);
    // The memo records the very values it was ranked with. Outside the gear tab its second list is
    // empty, so the page shows no heading for other gear.
    RankingMemo memo{rankRevision_, kind.get(), tab.get(), {}};
    if (tab.get() == BrowseTab::forGear)
        memo.ranked = quendalkit::ShelfRanking::forYourGear(std::move(kept), gear.get());
    else memo.ranked = {quendalkit::ShelfRanking::inShelfOrder(std::move(kept), gear.get()), {}};
    rankingMemo_ = std::move(memo);
    return rankingMemo_->ranked;
}

void VennickController::browse(std::optional<quendalkit::SharedSection> section) {
    // An open take or file problem is shown ahead of the shelf, so both have to go before the
    // route can be seen.
    take.set(nullptr);
    fileProblem.set(std::nullopt);
    route.set(Route::shelf);
    kind.set(section ? quendalkit::shelfkind::of(*section) : quendalkit::ShelfKind::everything);
    if (services_.drawerOpen()) {
        services_.showVenueInDrawer();
        return;
    }
    services_.showVenue();
}

void VennickController::showProblem(FileProblem problem) {
    fileProblem.set(std::move(problem));
    // The page prefers a take to a problem, so a take left here would hide the problem. The
    // problem is set first, so there is no moment with neither.
    take.set(nullptr);
    services_.showVenue();
}

// Ends in one of three ways: a problem card for a file that could not be read, a take for one that
// decodes, or a problem card that lists what the decoder found.
void VennickController::openFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    auto data = readVennickFile(file, fileReadLimit);
    if (!data) {
        showProblem({support::UUID::random(),
                     name,
                     std::string(quendalkit::VennickWords::tamperedTitle),
                     std::string(unreadableFile),
                     {},
                     false});
        return;
    }
    auto opened = quendalkit::SharedSetupFile::decode(*data);
    if (opened.setup) {
        openFileSetup(std::move(*opened.setup), opened.madeBy, name, file);
        return;
    }
    FileProblem problem;
    problem.id = support::UUID::random();
    problem.name = name;
    problem.title = std::string(quendalkit::VennickWords::tamperedTitle);
    problem.tampered = opened.report.tampered();
    for (const auto& v : opened.report.violations)
        problem.violations.push_back(v.limit == "shape" ? "Norvane couldn’t read some of these settings." : v.message);
    // The words for a tampered file come before the decoder's own message when both apply.
    if (problem.tampered) problem.why = std::string(quendalkit::VennickWords::tamperedWhy);
    else if (opened.problem) problem.why = opened.problem->message();
    showProblem(std::move(problem));
}

void VennickController::openFileSetup(quendalkit::SharedSetup setup, std::optional<std::string> madeBy,
                                      std::string name, std::optional<std::filesystem::path> file) {
    // Copied now because name is moved into the session below, and the hook still needs it.
    const std::string shownName = name;
    // The controller holds the session through take, so it hands itself over as a weak pointer.
    auto session =
        std::make_shared<TakeSession>(weak_from_this(), std::move(setup), std::move(madeBy), std::move(name));
    fileProblem.set(std::nullopt);
    take.set(session);
    route.set(Route::shelf);
    // Where the venue page cannot be seen now, the take waits to be shown until it can be.
    auto show = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->services_.showVenue();
    };
    // Without a hook, or when the hook declines by returning false, the page is shown at once.
    // Otherwise the hook keeps show and calls it later.
    if (!options_.holdUntilSeen || !options_.holdUntilSeen(shownName, file, show)) show();
    session->prepare(std::nullopt);
}

void VennickController::settingsDidChange() {
    if (const auto session = take.get(); session && session->followsGear())
        session->refreshSettings(receiverEnvironment());
    // A share in progress is checked whether or not a take is open.
    if (const auto share = sharing_) share->checkCurrent();
}

void VennickController::gearDidChange() {
    const auto session = take.get();
    // Reading this Mac again costs a capture of every part: only for a session that takes it.
    if (!session || !session->followsGear()) return;
    session->refreshEnvironment(receiverEnvironment());
}

} // namespace vennickapp
