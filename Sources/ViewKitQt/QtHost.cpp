#include "ViewKitQt/QtHost.h"

#include "ViewKitQt/QtDesktop.h"
#include "ViewKitQt/QtHostImpl.h"
#include "ViewKitQt/QtWindow.h"
#include "ViewKitQt/ShownText.h"
#include "ViewKitQt/WindowManagerStandIn.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace viewkitqt {

// ---- QtHost

namespace {
class ResizeFilter final : public QObject {
  public:
    explicit ResizeFilter(QtHost::Impl& impl) : impl_(impl) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) impl_.layout();
        return QObject::eventFilter(o, e);
    }

  private:
    QtHost::Impl& impl_;
};
} // namespace

QtHost::QtHost(QWidget* container)
    : impl_(std::make_unique<Impl>(*this, container)), host_(std::make_unique<Host>(*this)) {
    impl_->host = host_.get();
    host_->setPatchListener([impl = impl_.get()](const Patch& patch) {
        impl->apply(patch);
        if (impl->onRebuilt) impl->onRebuilt();
    });
    host_->setFocusListener([impl = impl_.get()](NodeId id) { impl->focusChanged(id); });
    host_->setAnimationFrameListener([impl = impl_.get()] { impl->animationFrame(); });
    liveHosts().push_back(impl_.get());
    ensureKeyRouter();
    host_->setReduceMotion(desktopReducesMotion());
    auto* filter = new ResizeFilter(*impl_);
    filter->setParent(container);
    impl_->watcher = filter;
    container->installEventFilter(filter);
    impl_->urlHandler = [](const std::string& url) { QDesktopServices::openUrl(QUrl(qs(url))); };
}

QtHost::~QtHost() {
    // The widgets let go of the tree first, then the host goes: it stops timers and jobs and
    // takes down the alerts it showed.
    std::erase(liveHosts(), impl_.get());
    for (auto& [id, w] : impl_->widgets) w->clearNode();
    host_->setPatchListener({});
    host_->setFocusListener({});
    host_->setAnimationFrameListener({});
    host_.reset();
    for (auto& [token, a] : impl_->alerts) {
        a->answered = true;
        if (a->box) delete a->box.data();
    }
    impl_->alerts.clear();
    for (auto& [id, m] : impl_->openMenus) delete m.data();
    impl_->openMenus.clear();
    // The view widgets first (detached, so that a sheet or popover window going away next does
    // not delete them a second time), then the presentation windows.
    for (auto& [id, w] : impl_->widgets) impl_->graveyard.push_back(w);
    impl_->widgets.clear();
    impl_->buryGraveyard();
    for (auto& [id, pw] : impl_->presentations) {
        markClosingByHost(pw.window.data());
        delete pw.window.data();
    }
    impl_->presentations.clear();
    if (impl_->container && impl_->watcher) {
        impl_->container->removeEventFilter(impl_->watcher);
        delete impl_->watcher;
    }
}

void QtHost::setRoot(Element root) {
    host_->setRoot(std::move(root));
    if (!host_->hasTree()) host_->setNeedsRebuild();
}

void QtHost::setColorScheme(ColorScheme scheme) {
    impl_->scheme = scheme;
    host_->setColorScheme(scheme);
    if (impl_->container) {
        impl_->container->setPalette(paletteFor(scheme));
        impl_->container->update();
    }
}

ColorScheme QtHost::colorScheme() const { return impl_->scheme; }
QWidget* QtHost::container() const { return impl_->container; }

void QtHost::settle() {
    bool built = false;
    for (int i = 0; i < 4 && (!host_->hasTree() || host_->rebuildPending()); ++i) {
        host_->rebuild(); // the widgets follow through the change list
        built = true;
    }
    if (!built) impl_->sync();
    // A layout pass may choose other view-that-fits children or report new geometry sizes.
    for (int i = 0; i < 3 && host_->rebuildPending(); ++i) {
        host_->rebuild();
        impl_->sync();
    }
}

Size QtHost::idealSize(std::optional<double> width) {
    if (!host_->hasTree()) settle();
    const Node* root = host_->root();
    if (!root) return {};
    QtLayout pass(*host_, *impl_);
    return pass.measure(*root, {width, std::nullopt});
}

