#pragma once
#include <functional>

#include <QFrame>

class QLabel;

namespace kv {

// A raised panel with a caption that acts as a push button: lowered while
// the left button is held inside it, clicked when released inside. Latched
// keeps it lowered (a selected choice, a running service).
class TPushPanel : public QFrame {
public:
    TPushPanel(QWidget* parent, const QString& caption, std::function<void()> click);
    QLabel* Caption;
    std::function<void()> Click;
    void SetLatched(bool on);
    bool Latched() const { return latched_; }
    bool Lowered() const { return frameShadow() == QFrame::Sunken; }
    void SetTextColor(const QColor& c);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Look();
    bool latched_ = false, pressed_ = false, inside_ = false;
};

} // namespace kv
