#pragma once
// The window of a graph: shows the control's screen picture and hands it
// the size, mouse, keyboard and focus. The graph itself holds no window.
#include <functional>

#include <QWidget>

#include "graphs/VisualControl.h"

namespace kv {

class TGraphWidget : public QWidget, public TControlView {
    Q_OBJECT
public:
    explicit TGraphWidget(TVisualControl* control, QWidget* parent = nullptr);
    ~TGraphWidget() override;
    TVisualControl* Control() const { return control_; }

    void ViewUpdate() override;
    TPoint ViewClientToScreen(TPoint p) override;
    void ViewSetFocus() override;
    void ViewCursorChanged(TCursor c) override;
    QWidget* ViewWidget() override { return this; }

    // A right click in the plot (pressed and released without a drag, which
    // the cursor screen uses to move both cursors): the place on the screen.
    std::function<void(const QPoint& GlobalPos)> OnContextClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    TVisualControl* control_;
    QPoint rightPress_;
};

// Qt key code to the virtual-key number the graphs use (arrows, Enter, Escape).
uint16_t VirtualKeyOf(int qtKey);

} // namespace kv
