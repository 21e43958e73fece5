// The desktop's reduce-motion setting, read for every host and followed while the app runs.

#include "ViewKitQt/QtHostImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace viewkitqt {

namespace {

struct MotionState {
    bool read = false;
    bool reduce = false;
    // The desktop's own widget style, by name, once the app has put its own style in place.
    QString desktopStyle;
    bool refreshQueued = false;
};

MotionState& motion() {
    static MotionState m;
    return m;
}

// The style's animation duration is Qt's hint for "animate": a desktop style that animates
// nothing (a duration of 0) is the desktop asking for no motion.
bool styleAnimatesNothing() {
    auto& m = motion();
    if (!m.desktopStyle.isEmpty()) {
        std::unique_ptr<QStyle> own(QStyleFactory::create(m.desktopStyle));
        return own && own->styleHint(QStyle::SH_Widget_Animation_Duration) <= 0;
    }
    QStyle* current = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
    return current && current->styleHint(QStyle::SH_Widget_Animation_Duration) <= 0;
}

QStringList gtkSettingsFiles() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const QString base =
        config && *config ? QString::fromLocal8Bit(config) : QDir::homePath() + QStringLiteral("/.config");
    return {base + QStringLiteral("/gtk-3.0/settings.ini"), base + QStringLiteral("/gtk-4.0/settings.ini")};
}

// The desktop's GTK settings: "gtk-enable-animations" false (or 0) in the [Settings] group.
bool gtkTurnsAnimationsOff() {
    for (const QString& path : gtkSettingsFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        QTextStream in(&file);
        bool inSettings = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inSettings = line.compare(QStringLiteral("[Settings]"), Qt::CaseInsensitive) == 0;
                continue;
            }
            if (!inSettings) continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0 || line.left(eq).trimmed() != QStringLiteral("gtk-enable-animations")) continue;
            const QString value = line.mid(eq + 1).trimmed().toLower();
            if (value == QStringLiteral("false") || value == QStringLiteral("0")) return true;
        }
    }
    return false;
}

bool readDesktop() { return styleAnimatesNothing() || gtkTurnsAnimationsOff(); }

void queueRefresh();

// Looks again when the desktop's theme or the application's style changes, and when the GTK
// settings files (or their folders) change.
class MotionWatch final : public QObject {
  public:
    MotionWatch() {
        for (const QString& path : gtkSettingsFiles()) {
            const QString folder = QFileInfo(path).absolutePath();
            if (QFileInfo::exists(folder)) files_.addPath(folder);
            if (QFileInfo::exists(path)) files_.addPath(path);
        }
        auto again = [] { queueRefresh(); };
        QObject::connect(&files_, &QFileSystemWatcher::fileChanged, this, again);
        QObject::connect(&files_, &QFileSystemWatcher::directoryChanged, this, again);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ThemeChange || e->type() == QEvent::StyleChange) queueRefresh();
        return QObject::eventFilter(o, e);
    }

  private:
    QFileSystemWatcher files_;
};

void ensureMotionWatch() {
    static MotionWatch* watch = nullptr;
    if (watch || !qApp) return;
    watch = new MotionWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}

// A change of style reaches every widget: one look after all of them.
void queueRefresh() {
    auto& m = motion();
    if (m.refreshQueued || !qApp) return;
    m.refreshQueued = true;
    QTimer::singleShot(0, qApp, [] {
        motion().refreshQueued = false;
        refreshDesktopMotion();
    });
}

} // namespace

bool desktopReducesMotion() {
    auto& m = motion();
    if (!m.read) {
        m.read = true;
        m.reduce = readDesktop();
    }
    ensureMotionWatch();
    return m.reduce;
}

void refreshDesktopMotion() {
    auto& m = motion();
    const bool now = readDesktop();
    m.read = true;
    if (now == m.reduce) return;
    m.reduce = now;
    for (QtHost::Impl* impl : liveHosts())
        if (impl->host) impl->host->setReduceMotion(now);
}

void keepDesktopStyle() {
    auto& m = motion();
    if (!m.desktopStyle.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (QStyle* current = QApplication::style()) m.desktopStyle = current->name();
}

} // namespace viewkitqt
