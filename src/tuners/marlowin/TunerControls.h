#pragma once
// The page control of the tuner window: Qt's tab widget keeps its tabs on one
// row, the window's twelve pages need several. (The spin field is the
// platform's TSpinEdit.)
#include <QWidget>

#include "platform/widgets/SpinEdit.h"

#include <vector>

class QScrollArea;
class QStackedWidget;

namespace kv::marlowin {

// Pages with a tab header that wraps onto as many rows as the width needs.
// The row holding the selected tab sits next to the pages, as in the
// multi-line page controls of Windows. A page taller or wider
// than the room it gets scrolls. From the keyboard, Ctrl+Tab and
// Ctrl+PageDown select the next page and Ctrl+Shift+Tab and Ctrl+PageUp the
// previous one (all around), while the focus is in the page control; the
// arrows move along the tab row while it has the focus.
class TPageControl : public QWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    int addPage(QWidget* page, const QString& caption);
    int count() const { return int(tabs_.size()); }
    QWidget* page(int index) const;
    QString tabText(int index) const;
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    int indexOf(const QWidget* page) const;
    // Where the tab is drawn, in this widget's coordinates (empty when none).
    QRect tabRect(int index) const;
    int rowCount() const;
    // One page on (+1) or back (-1), all around. Focus inside the page left
    // goes to the first control of the new one, as on Windows.
    void SelectNextPage(int step);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Tab {
        QString caption;
        QRect rect;
    };
    QSize tabSize(int index) const;
    int tabHeight() const;
    int tabWidth(int index) const;
    // Rows of tab indexes for a header of that width.
    std::vector<std::vector<int>> rowsFor(int width) const;
    int headerHeightFor(int width) const;
    void relayout();
    // Keeps the focused control of a scrolled page in view.
    void showFocused(QWidget* now);

    std::vector<Tab> tabs_;
    std::vector<QWidget*> pages_;
    std::vector<QScrollArea*> areas_;
    QStackedWidget* stack_;
    int current_ = -1;
    int headerHeight_ = 0;
    QRect frameRect_;
};

} // namespace kv::marlowin
