#include "graphs/widgets/ScopeSetupUnit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "Objects/Utils.h"
#include "graphs/widgets/ChannelNameLabel.h"

namespace kv {

namespace {

QLabel* HeaderPanel(QWidget* parent, int height, bool lowered)
{
    // The name is written in the channel's colour on a plate that keeps it
    // legible on the grey header whatever the colour.
    auto* h = new TChannelNameLabel("Channel name", parent);
    QFont f("Arial");
    f.setPointSize(7);
    f.setBold(true);
    h->setFont(f);
    h->setFixedHeight(height);
    h->setAutoFillBackground(true);
    QPalette p = h->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Dark));
    h->setPalette(p);
    if (lowered) {
        h->setFrameShape(QFrame::Panel);
        h->setFrameShadow(QFrame::Sunken);
    }
    return h;
}

QFont Arial(int points, bool bold)
{
    QFont f("Arial");
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

} // namespace

TChannelSetupPanel::TChannelSetupPanel(QWidget* parent) : QFrame(parent)
{
    resize(145, 35);
    setFixedHeight(35);
    Header = HeaderPanel(this, 10, false);
    Header->setGeometry(0, 0, 145, 10);
    NumberPanel = new QLabel(" 0", this);
    NumberPanel->setFrameShape(QFrame::Panel);
    NumberPanel->setFrameShadow(QFrame::Raised);
    NumberPanel->setLineWidth(2);
    NumberPanel->setGeometry(3, 12, 33, 21);
    RangeCombo = new QComboBox(this);
    RangeCombo->setGeometry(39, 12, 57, 21);
    Label = new QLabel(this);
    Label->setGeometry(100, 14, 62, 21);
}

void TChannelSetupPanel::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    Header->setGeometry(0, 0, width(), Header->height());
    Label->setGeometry(100, 12, std::max(1, width() - 102), 21);
    fitDivisionText();
}

void TChannelSetupPanel::SetDivisionText(const QString& text)
{
    Label->setText(text);
    fitDivisionText();
}

void TChannelSetupPanel::fitDivisionText()
{
    QFont f = font();
    for (int points = f.pointSize(); points > 5; --points) {
        f.setPointSize(points);
        if (QFontMetrics(f).horizontalAdvance(Label->text()) <= Label->width())
            break;
    }
    Label->setFont(f);
    Label->setToolTip(Label->text());
}

TChannelCursorPanel::TChannelCursorPanel(QWidget* parent) : QFrame(parent)
{
    resize(145, 40);
    setFixedHeight(40);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xB9, 0xBD, 0xCB));   // 13352377
    setPalette(p);
    setFont(Arial(6, false));
    Header = HeaderPanel(this, 13, true);
    Header->setGeometry(0, 0, 145, 13);
}

void TChannelCursorPanel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    Guarded("ChannelCursorPanel.Paint", [&] {
        QPainter p(this);
        p.setPen(Qt::black);
        p.setFont(Arial(6, false));
        const int a = p.fontMetrics().ascent();
        p.drawText(3, 16 + a, "C1:");
        p.drawText(90, 16 + a, "C2:");
        p.drawLine(4, 34, 7, 28);
        p.drawLine(7, 28, 10, 34);
        p.drawLine(10, 34, 4, 34);
        p.drawText(15, 26 + a, ": C2-C1:");
        p.setFont(Arial(7, true));
        const int b = p.fontMetrics().ascent();
        p.drawText(20, 14 + b, QString::fromStdString(C1Text));
        p.drawText(117, 14 + b, QString::fromStdString(C2Text));
        p.drawText(55, 24 + b, QString::fromStdString(DeltaText));
    });
}

} // namespace kv
