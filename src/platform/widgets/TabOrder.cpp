#include "platform/widgets/TabOrder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace kv {
namespace {

QRect InWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

int64_t Area(const QRect& r)
{
    return r.isEmpty() ? 0 : int64_t(r.width()) * r.height();
}

// The scroll area whose viewport w is, or none.
QAbstractScrollArea* ScrollAreaOfViewport(const QWidget* w)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w ? area : nullptr;
}

bool IsTabStop(const QWidget* w)
{
    if (w->isWindow() || !w->isVisible() || !w->isEnabled() || w->focusProxy()) return false;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) return false;
    // A scroll area holds controls; it is none itself.
    if (qobject_cast<const QScrollArea*>(w)) return false;
    return ShownToUser(w);
}

// Siblings in rows: a child joins the row of the first one that it overlaps
// by half of the lower of the two; rows from the top, a row left to right.
std::vector<QWidget*> InReadingOrder(std::vector<QWidget*> v)
{
    std::stable_sort(v.begin(), v.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    std::vector<QWidget*> out;
    size_t i = 0;
    while (i < v.size()) {
        const QRect first = v[i]->geometry();
        size_t j = i + 1;
        while (j < v.size()) {
            const QRect g = v[j]->geometry();
            const int overlap = std::min(first.bottom(), g.bottom()) - std::max(first.top(), g.top()) + 1;
            if (overlap * 2 < std::min(first.height(), g.height())) break;
            ++j;
        }
        std::stable_sort(v.begin() + long(i), v.begin() + long(j), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        out.insert(out.end(), v.begin() + long(i), v.begin() + long(j));
        i = j;
    }
    return out;
}

// The tab stops under parent in reading order; anchor too at its place,
// stop or not.
void Collect(QWidget* parent, const QWidget* anchor, std::vector<QWidget*>& out)
{
    std::vector<QWidget*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->isVisible()) kids.push_back(w);
    }
    for (QWidget* w : InReadingOrder(std::move(kids))) {
        if (w == anchor || IsTabStop(w)) out.push_back(w);
        Collect(w, anchor, out);
    }
}

// Where the focus is, over a panel that draws none itself: a frame inside
// its edge that lets the mouse through.
class TFocusRing : public QWidget {
public:
    explicit TFocusRing(QWidget* panel) : QWidget(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A panel's style sheet (a coloured background) reaches its children:
        // the ring would paint it over the panel's captions.
        setStyleSheet(QStringLiteral("background: transparent;"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(palette().highlight().color(), 2));
        p.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

// Space and Return click the panel; the ring shows where the focus is.
class TKeyClick : public QObject {
public:
    explicit TKeyClick(QWidget* panel) : QObject(panel), panel_(panel), ring_(new TFocusRing(panel))
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != panel_) return false;
        switch (e->type()) {
        case QEvent::KeyPress: {
            const auto* k = static_cast<QKeyEvent*>(e);
            if (k->modifiers() & ~Qt::KeypadModifier) return false;
            if (k->key() != Qt::Key_Space && k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
            QPointer<QWidget> p = panel_;
            const QPointF at(panel_->width() / 2.0, panel_->height() / 2.0);
            const QPointF global = panel_->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(panel_, &press);
            // The press may have opened a dialog that removed the panel.
            if (!p) return true;
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(panel_, &release);
            return true;
        }
        case QEvent::FocusIn:
            ring_->setGeometry(panel_->rect());
            ring_->raise();
            ring_->show();
            return false;
        case QEvent::FocusOut: ring_->hide(); return false;
        case QEvent::Resize: ring_->setGeometry(panel_->rect()); return false;
        default: return false;
        }
    }

private:
    QWidget* panel_;
    TFocusRing* ring_;
};

} // namespace

bool ShownToUser(const QWidget* control)
{
    if (!control || !control->isVisible() || control->width() <= 0 || control->height() <= 0) return false;
    QRect r = InWindow(control);
    int64_t whole = Area(r);
    for (const QWidget* a = control->parentWidget(); a; a = a->parentWidget()) {
        if (const QAbstractScrollArea* area = ScrollAreaOfViewport(a); area && qobject_cast<const QScrollArea*>(area)) {
            // Scrolled content: shown as far as the scroll area is.
            r = InWindow(area);
            whole = Area(r);
            a = area;
        } else {
            r &= InWindow(a);
        }
        if (Area(r) * 2 < whole || whole == 0) return false;
        if (a->isWindow()) break;
    }
    return true;
}

std::vector<QWidget*> ReadingOrderTabStops(QWidget* window)
{
    std::vector<QWidget*> out;
    if (window) Collect(window, nullptr, out);
    return out;
}

bool FocusNextInReadingOrder(QWidget* window, bool next)
{
    if (!window) return false;
    // The focused control, or the stop that holds it (a list's inner edit),
    // keeps its place in the order even when it is no stop itself (a
    // control that was clipped away while it had the focus).
    QWidget* anchor = QApplication::focusWidget();
    if (anchor && anchor->window() != window) anchor = nullptr;
    for (QWidget* a = anchor; a && a != window; a = a->parentWidget())
        if (IsTabStop(a)) {
            anchor = a;
            break;
        }
    std::vector<QWidget*> order;
    Collect(window, anchor, order);
    const auto at = std::find(order.begin(), order.end(), anchor);
    const long n = long(order.size());
    const long here = at == order.end() ? -1 : long(at - order.begin());
    for (long step = 1; step <= n; ++step) {
        long i = here < 0 ? (next ? step - 1 : n - step) : (here + (next ? step : n - step)) % n;
        QWidget* w = order[size_t(i)];
        if (w == anchor && !IsTabStop(w)) continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(a)) area->ensureWidgetVisible(w, 0, 0);
        return true;
    }
    return false;
}

void KeyClickable(QWidget* panel)
{
    panel->setFocusPolicy(Qt::TabFocus);
    new TKeyClick(panel);
}

} // namespace kv
