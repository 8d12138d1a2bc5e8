#pragma once
// The window of a trend diagram: shows its screen picture and hands it the
// size, the mouse moves and the clicks.
#include <memory>

#include <QWidget>

#include "graphs/TechGraph.h"

namespace kv {

class TTechGraphWidget : public QWidget, public TControlView {
public:
    explicit TTechGraphWidget(TTechGraph* graph, QWidget* parent = nullptr);
    // The view owns the graph: it lives as long as the window that shows it.
    explicit TTechGraphWidget(std::unique_ptr<TTechGraph> graph, QWidget* parent = nullptr);
    ~TTechGraphWidget() override;
    TTechGraph* Graph() const { return graph_; }

    void ViewUpdate() override;
    TPoint ViewClientToScreen(TPoint p) override;
    void ViewSetFocus() override { setFocus(Qt::MouseFocusReason); }
    void ViewCursorChanged(TCursor) override {}
    QWidget* ViewWidget() override { return this; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::unique_ptr<TTechGraph> owned_;
    TTechGraph* graph_;
    bool pressed_ = false;
};

} // namespace kv