QWidget* QtHost::widgetFor(NodeId id) const {
    auto it = impl_->widgets.find(id);
    return it == impl_->widgets.end() ? nullptr : it->second;
}

Rect QtHost::contentRectFor(NodeId id) const {
    auto it = impl_->widgets.find(id);
    return it == impl_->widgets.end() ? Rect{} : it->second->contentRect();
}

std::size_t QtHost::widgetCount() const { return impl_->widgets.size(); }
std::uint64_t QtHost::widgetsRefreshed() const { return impl_->refreshed; }
std::uint64_t QtHost::widgetsCreated() const { return impl_->created; }

std::vector<QWidget*> QtHost::presentationWindows() const {
    std::vector<std::pair<std::uint64_t, QWidget*>> v;
    for (const auto& [id, pw] : impl_->presentations)
        if (pw.window) v.emplace_back(pw.order, pw.window.data());
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<QWidget*> out;
    for (auto& [o, w] : v) out.push_back(w);
    return out;
}

QWidget* QtHost::shownSheet() const {
    const Impl::PresentationWindow* newest = nullptr;
    for (const auto& [id, pw] : impl_->presentations)
        if (pw.kind == Kind::sheet && pw.window && pw.window->isVisible() && (!newest || pw.order > newest->order))
            newest = &pw;
    return newest ? newest->window.data() : nullptr;
}

void QtHost::setOnRebuilt(std::function<void()> listener) { impl_->onRebuilt = std::move(listener); }

// ---- Presenter

namespace {

// An alert or a panel takes the keyboard as it opens, whoever opened it (a page, a sheet, another
// window): where no window manager runs nothing else gives it the keys, and a sheet that led to
// it, closing in the same turn, hands them back to the window behind. Once that is done it takes
// them, so that typing, Return and Escape go to it.
void takesTheKeysAsItOpens(QWidget* dialog) {
    if (windowManagerRuns()) return;
    QTimer::singleShot(0, dialog, [dialog] {
        if (!dialog->isVisible()) return;
        dialog->raise();
        dialog->activateWindow();
        if (QWindow* handle = dialog->windowHandle()) handle->requestActivate();
    });
}

// Once an alert or a panel is answered, the keyboard goes back to what it stood over: the window,
// or what that presents now (its sheet, or the next alert or panel), as the window system would
// where a window manager runs. Without this, where none runs, no window has the keys.
// A sheet that led to it and closed with its answer leaves them to the window that had them before.
void givesTheKeysBack(QWidget* over) {
    if (windowManagerRuns() || !over) return;
    QTimer::singleShot(0, qApp, [window = QPointer<QWidget>(over)] {
        if (!window || !window->isVisible()) return keysToTheLastShownWindow();
        QWidget* to = keyTakerOver(window);
        if (!to) to = window;
        to->raise();
        to->activateWindow();
        if (QWindow* handle = to->windowHandle()) handle->requestActivate();
    });
}

// The least width of an alert's texts, in pixels.
constexpr int alertTextWidth = 260;

// A message box with blocks of text between its informative text and its buttons. Qt's own lays
// out only its labels and buttons, and lays them out anew when the style changes: the blocks are
// put back in their place each time.
class TextAreaMessageBox final : public QMessageBox {
  public:
    explicit TextAreaMessageBox(QWidget* parent) : QMessageBox(parent) {}

    void setTextAreas(QWidget* areas) {
        areas_ = areas;
        placeTextAreas();
    }

  protected:
    void changeEvent(QEvent* e) override {
        QMessageBox::changeEvent(e);
        if (e->type() == QEvent::StyleChange) placeTextAreas();
    }
    // Where no window manager frames it, the alert draws its own edge, so that it stands apart
    // from the window under it.
    void paintEvent(QPaintEvent* e) override {
        QMessageBox::paintEvent(e);
        if (windowManagerRuns()) return;
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    // In the row of the buttons, under the texts; the buttons move a row down.
    void placeTextAreas() {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* buttons = findChild<QDialogButtonBox*>();
        if (!areas_ || !grid || !buttons || grid->indexOf(areas_) >= 0 || grid->indexOf(buttons) < 0) return;
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rows, &columns);
        int textColumn = column;
        if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            informative && grid->indexOf(informative) >= 0) {
            int r = 0, rs = 1, cs = 1;
            grid->getItemPosition(grid->indexOf(informative), &r, &textColumn, &rs, &cs);
        }
        grid->removeWidget(buttons);
        grid->addWidget(areas_, row, textColumn, 1, std::max(1, column + columns - textColumn));
        grid->addWidget(buttons, row + 1, column, rows, columns);
    }

