/*
 * Shows the report with its buttons and sends it from a keyed task, not from the button handler. A
 * press only changes state: it marks a send as under way and raises the press count, and the count
 * is part of the task's key, so a new task starts. That task builds the JSON, awaits the sender
 * and writes the outcome back, from which the body picks its buttons and status chip.
 */
#include "Quendal/Onboarding/GearReportView.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Seams/AppInfo.h"
#include "QuendalKit/Onboarding/FitReport.h"
#include "Runtime/Runtime.h"
#include "ViewKit/ViewKit.h"

namespace onboarding {

using namespace viewkit;

// Only the pasteboard and the session are taken out of the services, so the view keeps no
// reference to the struct itself.
GearReportView::GearReportView(quendalkit::GearScan scan, quendalkit::StarterPlan plan, std::set<std::string> accepted,
                               std::function<void()> complete, const MacServices& mac,
                               std::optional<std::string> serviceURL)
    : sender(this, fitReportSendKey), scan_(std::move(scan)), plan_(std::move(plan)), accepted_(std::move(accepted)),
      complete_(std::move(complete)), pasteboard_(mac.pasteboard), session_(mac.session),
      serviceURL_(std::move(serviceURL)) {}

std::string GearReportView::text() const {
    return quendalkit::FitReport::text(appVersion->version, scan_, plan_, accepted_);
}

// Starts a send without performing it: the task in body() does the work once the key changes, for
// example from "send:0" to "send:1".
void GearReportView::send() const {
    // A second press during a send must not change the key, as that would replace the running
    // task.
    if (*sending) return;
    // The task gives up at once when this flag is false, so it has to be set along with the new
    // count.
    sending.set(true);
    sends.set(*sends + 1);
}

void GearReportView::copy() const {
    if (const auto& board = pasteboard_) {
        board->clearContents();
        board->setString(text());
    }
    copied.set(true);
}

Element GearReportView::body() const {
    std::vector<Element> buttons;
    // The outcome has three states: empty before the first answer, false after a failure, true
    // after success. Only true removes these two buttons, so a failed report can still be sent
    // again or copied.
    if (*sent != std::optional<bool>(true)) {
        buttons.push_back(Button(*sending ? "Sending…" : "Send report", [self = *this] { self.send(); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                              .keyboardShortcut(KeyboardShortcut::defaultAction())
                              .disabled(*sending));
        buttons.push_back(Button(*copied ? "Copied" : "Copy", [self = *this] {
                              self.copy();
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)));
    }
    // Once sent, the way on is the step's default.
    Element onward = Button(*sent == std::optional<bool>(true) ? "Open Recipes" : "No thanks", [complete = complete_] {
                         if (complete) complete();
                     }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain));
    // The send button holds the default shortcut until the report is sent and is then no longer
    // built, so the two never claim it together.
    if (*sent == std::optional<bool>(true))
        onward = std::move(onward).keyboardShortcut(KeyboardShortcut::defaultAction());
    buttons.push_back(std::move(onward));
    Element chip = Empty();
    // The first dereference reads the state, the second the optional inside it, which is why the
    // value check comes first.
    if (sent->has_value())
        chip = **sent ? StatusChip("Sent. Thank you", StatusChip::good)
                      : StatusChip("The report could not be sent", StatusChip::warn);
    return Element(BrandCard({
                       Text("Help the next person with this gear?").font(Brand::headline),
                       Text("Optional. This is everything Norvane would send.")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary()),
                       Text(text())
                           .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                           .textSelection()
                           .fixedSize(false, true),
                       chip,
                       HStack(center, 8, Children(std::move(buttons))),
                   }))
        // The send of the last press; a card that goes away drops it unanswered.
        .task(
            [self = *this, send = fitReportSender(*sender, serviceURL_, session_)]() -> runtime::Task<void> {
                // The task also runs when the card first appears, with the key "send:0". No press
                // has happened then, and this check keeps the report from going out unasked.
                if (!*self.sending || !send) co_return;
                // Takes the same four inputs as text(), so the report sent is built from the data
                // the user was shown.
                auto data =
                    quendalkit::FitReport::json(self.appVersion->version, self.scan_, self.plan_, self.accepted_);
                // A report the writer refuses is not sent; it counts as a failed send.
                const bool ok = data ? co_await send(std::move(*data)) : false;
                // A cancelled task belongs to a card that has gone or to an older key, so it must
                // not write its outcome into the state.
                if (co_await runtime::isCancelled()) co_return;
                self.sent.set(ok);
                self.sending.set(false);
            },
            Key("send:" + std::to_string(*sends)));
}

} // namespace onboarding
