#include "graphs/TechGraphWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

TTechGraphWidget::TTechGraphWidget(TTechGraph* graph, QWidget* parent) : QWidget(parent), graph_(graph)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    graph_->SetView(this);
    resize(graph_->Width(), graph_->Height());
}

TTechGraphWidget::TTechGraphWidget(std::unique_ptr<TTechGraph> graph, QWidget* parent)
    : TTechGraphWidget(graph.get(), parent)
{
    owned_ = std::move(graph);
}

TTechGraphWidget::~TTechGraphWidget()
{
    graph_->SetView(nullptr);
}

void TTechGraphWidget::ViewUpdate()
{
    if (isVisible())
        repaint();
}

TPoint TTechGraphWidget::ViewClientToScreen(TPoint p)
{
    const QPoint g = mapToGlobal(QPoint(p.X, p.Y));
    return {g.x(), g.y()};
}

void TTechGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, graph_->ScreenImage());
}

void TTechGraphWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    graph_->SetSize(width(), height());
    graph_->Paint();
}

void TTechGraphWidget::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    graph_->MouseMove(p.x(), p.y());
}

void TTechGraphWidget::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
}

void TTechGraphWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // A click is a left press and release inside the control.
    if (pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        graph_->Click();
    pressed_ = false;
}

} // namespace kv