    QPointer<QWidget> areas_;
};

// At most `units` UTF-16 units of a text, as a QString; a longer text is cut there with "…". No
// more of the text than the cut needs is converted, so a text of megabytes costs what the cut does.
QString cutText(const std::string& text, std::size_t units) {
    // A UTF-8 byte is at most one unit: the first `units` bytes hold at least the first `units`
    // units of the text, or all of it. The cut goes back to the start of a character.
    std::size_t bytes = std::min(text.size(), units * 4);
    while (bytes < text.size() && bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes));
    if (bytes == text.size() && static_cast<std::size_t>(q.size()) <= units) return q;
    qsizetype keep = static_cast<qsizetype>(std::max<std::size_t>(units, 1) - 1);
    if (keep > 0 && keep < q.size() && q.at(keep - 1).isHighSurrogate()) --keep;
    q.truncate(std::min(keep, q.size()));
    return q + QChar(0x2026);
}

// The text areas of an alert: each one's label, then its text in the fixed-width font, wrapped
// at a word's end or anywhere in a word too long for a line, read-only. They are some 80 columns
// wide, never wider than the screen has room for, and together take at most about half the
// screen's height; a text longer than that scrolls, so the alert and its buttons stay on the
// screen however long the text is.
QWidget* alertTextAreas(const std::vector<AlertTextArea>& areas, QWidget* box) {
    auto* holder = new QWidget(box);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 8);
    column->setSpacing(4);
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFont mono =
        toQFont(viewkit::Font::system(12, viewkit::FontWeight::regular, viewkit::FontDesign::monospaced));
    const QFontMetricsF metrics(mono);
    const double tallest =
        std::max(metrics.lineSpacing() * 3, (room.height() * 0.6 - 80) / static_cast<double>(areas.size()));
    for (const AlertTextArea& area : areas) {
        if (!area.label.empty()) {
            auto* label = new QLabel(cutText(area.label, AlertRequest::maxTextUnits), holder);
            label->setTextFormat(Qt::PlainText);
            column->addWidget(label);
        }
        auto* text = new QPlainTextEdit(holder);
        text->setReadOnly(true);
        text->setFont(mono);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Whatever it is handed, an area lays out no more than its bound: a longer text is cut.
        text->setPlainText(cutText(area.text, AlertTextArea::maxShownUnits));
        text->setAccessibleName(area.label.empty() ? QStringLiteral("Text")
                                                   : cutText(area.label, AlertRequest::maxTextUnits));
        const double chrome = 2.0 * (text->frameWidth() + text->document()->documentMargin());
        const double bar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
        const int width =
            std::clamp(static_cast<int>(std::ceil(80 * metrics.horizontalAdvance(QLatin1Char('M')) + chrome + bar)),
                       240, std::max(240, room.width() - 200));
        text->setFixedWidth(width);
        // The lines the text takes at that width, as near as the font's advances tell.
        const double line = std::max(1.0, width - chrome - bar);
        double lines = 0;
        for (const QString& part : text->toPlainText().split(QLatin1Char('\n')))
            lines += std::max(1.0, std::ceil(metrics.horizontalAdvance(part) / line));
        text->setFixedHeight(
            static_cast<int>(std::ceil(std::min(lines * metrics.lineSpacing() + chrome + 2, tallest))));
        column->addWidget(text);
    }
    return holder;
}

} // namespace

