#pragma once
// The two controls of the tuner window that Qt lacks in the form the window
// needs: a spin field with the forgiving reading of the original, and a page
// control whose tabs wrap onto several rows.
#include <QSpinBox>
#include <QWidget>

#include <vector>

class QStackedWidget;

namespace kv::marlowin {

// A whole-number spin field. Values outside its limits are pulled to the
// nearest limit when set or when the field is left; a text that does not
// read as a number counts as the minimum.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(int minValue, int maxValue, int step, QWidget* parent = nullptr);
    // The value as the text stands now (not only after the field is left).
    int Value() const;
    void SetValue(int v);
};

// Pages with a tab header that wraps onto as many rows as the width needs.
// The row holding the selected tab sits next to the pages, as in the
// multi-line page controls of the original platform.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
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

    std::vector<Tab> tabs_;
    QStackedWidget* stack_;
    int current_ = -1;
    int headerHeight_ = 0;
    QRect frameRect_;
};

} // namespace kv::marlowin
