/*
 * Shows how far one card has got in a recording, as a text and a strip. Initiate resets the
 * progress and makes the bitmap; each later UpdateInfo turns the card's state and its driver's
 * time stamps into a text, a colour and an elapsed time, then repaints. ElapsedMs and ShownState
 * carry the result from the poll to paintStrip, which draws from them whenever the box paints.
 * Group and Card are set from outside, and without either one the poll does nothing.
 */
#include "DaqObjects/forms/CardAcqFrameUnit.h"

#include <QLabel>
#include <QResizeEvent>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/widgets/PaintBox.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

TCardAcqFrame::TCardAcqFrame(QWidget* owner) : QFrame(owner)
{
    Guarded("CardAcqFrame.Create", [&] {
        resize(676, 40);
        NamesPanel = new QFrame(this);
        NamesPanel->setGeometry(0, 0, 198, 40);
        MessagePanel = new QFrame(NamesPanel);
        MessagePanel->setGeometry(2, 2, 121, 36);
        MessagePanel->setFrameShape(QFrame::Panel);
        MessagePanel->setFrameShadow(QFrame::Sunken);
        MessagePanel->setStyleSheet(QStringLiteral("background: black;"));
        ProgressLabel = new QLabel(MessagePanel);
        ProgressLabel->setGeometry(1, 1, 119, 34);
        ProgressLabel->setAlignment(Qt::AlignCenter);
        ProgressLabel->setStyleSheet(QStringLiteral("color: #ffff00; font-weight: bold; background: transparent;"));
        BoardNameButton = new QLabel(NamesPanel);
        BoardNameButton->setGeometry(128, 6, 65, 28);
        BoardNameButton->setAlignment(Qt::AlignCenter);
        BoardNameButton->setFrameShape(QFrame::Panel);
        BoardNameButton->setFrameShadow(QFrame::Raised);
        BoardNameButton->setStyleSheet(QStringLiteral("background: #808080;"));
        DataPanel = new QFrame(this);
        DataPanel->setGeometry(198, 0, 676 - 198, 40);
        ChannelPaintBox = new TPaintBox(DataPanel);
        ChannelPaintBox->setGeometry(0, 0, DataPanel->width(), 40);
        // The grey fill stands alone until Initiate has made the bitmap. After that the strip is
        // drawn into Bitmap first and copied to the box in one step.
        ChannelPaintBox->OnPaint = [this](TPaintBox*, TCanvas& c) {
            c.BrushStyle = TBrushStyle::bsSolid;
            c.BrushColor = 0x808080;
            c.FillRect({0, 0, ChannelPaintBox->width(), ChannelPaintBox->height()});
            if (Bitmap.isNull()) return;
            paintStrip();
            c.Draw(0, 0, Bitmap);
        };
        ScaleToScreen(NamesPanel, 120);
    });
}

void TCardAcqFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    NamesPanel->setGeometry(0, 0, NamesPanel->width(), height());
    // A frame narrower than the names would give a negative width, so one pixel is the least. At
    // 676 wide with names of 198, 478 remain for the strip.
    DataPanel->setGeometry(NamesPanel->width(), 0, std::max(1, width() - NamesPanel->width()), height());
    ChannelPaintBox->setGeometry(0, 0, DataPanel->width(), DataPanel->height());
    DataPanelResize();
}

void TCardAcqFrame::Initiate()
{
    Guarded("CardAcqFrame.Initiate", [&] {
        BoardNameButton->setText(Card ? QString::fromStdString(Card->CardName) : QString());
        Frequency = PerfFrequency();
        ElapsedMs = 0;
        ShownState = 0;
        // A QImage with a zero side is null, and DataPanelResize never replaces a null bitmap:
        // without the minimum of one pixel the strip would stay blank after later resizes.
        Bitmap = QImage(std::max(1, ChannelPaintBox->width()), std::max(1, ChannelPaintBox->height()),
                        QImage::Format_RGB32);
        DataPanelResize();
    });
}

void TCardAcqFrame::UpdateInfo()
{
    Guarded("CardAcqFrame.UpdateInfo", [&] {
        if (!Card || !Group) return;
        const int64_t now = PerfCounterNow();
        const int32_t state = Card->GetCardState();
        TScopeDaq* d = Card->Driver;
        // The state and time shown last go in together with the new readings. A card without a
        // driver counts with both stamps at zero.
        const TCardProgress p =
            CardProgress(state, now, d ? d->ArmStamp.load() : 0, d ? d->TriggerStamp.load() : 0, Frequency,
                         Group->GetPreTrigTime(), Group->GetPostTrigTime(), ShownState, ElapsedMs);
        // For a state that is not known, the text, the colour and both carried values stay as the
        // last known poll left them.
        if (p.Known) {
            ProgressLabel->setText(QString::fromStdString(p.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            // The colour holds red in its lowest byte, while the style sheet wants red first:
            // 0x00FFFF becomes #ffff00, yellow.
            ProgressLabel->setStyleSheet(
                QString::asprintf("color: #%02x%02x%02x; font-weight: bold; background: transparent;",
                                  p.Color & 0xFF, (p.Color >> 8) & 0xFF, (p.Color >> 16) & 0xFF));
            ElapsedMs = p.ElapsedMs;
            ShownState = state;
        }
        ProgressLabel->repaint();
        ChannelPaintBoxPaint();
    });
}

void TCardAcqFrame::paintStrip()
{
    Guarded("CardAcqFrame.ChannelPaintBoxPaint", [&] {
        if (Bitmap.isNull() || !Group) return;
        // The current data set comes first, then the group's own; with neither, the axis spans
        // just the group's own times.
        TGData* dataSet = CurrentDataSet() ? static_cast<TGData*>(CurrentDataSet()) : Group->DataSet;
        TCardAxis axis;
        axis.Pre = dataSet ? dataSet->MaxPreTrigTime() : Group->GetPreTrigTime();
        axis.Post = dataSet ? dataSet->MaxPostTrigTime() : Group->GetPostTrigTime();
        axis.GP = Group->GetPreTrigTime();
        axis.GQ = Group->GetPostTrigTime();
        axis.Width = Bitmap.width();
        TCanvas c(&Bitmap);
        PaintCardAcqStrip(c, Bitmap.width(), Bitmap.height(), axis, ElapsedMs, ShownState,
                          Card ? Card->Progress.load() : 0, ScreenPixelsPerInch());
    });
}

void TCardAcqFrame::ChannelPaintBoxPaint()
{
    ChannelPaintBox->Repaint();
}

void TCardAcqFrame::DataPanelResize()
{
    // An empty box keeps the old bitmap, since an image of that size would be null.
    if (!Bitmap.isNull() && !ChannelPaintBox->size().isEmpty() && Bitmap.size() != ChannelPaintBox->size())
        Bitmap = QImage(ChannelPaintBox->size(), QImage::Format_RGB32);
}

} // namespace kv