PresentationToken QtHost::presentAlert(AlertRequest request, std::function<void(AlertResponse)> done) {
    const PresentationToken token = impl_->nextToken++;
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    auto* box = new TextAreaMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setText(cutText(request.messageText, AlertRequest::maxTextUnits));
    box->setInformativeText(cutText(request.informativeText, AlertRequest::maxTextUnits));
    // What an alert says is shown as written: a name or a command line that looks like markup
    // is not drawn as markup (which could hide part of it).
    box->setTextFormat(Qt::PlainText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // As the platform's alerts look: the app's mark (a critical one keeps the stop sign), the
    // message in bold over the informative text, and the texts a readable width, not a column.
    if (request.style == AlertRequest::Style::critical) box->setIcon(QMessageBox::Critical);
    else box->setIconPixmap(logoPixmap(48));
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box->findChild<QLabel*>(QString::fromLatin1(name))) label->setMinimumWidth(alertTextWidth);
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
    }
    box->setPalette(paletteFor(impl_->scheme));
    if (request.buttons.empty()) request.buttons.push_back(AlertButton("OK"));
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const AlertButton& b = request.buttons[i];
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        if (b.role == ButtonRole::cancel || b.title == "Cancel") role = QMessageBox::RejectRole;
        else if (b.role == ButtonRole::destructive) role = QMessageBox::DestructiveRole;
        else if (i == 0) role = QMessageBox::AcceptRole;
        QPushButton* pb = box->addButton(shownAsWritten(cutText(b.title, AlertRequest::maxTextUnits)), role);
        pb->setAutoDefault(false);
        pb->setDefault(false);
        pb->setEnabled(b.enabled);
        buttons.push_back(pb);
    }
    if (auto i = request.buttonForKey(returnKey)) {
        buttons[*i]->setAutoDefault(true);
        box->setDefaultButton(buttons[*i]);
    } else {
        // No button answers Return: keep Qt from choosing one.
        box->setDefaultButton(static_cast<QPushButton*>(nullptr));
    }
    if (auto i = request.buttonForKey(escapeKey)) box->setEscapeButton(buttons[*i]);
    else box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));

    auto shown = std::make_shared<Impl::ShownAlert>();
    shown->box = box;
    shown->buttons.assign(buttons.begin(), buttons.end());
    shown->done = std::move(done);
    shown->keepAlive = host_ ? host_->actionKeepAlive() : nullptr;
    impl_->alerts[token] = shown;
    Impl* impl = impl_.get();
    auto finish = [impl, token, shown, parent = QPointer<QWidget>(parent)](AlertResponse response) {
        if (shown->answered) return;
        shown->answered = true;
        impl->alerts.erase(token);
        auto done = std::move(shown->done);
        auto keep = std::move(shown->keepAlive);
        // Answered, not taken down with its window.
        if (shown->box) givesTheKeysBack(parent.data());
        if (shown->box) shown->box->deleteLater();
        if (done) done(response);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, finish](QAbstractButton* clicked) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == clicked) {
                if (!clicked->isEnabled()) return;
                return finish(alertFirstButton + AlertResponse(i));
            }
        finish(alertAborted);
    });
    QObject::connect(box, &QObject::destroyed, [finish] { finish(alertAborted); });
    if (!request.textAreas.empty()) box->setTextAreas(alertTextAreas(request.textAreas, box));
    box->open();
    takesTheKeysAsItOpens(box);
    return token;
}

void QtHost::setAlertButtonsEnabled(PresentationToken token, const std::vector<bool>& enabled) {
    auto it = impl_->alerts.find(token);
    if (it == impl_->alerts.end()) return;
    const auto& buttons = it->second->buttons;
    for (std::size_t i = 0; i < buttons.size() && i < enabled.size(); ++i)
        if (buttons[i]) buttons[i]->setEnabled(enabled[i]);
}

void QtHost::dismissAlert(PresentationToken token) {
    auto it = impl_->alerts.find(token);
    if (it == impl_->alerts.end()) return;
    auto shown = it->second;
    impl_->alerts.erase(it);
    shown->answered = true;
    shown->done = nullptr;
    if (shown->box) {
        shown->box->hide();
        shown->box->deleteLater();
    }
}

