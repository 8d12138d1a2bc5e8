#include "tuners/marlowin/TunerControls.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

#include <algorithm>

namespace kv::marlowin {

namespace {
constexpr int kTabPadding = 4;
constexpr int kPageMargin = 4;
} // namespace

TPageControl::TPageControl(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this))
{
    // A click on a tab gives the tab row the focus, so the arrows work next.
    setFocusPolicy(Qt::StrongFocus);
    const auto bind = [this](QList<QKeySequence> keys, int step) {
        auto* s = new QShortcut(this);
        s->setKeys(keys);
        // Only while the focus is in the page control: its tab row or a page.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        // An open list keeps its keys (Qt would fire the shortcut beneath it).
        const auto select = [this, step] {
            if (!QApplication::activePopupWidget()) SelectNextPage(step);
        };
        connect(s, &QShortcut::activated, this, select);
        // One key event can match two of the sequences (X reports Shift+Tab
        // as Backtab with Shift), which Qt calls ambiguous.
        connect(s, &QShortcut::activatedAmbiguously, this, select);
    };
    bind({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    bind({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
         -1);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocused(now); });
}

int TPageControl::addPage(QWidget* page, const QString& caption)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Tab goes through the page's controls, not the scroll area.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(page);
    page->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    tabs_.push_back({caption, {}});
    pages_.push_back(page);
    areas_.push_back(area);
    stack_->addWidget(area);
    if (current_ < 0) setCurrentIndex(0);
    relayout();
    updateGeometry();
    return count() - 1;
}

QWidget* TPageControl::page(int index) const
{
    return (index >= 0 && index < count()) ? pages_[size_t(index)] : nullptr;
}

QString TPageControl::tabText(int index) const
{
    return (index >= 0 && index < count()) ? tabs_[size_t(index)].caption : QString();
}

int TPageControl::indexOf(const QWidget* page) const
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : int(it - pages_.begin());
}

void TPageControl::SelectNextPage(int step)
{
    if (count() == 0) return;
    QWidget* old = page(current_);
    QWidget* focus = QApplication::focusWidget();
    const bool inPage = old && focus && old->isAncestorOf(focus);
    setCurrentIndex(((current_ + step) % count() + count()) % count());
    if (!inPage) return;
    QWidget* now = page(current_);
    for (QWidget* w = now->nextInFocusChain(); w != now && now->isAncestorOf(w); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    setFocus(Qt::TabFocusReason);
}

void TPageControl::showFocused(QWidget* now)
{
    if (!now) return;
    for (QScrollArea* a : areas_)
        if (a->widget() && a->widget()->isAncestorOf(now)) a->ensureWidgetVisible(now);
}

void TPageControl::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & ~(Qt::KeypadModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (current_ > 0) setCurrentIndex(current_ - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (current_ + 1 < count()) setCurrentIndex(current_ + 1);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

void TPageControl::focusInEvent(QFocusEvent* e)
{
    update();
    QWidget::focusInEvent(e);
}

void TPageControl::focusOutEvent(QFocusEvent* e)
{
    update();
    QWidget::focusOutEvent(e);
}

void TPageControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    stack_->setCurrentIndex(index);
    relayout();   // the selected row moves next to the pages
    update();
    emit currentChanged(index);
}

QRect TPageControl::tabRect(int index) const
{
    return (index >= 0 && index < count()) ? tabs_[size_t(index)].rect : QRect();
}

// Tab sizes as the style's own tab bar would make them.
QSize TPageControl::tabSize(int index) const
{
    QStyleOptionTab opt;
    opt.initFrom(this);
    opt.shape = QTabBar::RoundedNorth;
    opt.text = tabs_[size_t(index)].caption;
    const QFontMetrics fm = fontMetrics();
    const QSize content(fm.horizontalAdvance(opt.text) + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, this),
                        fm.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &opt, this));
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &opt, content, this);
}

int TPageControl::tabHeight() const
{
    int h = fontMetrics().height() + 8;
    for (int i = 0; i < count(); ++i) h = std::max(h, tabSize(i).height());
    return h;
}

