// Sheets (window-modal dialogs) and popovers (pop-up windows beside their view).

#include "ViewKitQt/QtHostImpl.h"

namespace viewkitqt {

// ---- sheets and popovers

// Whether a presented view asks that Escape and clicks outside leave it open.
bool dismissRefused(const Node& n) {
    if (n.hooks() && n.hooks()->dismissDisabled && *n.hooks()->dismissDisabled) return true;
    for (const auto& c : n.children)
        if (dismissRefused(*c)) return true;
    return false;
}

namespace {

class SheetDialog final : public QDialog {
  public:
    SheetDialog(QtHost::Impl& impl, NodeId id, QWidget* parent) : QDialog(parent), impl_(impl), id_(id) {
        setWindowModality(Qt::WindowModal);
        setModal(false);
        setAutoFillBackground(true);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect());
        QDialog::resizeEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the sheet (KeyRouter); Escape was theirs.
        if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
        QDialog::keyPressEvent(e);
    }
    void reject() override { userDismiss(); }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        userDismiss();
    }

  private:
    void userDismiss() {
        const Node* root = impl_.host ? impl_.host->node(id_) : nullptr;
        if (!root) return;
        if (!dismissRefused(*root)) impl_.host->dismissPresentation(id_);
    }
    QtHost::Impl& impl_;
    NodeId id_;
};

class PopoverWindow final : public QWidget {
  public:
    PopoverWindow(QtHost::Impl& impl, NodeId id, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), impl_(impl), id_(id) {
        setAttribute(Qt::WA_TranslucentBackground, false);
        setAutoFillBackground(true);
        setPalette(paletteFor(impl.scheme));
        content = new QWidget(this);
    }
    QWidget* content;
    bool closingByHost = false;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        content->setGeometry(rect().adjusted(1, 1, -1, -1));
        QWidget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(toQColor(Color(Color::Semantic::separator), impl_.scheme));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        if (!closingByHost && impl_.host && impl_.host->node(id_)) {
            // Clicking outside closes a popover as the user would: its binding is set back.
            QPointer<QWidget> guard(this);
            impl_.host->dismissPresentation(id_);
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The key rules ran before the key reached the popover (KeyRouter); what they left
        // alone stays here, never reaching the window behind.
        e->accept();
    }

  private:
    QtHost::Impl& impl_;
    NodeId id_;
};

}  // namespace

void markClosingByHost(QWidget* w) {
    if (auto* pop = dynamic_cast<PopoverWindow*>(w)) pop->closingByHost = true;
}

void QtHost::Impl::syncPresentations() {
    // Close what is no longer presented.
    for (auto it = presentations.begin(); it != presentations.end();) {
        if (presentationsSeen.count(it->first)) {
            ++it;
            continue;
        }
        if (auto* pop = dynamic_cast<PopoverWindow*>(it->second.window.data())) pop->closingByHost = true;
        if (it->second.window) {
            it->second.window->hide();
            it->second.window->deleteLater();
        }
        it = presentations.erase(it);
    }
    QWidget* top = container ? container->window() : nullptr;
    for (const Node* root : host->presentations()) {
        auto& pw = presentations[root->id];
        if (!pw.window) {
            pw.kind = root->kind;
            pw.order = root->openOrder;
            if (root->kind == Kind::sheet) {
                auto* d = new SheetDialog(*this, root->id, top);
                pw.window = d;
                pw.content = d->content;
            } else {
                auto* w = new PopoverWindow(*this, root->id, top);
                pw.window = w;
                pw.content = w->content;
            }
        }
        syncNode(*root, pw.content, Context{});
    }
}

void QtHost::Impl::layoutPresentation(QtLayout& pass, const Node& root, PresentationWindow& pw, LayoutResult& result) {
    QWidget* top = container ? container->window() : nullptr;
    const bool first = !pw.window->isVisible();
    Size ideal = pass.measure(root, {});
    QSize limit(1200, 900);
    if (top && top->isVisible()) limit = top->size() * 0.95;
    ideal.width = std::clamp(ideal.width, root.kind == Kind::sheet ? 260.0 : 40.0, double(limit.width()));
    ideal.height = std::clamp(ideal.height, 20.0, double(limit.height()));
    LayoutResult local;
    pass.layoutRoot(root, {{0, 0}, ideal}, local);
    for (auto& [k, v] : local.frames) result.frames[k] = v;
    for (auto& [k, v] : local.contentFrames) result.contentFrames[k] = v;
    for (auto& [k, v] : local.scrollContent) result.scrollContent[k] = v;
    for (auto& [k, v] : local.controls) result.controls[k] = v;
    const QSize size(int(std::ceil(ideal.width)) + (pw.kind == Kind::popover ? 2 : 0), int(std::ceil(ideal.height)) + (pw.kind == Kind::popover ? 2 : 0));
    if (pw.window->size() != size) pw.window->resize(size);
    if (first) {
        if (pw.kind == Kind::sheet) {
            if (top) pw.window->move(top->geometry().center().x() - size.width() / 2, top->geometry().top() + 28);
            pw.window->show();
        } else {
            const Node* anchor = root.presenter;
            QWidget* aw = anchor && widgets.count(anchor->id) ? widgets[anchor->id] : container.data();
            const PresentationSpec* spec = root.presentation();
            const Edge edge = spec ? spec->arrowEdge : Edge::top;
            QPoint at;
            if (aw) {
                const QRect g(aw->mapToGlobal(QPoint(0, 0)), aw->size());
                switch (edge) {
                case Edge::bottom: at = QPoint(g.center().x() - size.width() / 2, g.top() - size.height() - 4); break;
                case Edge::leading: at = QPoint(g.right() + 4, g.center().y() - size.height() / 2); break;
                case Edge::trailing: at = QPoint(g.left() - size.width() - 4, g.center().y() - size.height() / 2); break;
                default: at = QPoint(g.center().x() - size.width() / 2, g.bottom() + 4); break;
                }
            }
            pw.window->move(at);
            pw.window->show();
        }
    }
}

}  // namespace viewkitqt