namespace {

// The file-name extensions of each content type the panels filter on.
const std::map<std::string, std::vector<std::string>>& panelTypeExtensions() {
    static const std::map<std::string, std::vector<std::string>> known = {
        {"public.json", {"json"}},
        {"public.png", {"png"}},
        {"public.jpeg", {"jpg", "jpeg"}},
        {"public.image", {"png", "jpg", "jpeg", "gif", "tiff", "bmp", "heic"}},
        {"public.plain-text", {"txt"}},
        {"public.text", {"txt"}},
        {"public.zip-archive", {"zip"}},
        {"com.apple.application", {"app"}},
        {"com.apple.application-bundle", {"app"}},
        {"gg.varn.norvane.backup", {"norvane-backup"}},
    };
    return known;
}

// The extension of a content type: its listed first one, else the last part of its name.
std::string panelExtensionOf(const std::string& type) {
    const auto& known = panelTypeExtensions();
    if (auto it = known.find(type); it != known.end() && !it->second.empty()) return it->second.front();
    const auto dot = type.rfind('.');
    return dot == std::string::npos ? type : type.substr(dot + 1);
}

// The extensions a name may end in for the panel's types, the first type's first one first.
std::vector<std::string> panelExtensionsOf(const std::vector<std::string>& types) {
    const auto& known = panelTypeExtensions();
    std::vector<std::string> out;
    for (const auto& t : types) {
        if (t.empty()) continue;
        if (auto it = known.find(t); it != known.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        else out.push_back(panelExtensionOf(t));
    }
    return out;
}

// The panel's side bar lists the person's home and the folders in it, never the machine's own
// home or its root.
void listOnlyTheHome(QFileDialog* dialog, const std::string& home, const std::string& directory) {
    QList<QUrl> places;
    if (const QString root = QString::fromStdString(home.empty() ? directory : home); !root.isEmpty()) {
        places.push_back(QUrl::fromLocalFile(root));
        for (const QFileInfo& f : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            places.push_back(QUrl::fromLocalFile(f.absoluteFilePath()));
    }
    dialog->setSidebarUrls(places);
}

// The disk a panel shows and never leads out of: the one holding the person's home (a home in
// a "Users" folder lies two folders below the disk's root), else the folder the panel starts in.
// Known by its path as given and by its real one, which the panel's own paths may be.
struct PanelDisk {
    QString given;
    QString real;
    bool none() const { return given.isEmpty(); }
};

PanelDisk panelDiskOf(const std::string& home, const std::string& directory) {
    const QString start = QString::fromStdString(home.empty() ? directory : home);
    if (start.isEmpty()) return {};
    QString root = QDir::cleanPath(QFileInfo(start).absoluteFilePath());
    if (QDir dir(root); dir.cdUp() && dir.dirName() == QStringLiteral("Users") && dir.cdUp()) root = dir.absolutePath();
    const QString real = QFileInfo(root).canonicalFilePath();
    return {root, real.isEmpty() ? root : real};
}

bool isIn(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Whether `path` (".." and all resolved) is the disk's root or lies in it, also once links are
// followed: a link on the disk to a folder outside leads outside.
bool isOnTheDisk(const QString& path, const PanelDisk& disk) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString clean = info.absoluteFilePath();
    if (!isIn(clean, disk.given) && !isIn(clean, disk.real)) return false;
    QString real = info.canonicalFilePath();
    if (real.isEmpty()) // a name not written yet: by its folder's real path
        if (const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath(); !folder.isEmpty())
            real = folder + QLatin1Char('/') + info.fileName();
    return real.isEmpty() || isIn(real, disk.real);
}

// Lists only what lies on the disk. The folders above its root stay in the model (they hold
// the root) but are never a shown folder's entries, since a panel never shows them.
class OnTheDiskOnly final : public QSortFilterProxyModel {
  public:
    OnTheDiskOnly(PanelDisk disk, QObject* parent) : QSortFilterProxyModel(parent), disk_(std::move(disk)) {}

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files) return false;
        const QString path = files->filePath(files->index(row, 0, parent));
        if (isOnTheDisk(path, disk_)) return true;
        return isIn(disk_.given, path) || isIn(disk_.real, path);
    }

  private:
    PanelDisk disk_;
};

// The look-in list names only folders on the disk: each time it opens, the folders above the
// disk's root, the machine's own entry and folders visited outside are taken out of it.
class LookInOnTheDisk final : public QObject {
  public:
    LookInOnTheDisk(QComboBox* list, PanelDisk disk) : QObject(list), list_(list), disk_(std::move(disk)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) takeOutTheOutside();
        return QObject::eventFilter(watched, event);
    }

