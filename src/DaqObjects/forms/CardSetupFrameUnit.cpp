/*
 * Keeps the edits, the group's trigger times and the limit labels of one card in step. A typed
 * rate goes to the group as a request, OnRateChange is called, and the longest possible record is
 * computed anew; a typed time goes to UpdateLimits, which reads the texts, writes the resulting
 * times to the group and shows the limits under the edits. Initiate fills the edits from the group
 * while Updating holds UpdateLimits back, then runs it once in full. Group, Card, the rates and
 * MemorySize have to be set before Initiate.
 */
#include "DaqObjects/forms/CardSetupFrameUnit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"
#include "platform/widgets/PaintBox.h"
#include "platform/widgets/ScaleToScreen.h"
#include "platform/widgets/TabOrder.h"

namespace kv {
namespace {

constexpr uint32_t kRedText = 0xFF0000;     // 0xRRGGBB for the style sheets
constexpr uint32_t kYellowText = 0xFFFF00;

QLineEdit* MakeEdit(QWidget* parent, const char* text, int x)
{
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setGeometry(x, 4, 78, 24);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// Placed under the edit made with the same x: that one ends at 28 and the label starts at 29,
// reaching four pixels beyond it on either side. It stays hidden until UpdateLimits has something
// to show.
QLabel* MakeLabel(QWidget* parent, int x, uint32_t rgb)
{
    auto* l = new QLabel(parent);
    l->setGeometry(x - 4, 29, 86, 16);
    l->setStyleSheet(QString::asprintf("color: #%06x; font-size: 7pt;", rgb));
    l->hide();
    return l;
}

// An edit handler runs inside a Qt signal: nothing may leave it.
template <class F>
void FromSignal(F&& f)
{
    RunUncaught(f);
}

} // namespace

TCardSetupFrame::TCardSetupFrame(QWidget* owner) : QFrame(owner)
{
    NamesPanel = new QFrame(this);
    NamesPanel->setGeometry(0, 0, 676, 47);
    Panel1 = new QFrame(NamesPanel);
    Panel1->setGeometry(0, 0, 433, 47);
    DataPanel = new QFrame(NamesPanel);
    DataPanel->setGeometry(433, 0, 676 - 433, 47);
    ChannelPaintBox = new TPaintBox(DataPanel);
    ChannelPaintBox->setGeometry(0, 0, DataPanel->width(), 47);
    ChannelsPanel = new QFrame(this);

    BoardNameButton = new QFrame(Panel1);
    BoardNameButton->setGeometry(4, 5, 78, 37);
    BoardNameButton->setFrameShape(QFrame::Panel);
    BoardNameButton->setFrameShadow(QFrame::Raised);
    BoardNameButton->setAutoFillBackground(true);
    BoardNameLabel = new QLabel(QStringLiteral("Test"), BoardNameButton);
    BoardNameLabel->setGeometry(3, 2, 72, 16);
    BoardNameLabel->setAlignment(Qt::AlignCenter);
    MaxSampleRateLabel = new QLabel(QStringLiteral("Test"), BoardNameButton);
    MaxSampleRateLabel->setGeometry(3, 18, 72, 16);
    MaxSampleRateLabel->setAlignment(Qt::AlignCenter);
    // The two labels cover most of the button and get the mouse events there themselves, so all
    // three widgets are watched.
    for (QWidget* w : {static_cast<QWidget*>(BoardNameButton), static_cast<QWidget*>(BoardNameLabel),
                       static_cast<QWidget*>(MaxSampleRateLabel)})
        w->installEventFilter(this);
    KeyClickable(BoardNameButton);

    SampleRateEdit = MakeEdit(Panel1, "1000", 92);
    RecLengthTimeEdit = MakeEdit(Panel1, "100", 177);
    RecLengthTimeEdit->setReadOnly(true);
    PreTimeEdit = MakeEdit(Panel1, "10", 262);
    PostTimeEdit = MakeEdit(Panel1, "900", 347);
    // The post-trigger time is output: it follows from the record length and the pre-trigger time,
    // so it takes neither typing nor focus.
    PostTimeEdit->setReadOnly(true);
    PostTimeEdit->setFocusPolicy(Qt::NoFocus);
    PostTimeEdit->setStyleSheet(QStringLiteral("background: #c0c0c0;"));
    RealSRLabel = MakeLabel(Panel1, 92, kRedText);
    MaxRLLabel = MakeLabel(Panel1, 177, kYellowText);
    RealPreLabel = MakeLabel(Panel1, 262, kRedText);

    // Only what the user types reaches the handlers: the frame's own
    // writes into the edits change nothing by themselves.
    connect(SampleRateEdit, &QLineEdit::textEdited, this, [this] { FromSignal([&] { SampleRateEditChange(); }); });
    // The record length and the pre-trigger time share a handler because UpdateLimits reads both
    // texts together.
    connect(RecLengthTimeEdit, &QLineEdit::textEdited, this, [this] { FromSignal([&] { PreTimeEditChange(); }); });
    connect(PreTimeEdit, &QLineEdit::textEdited, this, [this] { FromSignal([&] { PreTimeEditChange(); }); });

    ChannelPaintBox->OnPaint = [this](TPaintBox*, TCanvas& c) {
        c.BrushStyle = TBrushStyle::bsSolid;
        c.BrushColor = FromQColor(DataPanel->palette().color(QPalette::Window));
        c.FillRect({0, 0, ChannelPaintBox->width(), ChannelPaintBox->height()});
        if (Bitmap.isNull()) return;
        paintStrip();
        // The strip starts four pixels down, which is why Initiate and DataPanelResize make the
        // bitmap four pixels lower than the box.
        c.Draw(0, 4, Bitmap);
    };

    ScaleToScreen(NamesPanel, 120);
    resize(NamesPanel->width(), NamesPanel->height());
    layoutPanels();
}

// The header keeps its height and takes the full width; the channel rows get what is left below. A
// frame 300 high with a header of 47 leaves them 253, and a frame lower than the header leaves
// them 0 instead of a negative height.
void TCardSetupFrame::layoutPanels()
{
    const int h = NamesPanel->height();
    NamesPanel->setGeometry(0, 0, width(), h);
    DataPanel->setGeometry(Panel1->width(), 0, std::max(1, width() - Panel1->width()), h);
    ChannelPaintBox->setGeometry(0, 0, DataPanel->width(), h);
    ChannelsPanel->setGeometry(0, h, width(), std::max(0, height() - h));
}

void TCardSetupFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // The order matters: the layout gives the box its new size, DataPanelResize fits the bitmap to
    // that size, and then the strip is painted.
    layoutPanels();
    DataPanelResize();
    if (!Bitmap.isNull()) ChannelPaintBoxPaint();
}

bool TCardSetupFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == BoardNameButton || watched == BoardNameLabel || watched == MaxSampleRateLabel)) {
        FromSignal([&] { BoardNameButtonClick(); });
        // The event ends here. Passed on, a release on a label would travel to the button beneath,
        // which is watched too, and one click would count twice.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Takes 0xRRGGBB, with 0 for black. Both roles are set because a line edit draws its text with
// Text and a label with WindowText.
void TCardSetupFrame::setFontColor(QWidget* w, uint32_t rgb)
{
    QPalette p = w->palette();
    const QColor c(QRgb(0xFF000000u | rgb));
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

void TCardSetupFrame::Initiate()
{
    Bitmap = QImage(std::max(1, ChannelPaintBox->width()), std::max(1, ChannelPaintBox->height() - 4),
                    QImage::Format_RGB32);
    Bitmap.fill(Qt::gray);
    DataPanelResize();
    // SetActiveChannels below gets to UpdateLimits by way of SetMaxRL. With this flag set, that
    // call adjusts which controls are visible and read-only but does not yet take times from the
    // edits.
    Updating = 1;
    // However Initiate ends, the frame reacts to the user again.
    struct Done {
        uint8_t& u;
        ~Done() { u = 0; }
    } done{Updating};
    if (!Group) return;
    // The request starts equal to the actual rate, so the two differ only after a later change.
    Group->RequestedRate = Group->GetSampleRate();
    const int32_t rate = Group->GetSampleRate();
    BoardNameLabel->setText(QString::fromStdString(Caption));
    // A card name wider than the button is shown in a smaller font, whole.
    QFont font = BoardNameButton->font();
    const int room = BoardNameLabel->width() - 2;
    // Shrinks in half-point steps, from 9 points to 6 in at most six. A font sized in pixels
    // reports -1 as its point size and is left as it is.
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(BoardNameLabel->text()) > room)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    BoardNameLabel->setFont(font);
    BoardNameLabel->setToolTip(BoardNameLabel->text());
    MaxSampleRateLabel->setText(QString::fromStdString(IntToStr(MaxRate / 1000) + " k"));
    // The group holds the rate in Hz and the edit shows whole kHz, cut and not rounded: 1500 Hz
    // reads as 1.
    SampleRateEdit->setText(QString::fromStdString(IntToStr(Trunc(rate / 1000.0))));
    const float gp = Group->GetPreTrigTime(), gq = Group->GetPostTrigTime();
    PreTimeEdit->setText(QString::fromStdString(IntToStr(Round(gp))));
    PostTimeEdit->setText(QString::fromStdString(IntToStr(Round(gq))));
    // The sum is rounded, not the rounded parts added: 10.4 and 20.4 show as 10 and 20, but the
    // length as 31.
    RecLengthTimeEdit->setText(QString::fromStdString(IntToStr(Round(double(gp) + gq))));
    SetActiveChannels();
    // Cleared ahead of the call, or UpdateLimits would return before it reads the edits.
    Updating = 0;
    UpdateLimits();
}

void TCardSetupFrame::SetActiveChannels()
{
    Guarded("CardSetupFrame.SetActiveChannels", [&] {
        // Where the card's memory is split among modules, each used module
        // takes its share for every active channel.
        ActiveFactor = Card ? Card->GetActiveChannels() : 0;
        // Four active channels on two used modules count as eight shares. Without a card the
        // factor stays 0, and UpdateLimits then hides the controls.
        if (Card) ActiveFactor *= Card->GetUsedModules();
        // Needs the new factor, which sets both the longest record and the visibility of the
        // controls.
        SetMaxRL(false);
        BoardNameButton->setStyleSheet(ActiveFactor < 1 ? QString() : QStringLiteral("background: #00ff00;"));
    });
}

void TCardSetupFrame::SetMaxRL(bool SkipLimits)
{
    Guarded("CardSetupFrame.SetMaxRL", [&] {
        MaxRecordLength = MaxRecordLengthMs(MemorySize, ActiveFactor, Group ? Group->GetSampleRate() : 0);
        if (UseMaxRecordLength && Group) {
            // In this mode the record takes the whole limit and the post-trigger time is the
            // remainder: a limit of 1000 ms with 100 ms before the trigger leaves 900. The length
            // edit gets the limit as well, because UpdateLimits reads the length from its text.
            Group->SetPostTrigTime(float(MaxRecordLength) - Group->GetPreTrigTime());
            RecLengthTimeEdit->setText(QString::number(MaxRecordLength));
        }
        if (!SkipLimits) UpdateLimits();
    });
}

// Has two stages: the first sets what is visible and editable and runs even while Updating is set;
// the second reads the edits and changes the group.
void TCardSetupFrame::UpdateLimits()
{
    const bool active = ActiveFactor > 0;
    for (QWidget* w : {static_cast<QWidget*>(SampleRateEdit), static_cast<QWidget*>(PreTimeEdit),
                       static_cast<QWidget*>(PostTimeEdit), static_cast<QWidget*>(MaxSampleRateLabel),
                       static_cast<QWidget*>(RecLengthTimeEdit), static_cast<QWidget*>(ChannelPaintBox)})
        w->setVisible(active);
    // Without active channels the group keeps its times, and the labels go together with the edits
    // they belong to.
    if (!active) {
        RealSRLabel->hide();
        RealPreLabel->hide();
        MaxRLLabel->hide();
        return;
    }
    RecLengthTimeEdit->setReadOnly(UseMaxRecordLength != 0);
    RecLengthTimeEdit->setStyleSheet(UseMaxRecordLength ? QStringLiteral("background: #c0c0c0;")
                                                        : QStringLiteral("background: #ffffff;"));
    if (Updating || !Group) return;
    const TCardLimits l =
        CardLimits(PreTimeEdit->text().toStdString(), RecLengthTimeEdit->text().toStdString(), MaxRecordLength,
                   UseMaxRecordLength != 0, Group->GetSampleRate(), Group->RequestedRate);
    if (!l.Valid) {
        // A text that is no number changes nothing; the edit shows it.
        if (l.PreTextBad) setFontColor(PreTimeEdit, kRedText);
        if (l.LengthTextBad) setFontColor(RecLengthTimeEdit, kRedText);
        return;
    }
    RealSRLabel->setVisible(l.RealSRVisible);
    RealSRLabel->setText(QString::fromStdString(l.RealSRText));
    // The group gets the times that CardLimits returns, not the raw texts. Writing the
    // post-trigger text does not start the handlers again, since setText sends no textEdited.
    Group->SetPreTrigTime(l.Pre);
    Group->SetPostTrigTime(l.Post);
    PostTimeEdit->setText(QString::fromStdString(l.PostText));
    RealPreLabel->setVisible(l.RealPreVisible);
    RealPreLabel->setText(QString::fromStdString(l.RealPreText));
    // Black also clears the red that an unreadable text left behind in an earlier call.
    setFontColor(PreTimeEdit, l.RealPreVisible ? kRedText : 0);
    setFontColor(RecLengthTimeEdit, l.LengthRed ? kRedText : 0);
    MaxRLLabel->setVisible(l.MaxRLVisible);
    MaxRLLabel->setText(QString::fromStdString(l.MaxRLText));
    // A card with much memory gives a long limit: a smaller size keeps it
    // whole under its edit.
    QFont small = MaxRLLabel->font();
    double points = 7.0;
    small.setPointSizeF(points);
    // Measures from 7 points down to 5, at most four steps. At 5 points the text stays at that
    // size, even if it is still too wide.
    while (points > 5.0 && QFontMetrics(small).horizontalAdvance(MaxRLLabel->text()) > MaxRLLabel->width()) {
        points -= 0.5;
        small.setPointSizeF(points);
    }
    // Colour and size go in through the style sheet, because the one set by MakeLabel takes
    // precedence over the widget's own font.
    MaxRLLabel->setStyleSheet(
        QString::asprintf("color: #%06x; font-size: %.1fpt;", l.MaxRLRed ? kRedText : kYellowText, points));
}

void TCardSetupFrame::paintStrip()
{
    Guarded("CardSetupFrame.ChannelPaintBoxPaint", [&] {
        if (Bitmap.isNull() || !Group) return;
        TCardAxis axis;
        TGData* dataSet = CurrentDataSet() ? static_cast<TGData*>(CurrentDataSet()) : Group->DataSet;
        axis.Pre = dataSet ? dataSet->MaxPreTrigTime() : Group->GetPreTrigTime();
        // The longest post-trigger time of all cards wins over the data set, so that the strips of
        // several cards share a scale. GP and GQ below remain this card's own times.
        axis.Post = GetMaxPostTime ? GetMaxPostTime()
                                   : (dataSet ? dataSet->MaxPostTrigTime() : Group->GetPostTrigTime());
        axis.GP = Group->GetPreTrigTime();
        axis.GQ = Group->GetPostTrigTime();
        axis.Width = Bitmap.width();
        TCanvas c(&Bitmap);
        PaintCardSetupStrip(c, Bitmap.width(), Bitmap.height(), axis, MaxRecordLength, Group->GetSampleRate(),
                            ScreenPixelsPerInch());
    });
}

void TCardSetupFrame::ChannelPaintBoxPaint()
{
    // The box draws the strip whenever it paints; this paints it now.
    if (ChannelPaintBox->isVisibleTo(this)) ChannelPaintBox->Repaint();
}

void TCardSetupFrame::DoRateChange()
{
    if (OnRateChange) OnRateChange(this);
}

void TCardSetupFrame::SampleRateEditChange()
{
    // Black comes back before the text is read, so a corrected entry loses its red at once.
    if (Updating || !Group) return;
    setFontColor(SampleRateEdit, 0);
    double v = 0;
    if (!ReadFrameNumber(SampleRateEdit->text().toStdString(), v)) {
        setFontColor(SampleRateEdit, kRedText);
        return;
    }
    // The edit is in kHz and the group in Hz: 250 typed is passed on as 250000, along with the
    // card's highest and lowest rate.
    Group->RequestedRate = RequestedRateFor(v * 1000.0, MaxRate, MinRate);
    // SetMaxRL works from the group's actual sample rate and not from RequestedRate, so the
    // OnRateChange handler has its turn first. The other card frames are refreshed last, once this
    // one has its new limits.
    DoRateChange();
    SetMaxRL(false);
    if (RefreshCardFrames) RefreshCardFrames();
}

void TCardSetupFrame::PreTimeEditChange()
{
    // Goes first so that the group already holds the new times when OnRateChange is called. After
    // an unreadable text the call still comes, with the times unchanged.
    UpdateLimits();
    if (!Updating) DoRateChange();
}

void TCardSetupFrame::DataPanelResize()
{
    const QSize want(ChannelPaintBox->width(), std::max(1, ChannelPaintBox->height() - 4));
    if (!Bitmap.isNull() && Bitmap.size() != want && !ChannelPaintBox->size().isEmpty()) {
        Bitmap = QImage(want, QImage::Format_RGB32);
        // A new QImage has undefined content, so it is filled before anything can show it.
        Bitmap.fill(Qt::gray);
    }
}

void TCardSetupFrame::BoardNameButtonClick()
{
    Guarded("CardSetupFrame.BoardnameButtonClick", [&] {
        if (OnBoardClick) OnBoardClick(this);
    });
}

} // namespace kv