int TPageControl::tabWidth(int index) const
{
    return tabSize(index).width() + kTabPadding;
}

std::vector<std::vector<int>> TPageControl::rowsFor(int width) const
{
    std::vector<std::vector<int>> rows;
    int used = 0;
    for (int i = 0; i < count(); ++i) {
        const int w = tabWidth(i);
        if (rows.empty() || (used + w > width && !rows.back().empty())) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(i);
        used += w;
    }
    return rows;
}

int TPageControl::rowCount() const
{
    return int(rowsFor(width()).size());
}

int TPageControl::headerHeightFor(int width) const
{
    return int(rowsFor(width).size()) * tabHeight();
}

void TPageControl::relayout()
{
    auto rows = rowsFor(width());
    // The row of the selected tab goes last (next to the pages); the others
    // keep their cyclic order above it.
    size_t sel = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        if (std::find(rows[r].begin(), rows[r].end(), current_) != rows[r].end()) sel = r;
    if (!rows.empty()) std::rotate(rows.begin(), rows.begin() + long(sel + 1) % long(rows.size()), rows.end());

    const int h = tabHeight();
    const bool stretch = rows.size() > 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        int natural = 0;
        for (int i : rows[r]) natural += tabWidth(i);
        // Full rows stretch their tabs over the width, as multi-line tabs do.
        const int extra = stretch ? std::max(0, width() - natural) : 0;
        int x = 0;
        for (size_t k = 0; k < rows[r].size(); ++k) {
            const int i = rows[r][k];
            int w = tabWidth(i) + extra / int(rows[r].size());
            if (stretch && k + 1 == rows[r].size()) w = width() - x;
            tabs_[size_t(i)].rect = QRect(x, int(r) * h, w, h);
            x += w;
        }
    }
    headerHeight_ = int(rows.size()) * h;
    frameRect_ = QRect(0, headerHeight_, width(), std::max(0, height() - headerHeight_));
    stack_->setGeometry(frameRect_.adjusted(kPageMargin, kPageMargin, -kPageMargin, -kPageMargin));
}

QSize TPageControl::sizeHint() const
{
    // Room for the largest page without scrolling (a scroll area's own hint
    // is capped at a few dozen lines).
    QSize content;
    for (const QWidget* p : pages_) {
        // A page not shown yet is not polished yet, and its hint would be short.
        p->ensurePolished();
        content = content.expandedTo(p->sizeHint());
    }
    const QSize page = content + QSize(2 * kPageMargin, 2 * kPageMargin);
    return {page.width(), page.height() + headerHeightFor(page.width())};
}

QSize TPageControl::minimumSizeHint() const
{
    // The pages scroll, so the window may be much smaller than they are.
    int w = 0;
    for (int i = 0; i < count(); ++i) w = std::max(w, tabWidth(i));
    w = std::max(w, 20 * fontMetrics().averageCharWidth());
    const int h = 8 * fontMetrics().height() + 2 * kPageMargin;
    return {w, h + headerHeightFor(w)};
}

void TPageControl::resizeEvent(QResizeEvent*)
{
    relayout();
}

void TPageControl::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) relayout();
    QWidget::changeEvent(e);
}

void TPageControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    for (int i = 0; i < count(); ++i)
        if (tabs_[size_t(i)].rect.contains(e->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
}

void TPageControl::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = frameRect_;
    frame.shape = QTabBar::RoundedNorth;
    p.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.shape = QTabBar::RoundedNorth;
        opt.rect = tabs_[size_t(i)].rect;
        opt.text = tabs_[size_t(i)].caption;
        opt.position = QStyleOptionTab::Middle;
        if (i == current_) opt.state |= QStyle::State_Selected;
        else opt.state &= ~QStyle::State_HasFocus;
        // Some styles paint a selected tab beyond its rectangle: keep it to the tab.
        p.save();
        p.setClipRect(opt.rect.adjusted(0, 0, 0, 2));
        p.drawControl(QStyle::CE_TabBarTab, opt);
        p.restore();
    }
}

} // namespace kv::marlowin