  private:
    // Where the list keeps each entry's folder.
    static constexpr int folderRole = Qt::UserRole + 1;

    void takeOutTheOutside() {
        QAbstractItemModel* entries = list_->model();
        for (int row = entries->rowCount() - 1; row >= 0; --row) {
            const QVariant folder = entries->index(row, 0).data(folderRole);
            if (!folder.canConvert<QUrl>()) continue;
            const QString path = folder.toUrl().toLocalFile();
            if (path.isEmpty() || !isOnTheDisk(path, disk_)) entries->removeRow(row);
        }
        // A heading left with nothing under it goes too.
        if (const int last = entries->rowCount() - 1;
            last > 0 && !entries->index(last, 0).data(folderRole).canConvert<QUrl>())
            entries->removeRow(last);
    }

    QComboBox* list_;
    PanelDisk disk_;
};

// A panel kept on the simulated disk: whatever leads above its root (the parent button, the
// look-in list, a path typed or pasted) brings it back to the root, and a name that resolves
// outside is never answered.
class OnTheDiskPanel : public QFileDialog {
  public:
    OnTheDiskPanel(QWidget* parent, const QString& caption, const QString& folder, PanelDisk disk)
        : QFileDialog(parent, caption, folder), disk_(std::move(disk)) {}

    // Sets the panel up; after the panel's own options, since those rebuild its views.
    void keepOnTheDisk() {
        if (disk_.none()) return;
        setProxyModel(new OnTheDiskOnly(disk_, this));
        if (!onTheDisk(directory().absolutePath())) setDirectory(disk_.given);
        QObject::connect(this, &QFileDialog::directoryEntered, this, [this](const QString& f) { bringBack(f); });
        // Every other change of the shown folder (a folder typed and Return, going back), once
        // the change is done.
        if (auto* files = findChild<QFileSystemModel*>())
            QObject::connect(
                files, &QFileSystemModel::rootPathChanged, this, [this](const QString& f) { bringBack(f); },
                Qt::QueuedConnection);
        if (auto* lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo")))
            lookIn->view()->window()->installEventFilter(new LookInOnTheDisk(lookIn, disk_));
        forgetOutside();
    }

    bool onTheDisk(const QString& path) const { return disk_.none() || isOnTheDisk(path, disk_); }

    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool outside =
            std::any_of(chosen.begin(), chosen.end(), [this](const QString& f) { return !onTheDisk(f); });
        if (outside) {
            if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) field->clear();
            setDirectory(disk_.given);
            forgetOutside();
            return;
        }
        QFileDialog::accept();
    }

  private:
    void bringBack(const QString& folder) {
        if (!onTheDisk(folder)) setDirectory(disk_.given);
        forgetOutside();
    }

    // The folders visited before stay listed in the look-in list: only those on the disk.
    void forgetOutside() {
        QStringList kept;
        for (const QString& f : history())
            if (onTheDisk(f)) kept.push_back(f);
        if (kept != history()) setHistory(kept);
    }

    PanelDisk disk_;
};

// A save panel that names the file as the platform's does: a name that does not end in one of
// its types' extensions gets the first one, whatever dots it holds ("desk v1.2" is saved as
// "desk v1.2.norvane-backup"), and the question about replacing a file is asked of the name
// that is written.
class TypedSaveDialog final : public OnTheDiskPanel {
  public:
    TypedSaveDialog(QWidget* parent, const QString& caption, const QString& folder, PanelDisk disk,
                    std::vector<std::string> extensions)
        : OnTheDiskPanel(parent, caption, folder, std::move(disk)), extensions_(std::move(extensions)) {}

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!extensions_.empty() && !chosen.isEmpty() && !QFileInfo(chosen.front()).isDir()) {
            const QString name = chosen.front();
            const bool typed = std::any_of(extensions_.begin(), extensions_.end(), [&](const std::string& e) {
                return name.endsWith("." + QString::fromStdString(e), Qt::CaseInsensitive);
            });
            // Into the name field itself: selectFile() leaves a field that has the focus alone.
            auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!typed && field) field->setText(name + "." + QString::fromStdString(extensions_.front()));
        }
        OnTheDiskPanel::accept();
    }

  private:
    std::vector<std::string> extensions_;
};

} // namespace

