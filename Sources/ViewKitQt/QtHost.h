#pragma once
// Shows a view tree with Qt Widgets. The host builds the tree (viewkit::Host), then keeps one
// widget per view inside the container it is given: a rebuild that keeps a view's place and
// kind keeps its widget (only what changed is updated), new views get new widgets and views
// that went away lose theirs. Texts, symbols, shapes and custom drawing are painted; text
// fields, sliders and pop-up pickers are Qt's own controls.
//
// It is also the window's Presenter: alerts are window-modal message boxes, open and save
// panels window-modal file dialogs, sheets window-modal dialogs and popovers pop-up windows
// next to the view that shows them.
//
//     QWidget container;
//     viewkitqt::QtHost host(&container);
//     host.environmentObject(store);
//     host.setRoot(viewkit::make<FeaturesPage>());
//     host.settle();

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ViewKit/Host.h"
#include "ViewKit/Presenter.h"

class QWidget;

namespace viewkitqt {

class QtHost final : public viewkit::Presenter {
  public:
    // Fills `container` (which must outlive the host) with the tree's widgets.
    explicit QtHost(QWidget* container);
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    void setRoot(viewkit::Element root);
    template <class T> QtHost& environmentObject(T& object) {
        host_->environmentObject(object);
        return *this;
    }
    void setColorScheme(viewkit::ColorScheme scheme);
    viewkit::ColorScheme colorScheme() const;
    viewkit::Host& host() { return *host_; }
    QWidget* container() const;

    // Builds the tree when it has none or a rebuild is pending, brings the widgets in line with
    // it and lays them out, now.
    void settle();
    // The size the content takes at its ideal size, or at `width` when given.
    viewkit::Size idealSize(std::optional<double> width = std::nullopt);

    // The widget showing a view (none when the view has no widget).
    QWidget* widgetFor(viewkit::NodeId id) const;
    // Where the view itself is drawn inside its widget, past the padding and frame that the
    // widget also covers (empty when the view has no widget).
    viewkit::Rect contentRectFor(viewkit::NodeId id) const;
    std::size_t widgetCount() const;
    std::uint64_t widgetsCreated() const;
    // Widgets brought in line with their view so far (a rebuild refreshes only what changed).
    std::uint64_t widgetsRefreshed() const;
    // Windows of the open sheets and popovers, oldest first.
    std::vector<QWidget*> presentationWindows() const;
    // The window of the newest sheet shown, none without one.
    QWidget* shownSheet() const;
    // Called each time the widgets followed a rebuild of the tree (what the content asks for,
    // its ideal size among it, may have changed).
    void setOnRebuilt(std::function<void()> listener);

    // Return, Escape and button shortcuts that the focused control left alone; true when a
    // view took the key. `key` is a Qt::Key, `modifiers` Qt::KeyboardModifiers.
    bool handleKey(int key, int modifiers, const std::string& text);
    // A key typed while this host's window is the key window of the simulated Mac (its keyboard
    // is not Qt's): the local monitors and the key rules first, as handleKey(); a key-down they
    // leave types into the focused control (its characters, or Delete's erase). Flags changes
    // and key-ups only pass the monitors. True when something took it.
    bool typeKey(const viewkit::KeyEvent& event);

    // Presenter
    viewkit::PresentationToken presentAlert(viewkit::AlertRequest request,
                                            std::function<void(viewkit::AlertResponse)> done) override;
    void dismissAlert(viewkit::PresentationToken token) override;
    void setAlertButtonsEnabled(viewkit::PresentationToken token, const std::vector<bool>& enabled) override;
    void runOpenPanel(viewkit::OpenPanelRequest request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void runSavePanel(viewkit::SavePanelRequest request, std::function<void(std::optional<std::string>)> done) override;
    void announce(std::string text) override;
    void openURL(std::string url) override;
    void openMenu(viewkit::NodeId menu) override;
    // Qt's desktop (QtDesktop.h).
    std::shared_ptr<viewkit::Desktop> desktop() override;

    // Where addresses go (default: the desktop's handler). Tests and the shell may route them.
    void setURLHandler(std::function<void(const std::string&)> handler);
    const std::vector<std::string>& announcements() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_; // destroyed after host_, which may still dismiss alerts
    std::unique_ptr<viewkit::Host> host_;
};

// File-name filters for a dialog from content types ("public.json" → "*.json").
std::string nameFilterFor(const std::vector<std::string>& contentTypes);

} // namespace viewkitqt
