/*
 * Answers the engine's queries from plain fields that a test sets directly, and records what it is
 * asked to open instead of opening it. A test drives it through activate() and collects the record
 * with takeOpened(); the mutex guards that record alone.
 */
#pragma once
// The input engine's host for tests: grants, the frontmost application and its changes, and
// the applications and addresses opened.

#include "InputCore/InputHost.h"

#include <map>
#include <mutex>
#include <vector>

class TestInputHost final : public inputcore::InputHost {
  public:
    bool trusted = true;
    bool listening = true;
    std::optional<std::string> front;
    std::map<std::string, std::string> installed{{"com.apple.Safari", "/Applications/Safari.app"}};

    bool isAccessibilityTrusted() const override { return trusted; }
    bool canListenToEvents() const override { return listening; }
    std::optional<std::string> frontmostBundleID() const override { return front; }
    runtime::Subscription observeActivations(std::function<void(const std::optional<std::string>&)> handler) override {
        // The returned subscription owns the signal's own one, so ending it both disconnects the
        // handler and lowers the count. It captures this, so the host must outlive it.
        auto inner = std::make_shared<runtime::Subscription>(activated.connect(std::move(handler)));
        ++liveObservers;
        return runtime::Subscription([this, inner] {
            inner->reset();
            --liveObservers;
        });
    }
    std::optional<std::string> applicationPath(const std::string& bundleID) const override {
        auto it = installed.find(bundleID);
        if (it == installed.end()) return std::nullopt;
        return it->second;
    }
    void openApplication(const std::string& path) override {
        std::lock_guard g(m);
        opened.push_back("app " + path);
    }
    void openURL(const std::string& url) override {
        std::lock_guard g(m);
        opened.push_back("url " + url);
    }

    // An application comes to the front.
    void activate(std::optional<std::string> bundle) {
        // Set before the signal goes out, so a handler that asks for frontmostBundleID() already
        // gets the new application.
        front = bundle;
        activated.emit(bundle);
    }
    std::vector<std::string> takeOpened() {
        std::lock_guard g(m);
        // Empties the record, so each call returns only what was opened since the last.
        return std::exchange(opened, {});
    }

    int liveObservers = 0;
    runtime::Signal<std::optional<std::string>> activated;

  private:
    std::mutex m;
    std::vector<std::string> opened;
};