std::string nameFilterFor(const std::vector<std::string>& types) {
    const auto& known = panelTypeExtensions();
    std::vector<std::string> patterns;
    for (const auto& t : types) {
        auto it = known.find(t);
        if (it != known.end()) {
            for (const auto& e : it->second) patterns.push_back("*." + e);
        } else if (!t.empty()) {
            const auto dot = t.rfind('.');
            patterns.push_back("*." + (dot == std::string::npos ? t : t.substr(dot + 1)));
        }
    }
    if (patterns.empty()) return "All files (*)";
    std::string joined;
    for (const auto& p : patterns) joined += (joined.empty() ? "" : " ") + p;
    return "Files (" + joined + ")";
}

void QtHost::runOpenPanel(OpenPanelRequest request, std::function<void(std::optional<std::vector<std::string>>)> done) {
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    auto* dialog = new OnTheDiskPanel(parent, qs(request.message), qs(request.directory),
                                      panelDiskOf(request.home, request.directory));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    listOnlyTheHome(dialog, request.home, request.directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) dialog->setFileMode(QFileDialog::Directory);
    else dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (request.canChooseFiles) dialog->setNameFilter(qs(nameFilterFor(request.allowedContentTypes)));
    if (!request.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, shownAsWritten(request.prompt));
    if (request.showsHiddenFiles) dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (request.message.empty()) dialog->setWindowTitle(QStringLiteral("Open"));
    dialog->keepOnTheDisk();
    wearTitleStrip(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    auto keep = host_->actionKeepAlive();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, parent, done = std::move(done), keep](int result) {
        std::optional<std::vector<std::string>> chosen;
        if (result == QDialog::Accepted) {
            std::vector<std::string> paths;
            for (const QString& f : dialog->selectedFiles())
                if (dialog->onTheDisk(f)) paths.push_back(f.toStdString());
            if (!paths.empty()) chosen = std::move(paths);
        }
        dialog->deleteLater();
        givesTheKeysBack(parent);
        if (done) done(chosen);
    });
    dialog->open();
    takesTheKeysAsItOpens(dialog);
}

void QtHost::runSavePanel(SavePanelRequest request, std::function<void(std::optional<std::string>)> done) {
    QWidget* parent = impl_->container ? impl_->container->window() : nullptr;
    // A name typed without the type's extension gets it, so the file opens as that type again.
    auto* dialog = new TypedSaveDialog(parent, qs(request.message), qs(request.directory),
                                       panelDiskOf(request.home, request.directory),
                                       panelExtensionsOf(request.allowedContentTypes));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    listOnlyTheHome(dialog, request.home, request.directory);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setNameFilter(qs(nameFilterFor(request.allowedContentTypes)));
    dialog->selectFile(qs(request.nameFieldStringValue));
    if (request.message.empty()) dialog->setWindowTitle(QStringLiteral("Save"));
    dialog->keepOnTheDisk();
    wearTitleStrip(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    auto keep = host_->actionKeepAlive();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, parent, done = std::move(done), keep](int result) {
        std::optional<std::string> chosen;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty() &&
            dialog->onTheDisk(dialog->selectedFiles().front()))
            chosen = dialog->selectedFiles().front().toStdString();
        dialog->deleteLater();
        givesTheKeysBack(parent);
        if (done) done(chosen);
    });
    dialog->open();
    takesTheKeysAsItOpens(dialog);
}

void QtHost::announce(std::string text) {
    impl_->announced.push_back(text);
    if (impl_->container) {
        QWidget* w = impl_->container->window();
        w->setAccessibleDescription(qs(text));
        QAccessibleEvent event(w, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

std::shared_ptr<viewkit::Desktop> QtHost::desktop() { return makeQtDesktop(); }

void QtHost::openURL(std::string url) {
    if (impl_->urlHandler) impl_->urlHandler(url);
}

void QtHost::setURLHandler(std::function<void(const std::string&)> handler) { impl_->urlHandler = std::move(handler); }
const std::vector<std::string>& QtHost::announcements() const { return impl_->announced; }

} // namespace viewkitqt
