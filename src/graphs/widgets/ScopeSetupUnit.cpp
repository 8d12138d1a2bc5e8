#include "graphs/widgets/ScopeSetupUnit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "graphs/widgets/ChannelNameLabel.h"
#include "graphs/widgets/WidgetFonts.h"

namespace kv {

namespace {

QLabel* HeaderPanel(QWidget* parent, int height, bool lowered)
{
    // The name is written in the channel's colour on a plate that keeps it
    // legible on the grey header whatever the colour.
    auto* h = new TChannelNameLabel("Channel name", parent);
    h->setFont(Arial(7, true));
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
    setMinimumWidth(145);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xB9, 0xBD, 0xCB));   // 13352377
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setFont(Arial(6, false));
    Header = HeaderPanel(this, 13, true);
    Header->setFixedHeight(std::max(13, Header->fontMetrics().height() + 2));
    const auto caption = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFont(Arial(6, false));
        return l;
    };
    const auto value = [this] {
        auto* l = new QLabel(this);
        l->setFont(Arial(7, true));
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return l;
    };
    C1Label = value();
    C2Label = value();
    DeltaLabel = value();
    auto* grid = new QGridLayout;
    grid->setContentsMargins(3, 0, 3, 1);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(0);
    grid->addWidget(caption(QStringLiteral("C1:")), 0, 0);
    grid->addWidget(C1Label, 0, 1);
    grid->addWidget(caption(QStringLiteral("C2:")), 0, 2);
    grid->addWidget(C2Label, 0, 3);
    // The delta sign, then ": C2-C1:" as the panel has always read.
    grid->addWidget(caption(QString::fromUtf8("\u0394: C2-C1:")), 1, 0, 1, 2);
    grid->addWidget(DeltaLabel, 1, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(Header);
    v->addLayout(grid);
    setFixedHeight(v->sizeHint().height());
}

void TChannelCursorPanel::SetTexts(const std::string& c1, const std::string& c2, const std::string& delta)
{
    C1Text = c1;
    C2Text = c2;
    DeltaText = delta;
    C1Label->setText(QString::fromStdString(c1));
    C2Label->setText(QString::fromStdString(c2));
    DeltaLabel->setText(QString::fromStdString(delta));
}

} // namespace kv
