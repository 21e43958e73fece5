/*
 * Asks the session bus's file manager to show files, and tells whether the app runs on a real
 * display. A request is sent without waiting, and its outcome comes back through the caller's
 * callback once the reply, an error or the timeout arrives.
 */
#include "ViewKitQt/DesktopFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>

#include "Platform/Workspace/DesktopReveal.h"

namespace viewkitqt {

namespace {

// A file manager that is not running yet is started by the bus; this gives it time to come up.
constexpr int kShowItemsTimeoutMs = 5000;

class SessionFileManager final : public platform::workspace::FileManagerBus {
  public:
    void showItems(const std::vector<std::string>& uris, std::function<void(bool answered)> answered) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus the callback runs before showItems returns; otherwise it runs later from
        // the event loop, so callers must cope with both.
        if (!bus.isConnected()) {
            answered(false);
            return;
        }
        QStringList list;
        for (const auto& uri : uris) list << QString::fromStdString(uri);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << list << QString(); // no start-up notification id
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                             const bool ok = !w->isError();
                             // The watcher is still emitting its signal here, so it can't be
                             // deleted directly.
                             w->deleteLater();
                             answered(ok);
                         });
    }
};

} // namespace

std::shared_ptr<platform::workspace::FileManagerBus> sessionFileManager() {
    return std::make_shared<SessionFileManager>();
}

// The cast comes first: with no application, or one without a GUI, the answer is false and the
// platform name isn't asked for.
bool onRealDesktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() != QStringLiteral("offscreen") &&
           QGuiApplication::platformName() != QStringLiteral("minimal");
}

} // namespace viewkitqt
