// Learning codes the catalogue does not know: full scan, "before" snapshot, compare, save, forget.
#include "Quendal/Display/AppModel.h"

#include "Runtime/Runtime.h"

#include <algorithm>
#include <cstdio>

namespace displayapp {

using namespace displaycore;

void AppModel::runFullScan() {
    const auto& t = target.get();
    if (!t || busy.get()) return;
    hold();
    scanProgress.set(0);
    diff.set(std::nullopt);
    beforeScan.set(std::nullopt);
    status.set("Scanning all 256 DDC codes (about 25 s)…");
    spawnMain(fullScanTask(*t));
}

runtime::Task<void> AppModel::fullScanTask(DisplayTarget t) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto progress = [weak](int code) {
        runtime::mainQueue().post([weak, code] {
            if (auto self = weak.lock()) self->scanProgress.set(code);
        });
    };
    ScanResult result = co_await controller_->scanAll(t, progress);
    // The last progress posts are queued ahead of this turn's end; let them land first.
    std::function<void(std::function<void()>)> afterProgress = [](std::function<void()> resume) {
        runtime::mainQueue().post(std::move(resume));
    };
    auto awaiter = runtime::awaitCallback<void>(std::move(afterProgress));
    co_await awaiter;
    const std::size_t count = result.size();
    fullScan.set(std::move(result));
    scanProgress.set(std::nullopt);
    release();
    status.set("Scan found " + std::to_string(count) +
               " codes. Now take a “before” snapshot, change one OSD item, then compare.");
}

void AppModel::takeBefore() {
    const auto& t = target.get();
    if (!t || !fullScan.get() || busy.get()) return;
    hold();
    diff.set(std::nullopt);
    std::vector<std::uint8_t> codes;
    for (const auto& [code, v] : *fullScan.get()) codes.push_back(code);
    spawnMain(takeBeforeTask(*t, std::move(codes)));
}

runtime::Task<void> AppModel::takeBeforeTask(DisplayTarget t, std::vector<std::uint8_t> codes) {
    ScanResult result = co_await controller_->rescan(std::move(codes), t);
    beforeScan.set(std::move(result));
    release();
    status.set("Snapshot taken. Change ONE setting in the monitor OSD, then press Compare.");
}

void AppModel::compare() {
    const auto& t = target.get();
    if (!t || !beforeScan.get() || busy.get()) return;
    hold();
    spawnMain(compareTask(*t, *beforeScan.get()));
}

runtime::Task<void> AppModel::compareTask(DisplayTarget t, ScanResult before) {
    std::vector<std::uint8_t> codes;
    for (const auto& [code, v] : before) codes.push_back(code);
    const ScanResult after = co_await controller_->rescan(std::move(codes), t);
    auto changes = ScanDiff::changes(before, after);
    const std::size_t count = changes.size();
    diff.set(std::move(changes));
    release();
    if (count > 0) status.set(std::to_string(count) + " code(s) changed.");
    else status.set("No code changed. That OSD item may not be exposed over DDC.");
}

void AppModel::saveLearned(const ScanDiffItem& item, const std::string& name) {
    const auto& t = target.get();
    if (!t) return;
    std::string chosen = name;
    if (chosen.empty()) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "VCP 0x%02X", static_cast<unsigned>(item.code));
        chosen = buffer;
    }
    LearnedSetting setting{
        t->identity, item.code, chosen, {item.before, item.after}, std::max({item.maximum, item.before, item.after})};
    if (auto saved = learnedStore_->save(setting); !saved) {
        status.set("Could not save: " + describe(saved.error()));
        return;
    }
    learned.set(learnedStore_->settings(t->identity));
    rebuildWritable();
    status.set("Learned “" + chosen + "”. It now appears under Control.");
    spawnMain(refreshStates());
}

void AppModel::forget(const LearnedSetting& setting) {
    // A removal that could not be written leaves the code learned, and says so.
    auto removed = learnedStore_->remove(setting.id());
    if (!removed) {
        status.set("Could not forget “" + setting.name + "”: " + notWritten(removed.error(), "learned.json"));
        // The file system refused: the file is as it was, and the list stays as read (it may not
        // be readable now, while a restore's settings from before wait to be put back over it).
        if (std::holds_alternative<support::files::FileError>(removed.error())) return;
    }
    if (const auto& t = target.get()) {
        learned.set(learnedStore_->settings(t->identity));
        rebuildWritable();
    }
}

} // namespace displayapp
