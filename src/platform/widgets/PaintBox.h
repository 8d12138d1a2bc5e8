#pragma once
// A paint box: a plain control whose owner draws it through a canvas. The
// picture is drawn into an image of the control's size and shown in one
// step, so every repaint is complete.
#include <functional>

#include <QImage>
#include <QWidget>

#include "platform/Canvas.h"

namespace kv {

class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    // Draws the box; the canvas targets an image of the box's size.
    std::function<void(TPaintBox* sender, TCanvas& canvas)> OnPaint;
    // The last picture drawn (for tests and review grabs).
    const QImage& Picture() const { return picture_; }
    // Draws now, without waiting for the event loop.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void render();
    QImage picture_;
    bool fresh_ = false;
};

} // namespace kv
