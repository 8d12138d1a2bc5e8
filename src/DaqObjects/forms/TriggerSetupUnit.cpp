/*
 * Edits one TTrigger through a column of panels and passes changes on to the acquisition driver.
 * Initiate loads the trigger into the controls; after that each user action writes the trigger
 * first, then rebuilds the dependent panels, then calls the driver. The rebuild runs downwards:
 * ChangeTrigSource leads to SetTrigOption, which offers modes and refills the channel list, and to
 * ChangeTrigMode, which lays out levels and times and picks the picture. The Filling flag mutes
 * the channel list's signals while code changes it. Abilities guards the driver calls, being null
 * when there is no driver.
 */
#include "DaqObjects/forms/TriggerSetupUnit.h"

#include <cfloat>
#include <cmath>
#include <span>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/TriggerSetupRules.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"
#include "platform/widgets/ScaleToScreen.h"
#include "platform/widgets/TabOrder.h"

namespace kv {

namespace {

int S(int n) { return ScaledPixels(n); }

// Height of a channel row in unscaled pixels; ChangeTrigSource sizes the list for eight of them.
constexpr int kItemHeight = 13;
constexpr int kPictureW = 66;
constexpr int kPictureH = 46;

QFrame* MakePanel(QWidget* parent, QFrame::Shape shape = QFrame::NoFrame)
{
    auto* p = new QFrame(parent);
    p->setFrameShape(shape);
    return p;
}

QLabel* Header(QWidget* parent, const QString& text, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

std::string LevelText(float v)
{
    // Four significant digits: 1.23456 is shown as 1.235, so the text can be coarser than the
    // value stored in the trigger.
    return FloatToStrF(v, TFloatFormat::ffGeneral, 4, 0);
}

// A paint box whose painting the frame does.
class PaintBox : public QWidget {
public:
    PaintBox(QWidget* parent, std::function<void()> paint) : QWidget(parent), Paint(std::move(paint)) {}
    // Set just for the duration of a paint event, since a QPainter on a widget may not be used
    // outside it; null at other times.
    QPainter* Painter = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Painter = &p;
        Paint();
        Painter = nullptr;
    }

private:
    std::function<void()> Paint;
};

} // namespace

// ---- pictures ----------------------------------------------------------------

void DrawTriggerImage(QImage& Target, int Index)
{
    // Each picture: the signal in black, the levels dashed in blue, the
    // trigger point in red; pictures 0..6 are the external input (a digital
    // line), 7..23 an analogue channel.
    QPainter p(&Target);
    // Smoothed edges would leave near-white pixels, which the exact white test in
    // TriggerPaintBoxPaint would not make transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPen signal(Qt::black, 1);
    const QPen level(QColor(0, 0, 200), 1, Qt::DashLine);
    const QPen mark(QColor(220, 0, 0), 1);
    // y grows downwards, so hi (15) is the upper level line and lo (31) the lower one.
    const int top = 8, bottom = 38, mid = 23, hi = 15, lo = 31;
    // An arrow centred on the given point, with its head at y - 4; it points up for falling edges
    // too.
    auto marker = [&](int x, int y) {
        p.setPen(mark);
        p.drawLine(x, y - 4, x, y + 4);
        p.drawLine(x - 3, y - 1, x, y - 4);
        p.drawLine(x + 3, y - 1, x, y - 4);
    };
    auto levelLine = [&](int y) {
        p.setPen(level);
        p.drawLine(2, y, 63, y);
    };
    auto poly = [&](std::initializer_list<QPoint> pts) {
        p.setPen(signal);
        QPolygon g(pts);
        p.drawPolyline(g);
    };
    // Pulse time arrows: a long (t = 0) or short (t = 1) span.
    auto span = [&](int x0, int x1, int y) {
        p.setPen(QPen(QColor(0, 130, 0), 1));
        p.drawLine(x0, y, x1, y);
        p.drawLine(x0, y - 2, x0, y + 2);
        p.drawLine(x1, y - 2, x1, y + 2);
    };
    switch (Index) {
    case 0: poly({{4, bottom}, {33, bottom}, {33, top}, {62, top}}); marker(33, mid); break;
    case 1: poly({{4, top}, {33, top}, {33, bottom}, {62, bottom}}); marker(33, mid); break;
    // Both edges of the pulse trigger, hence two markers.
    case 2:
        poly({{4, bottom}, {22, bottom}, {22, top}, {44, top}, {44, bottom}, {62, bottom}});
        marker(22, mid);
        marker(44, mid);
        break;
    case 3:
    case 4:
        // The pulse ends at x = 50 for picture 3 and at 30 for picture 4. The marker sits on the
        // closing edge, because the duration is known only there. Pictures 5 and 6 mirror this for
        // a low pulse, with the time arrow below it.
        poly({{4, bottom}, {16, bottom}, {16, top}, {Index == 3 ? 50 : 30, top},
              {Index == 3 ? 50 : 30, bottom}, {62, bottom}});
        span(16, Index == 3 ? 50 : 30, 3);
        marker(Index == 3 ? 50 : 30, mid);
        break;
    case 5:
    case 6:
        poly({{4, top}, {16, top}, {16, bottom}, {Index == 5 ? 50 : 30, bottom},
              {Index == 5 ? 50 : 30, top}, {62, top}});
        span(16, Index == 5 ? 50 : 30, 43);
        marker(Index == 5 ? 50 : 30, mid);
        break;
    case 7:
    case 8:
    case 9: {
        levelLine(mid);
        const bool up = Index != 8;
        // The slope runs from x 28 to 38 between y 38 and 8, so it crosses the level line (y 23)
        // at x 33, where the marker goes. Picture 9 starts like 7 and adds a falling slope.
        poly({{4, up ? bottom : top}, {28, up ? bottom : top}, {38, up ? top : bottom}, {62, up ? top : bottom}});
        if (Index == 9) poly({{40, top}, {48, top}, {58, bottom}, {62, bottom}});
        marker(33, mid);
        break;
    }
    case 10:
    case 11:
        levelLine(hi);
        levelLine(lo);
        if (Index == 10)
            poly({{4, 3}, {20, 3}, {30, mid}, {62, mid}});
        else
            poly({{4, mid}, {34, mid}, {44, 43}, {62, 43}});
        // The marker stands where the signal crosses a level. In picture 10 the line falls from
        // (20, 3) to (30, 23), two pixels per step, and reaches hi = 15 at x = 26. In picture 11
        // it leaves (34, 23) the same way and reaches lo = 31 at x = 38.
        marker(Index == 10 ? 26 : 38, Index == 10 ? hi : lo);
        break;
    case 12:
    case 13:
    case 14:
    case 15: {
        levelLine(hi);
        levelLine(lo);
        // Pictures 12 and 13 show the signal staying between the levels for a time, 14 and 15
        // staying above the upper one. Even numbers draw the long stay (to x 52), odd ones the
        // short (to x 32).
        const bool inside = Index <= 13;
        const int end = (Index % 2 == 0) ? 52 : 32;
        if (inside)
            poly({{4, 3}, {12, 3}, {16, mid}, {end, mid}, {end + 4, 3}, {62, 3}});
        else
            poly({{4, mid}, {12, mid}, {16, 3}, {end, 3}, {end + 4, mid}, {62, mid}});
        span(16, end, 43);
        marker(end, inside ? hi : hi);
        break;
    }
    case 16:
    case 17:
    case 18:
    case 19: {
        levelLine(hi);
        levelLine(lo);
        // Even pictures rise and odd ones fall; 16 and 17 have the gentle slope (time arrow up to
        // x 48), 18 and 19 the steep one (up to x 28).
        const bool up = Index % 2 == 0;
        const bool slow = Index <= 17;
        const int x1 = slow ? 48 : 28;
        poly({{4, up ? bottom : top}, {14, up ? bottom : top}, {x1 + 4, up ? top : bottom}, {62, up ? top : bottom}});
        span(up ? 18 : 18, x1, 3);
        marker(x1, up ? hi : lo);
        break;
    }
    default: {   // 20..23: pulses on a channel
        // Any other index draws nothing and leaves the target as the caller filled it.
        if (Index < 20 || Index > 23) break;
        levelLine(mid);
        const bool positive = Index % 2 == 0;
        const int end = Index <= 21 ? 50 : 30;
        const int a = positive ? bottom : top, b = positive ? top : bottom;
        poly({{4, a}, {14, a}, {16, b}, {end, b}, {end + 2, a}, {62, a}});
        // The edges run from x 14 to 16 and from end to end + 2, so they cross the level line at
        // 15 and end + 1, which is where the time arrow and the marker are put.
        span(15, end + 1, positive ? 43 : 3);
        marker(end + 1, mid);
        break;
    }
    }
}

// ---- bevel panel ---------------------------------------------------------------

TBevelPanel::TBevelPanel(const QString& caption, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setLineWidth(2);
    SetLowered(false);
    // The label covers the whole panel, but a plain QLabel does not accept mouse presses, so they
    // pass on to the panel's mousePressEvent.
    auto* l = new QLabel(caption, this);
    l->setAlignment(Qt::AlignCenter);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(l);
    KeyClickable(this);
}

// Sunken stands for the chosen mode. The panel does not change its own look on a click; the
// frame's handlers lower one panel and raise the other.
void TBevelPanel::SetLowered(bool lowered)
{
    setFrameShadow(lowered ? QFrame::Sunken : QFrame::Raised);
}

void TBevelPanel::mousePressEvent(QMouseEvent* e)
{
    // OnClick may be empty, in which case a press has no effect beyond the base class.
    if (e->button() == Qt::LeftButton && OnClick) OnClick();
    QFrame::mousePressEvent(e);
}

// ---- the frame ------------------------------------------------------------------

TTrigSetupFrame::TTrigSetupFrame(TTrigger& trigger, QWidget* parent) : QFrame(parent), Trigger(trigger)
{
    // The one width from which the child geometries are computed; it is also fixed for the frame
    // at the end, so the hand-placed children need no relayout.
    const int w = S(230);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel11 = MakePanel(this, QFrame::Panel);
    Panel11->setFrameShadow(QFrame::Raised);
    Panel11->setFixedHeight(S(20));
    auto* h11 = Header(Panel11, "Trigger source", true);
    h11->setGeometry(S(4), S(2), w - S(8), S(16));
    outer->addWidget(Panel11);

    SourcePanel = MakePanel(this);
    auto* sourceBox = new QVBoxLayout(SourcePanel);
    sourceBox->setContentsMargins(0, 0, 0, 0);
    sourceBox->setSpacing(0);
    TrigSourcePanel = MakePanel(SourcePanel);
    SourceComboBox = new QComboBox(TrigSourcePanel);
    SourceComboBox->setGeometry(S(8), S(8), w - S(16), S(23));
    TrigChanPanel = MakePanel(SourcePanel);
    Header(TrigChanPanel, "Channel")->setGeometry(S(8), 0, w - S(16), S(14));
    TrigChannelListBox = new QListWidget(TrigChanPanel);
    TrigBoardPanel = MakePanel(SourcePanel);
    Header(TrigBoardPanel, "Board")->setGeometry(S(8), 0, w - S(16), S(14));
    TrigBoardComboBox = new QComboBox(TrigBoardPanel);
    TrigBoardComboBox->setGeometry(S(8), S(14), w - S(16), S(23));
    TrigModePanel = MakePanel(SourcePanel);
    TrigModePanel->setFixedHeight(S(34));
    FreerunPanel = new TBevelPanel("Free run", TrigModePanel);
    AutoPanel = new TBevelPanel("Auto", TrigModePanel);
    NormPanel = new TBevelPanel("Norm", TrigModePanel);
    // Three equal buttons between margins of 8: at a scale of 1 that is (230 - 16) / 3 = 71 pixels
    // each, the rounded-off pixel staying at the right.
    const int bw = (w - S(16)) / 3;
    FreerunPanel->setGeometry(S(8), S(4), bw, S(26));
    AutoPanel->setGeometry(S(8) + bw, S(4), bw, S(26));
    NormPanel->setGeometry(S(8) + 2 * bw, S(4), bw, S(26));
    for (QFrame* p : {TrigSourcePanel, TrigChanPanel, TrigBoardPanel, TrigModePanel}) sourceBox->addWidget(p);
    outer->addWidget(SourcePanel);

    TrigOptionsPanel = MakePanel(this);
    auto* opt = new QVBoxLayout(TrigOptionsPanel);
    opt->setContentsMargins(0, 0, 0, 0);
    opt->setSpacing(0);
    TriggerModePanel = MakePanel(TrigOptionsPanel);
    TriggerModePanel->setFixedHeight(S(50));
    auto* p12 = MakePanel(TriggerModePanel, QFrame::Panel);
    p12->setFrameShadow(QFrame::Raised);
    p12->setGeometry(0, 0, w, S(20));
    Header(p12, "Trigger mode", true)->setGeometry(S(4), S(2), w - S(8), S(16));
    TrigModeCombo = new QComboBox(TriggerModePanel);
    TrigModeCombo->setGeometry(S(8), S(24), w - S(16), S(23));
    opt->addWidget(TriggerModePanel);

    TrigLevelsPanel = MakePanel(TrigOptionsPanel);
    auto* lv = new QVBoxLayout(TrigLevelsPanel);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    LevelsPanel = MakePanel(TrigLevelsPanel);
    auto* hl = MakePanel(LevelsPanel, QFrame::Panel);
    hl->setFrameShadow(QFrame::Raised);
    hl->setGeometry(0, 0, w, S(20));
    Header(hl, "Levels", true)->setGeometry(S(4), S(2), w - S(8), S(16));
    Level1Label = new QLabel("Trigger", LevelsPanel);
    Level1Label->setGeometry(S(8), S(25), S(96), S(16));
    Level1Edit = new QLineEdit("0", LevelsPanel);
    Level1Edit->setGeometry(S(106), S(23), S(60), S(21));
    SCU1Label = new QLabel("V", LevelsPanel);
    SCU1Label->setGeometry(S(170), S(25), S(28), S(16));
    Level2Label = new QLabel("Arm", LevelsPanel);
    Level2Label->setGeometry(S(8), S(49), S(96), S(16));
    Level2Edit = new QLineEdit("0", LevelsPanel);
    Level2Edit->setGeometry(S(106), S(47), S(60), S(21));
    SCU2Label = new QLabel("V", LevelsPanel);
    SCU2Label->setGeometry(S(170), S(49), S(28), S(16));
    lv->addWidget(LevelsPanel);
    auto* dirPanel = MakePanel(TrigLevelsPanel);
    dirPanel->setFixedHeight(S(29));
    DirectionComboBox = new QComboBox(dirPanel);
    DirectionComboBox->setGeometry(S(8), S(3), w - S(16), S(23));
    lv->addWidget(dirPanel);
    opt->addWidget(TrigLevelsPanel);

    PulseWidthPanel = MakePanel(TrigOptionsPanel);
    auto* hp = MakePanel(PulseWidthPanel, QFrame::Panel);
    hp->setFrameShadow(QFrame::Raised);
    hp->setGeometry(0, 0, w, S(20));
    Header(hp, "Time duration", true)->setGeometry(S(4), S(2), w - S(8), S(16));
    PulseWidthComboBox = new QComboBox(PulseWidthPanel);
    PulseWidthComboBox->setGeometry(S(8), S(25), w - S(16), S(23));
    TrigTimeLabel = new QLabel("Time", PulseWidthPanel);
    TrigTimeLabel->setGeometry(S(8), S(55), S(96), S(16));
    PulseWidthEdit = new QLineEdit("0", PulseWidthPanel);
    PulseWidthEdit->setGeometry(S(106), S(53), S(60), S(21));
    (new QLabel("ms", PulseWidthPanel))->setGeometry(S(170), S(55), S(28), S(16));
    opt->addWidget(PulseWidthPanel);

    HoldoffPanel = MakePanel(TrigOptionsPanel);
    HoldoffPanel->setFixedHeight(S(50));
    Header(HoldoffPanel, "Holdoff time", true)->setGeometry(S(4), S(2), w - S(8), S(16));
    HoldOffComboBox = new QComboBox(HoldoffPanel);
    // The leading blanks are part of the item texts, so code that compares or converts them has to
    // allow for them.
    for (const char* t : {" Minimum", " 20", " 30", " 40", " 50", " 100", " 200", " 500"}) HoldOffComboBox->addItem(t);
    HoldOffComboBox->setGeometry(S(8), S(22), S(120), S(23));
    (new QLabel("ms", HoldoffPanel))->setGeometry(S(132), S(25), S(28), S(16));
    HoldoffPanel->hide();
    opt->addWidget(HoldoffPanel);

    TriggerPicturePanel = MakePanel(TrigOptionsPanel);
    TriggerPicturePanel->setFixedHeight(S(57) + S(8));
    // TriggerPaintBoxPaint casts TriggerPaintBox back to PaintBox, so this object must remain of
    // that class.
    auto* box = new PaintBox(TriggerPicturePanel, [this] { TriggerPaintBoxPaint(); });
    TriggerPaintBox = box;
    TriggerPaintBox->setGeometry((w - 81) / 2, S(4), 81, 57);
    opt->addWidget(TriggerPicturePanel);
    outer->addWidget(TrigOptionsPanel);
    outer->addStretch();
    setFixedWidth(w);

    // activated is emitted for a user's choice and not for setCurrentIndex or clear, so the combo
    // boxes can be refilled without running these handlers. textEdited below has the same property
    // with regard to setText.
    connect(SourceComboBox, &QComboBox::activated, this, [this] { SourceComboBoxChange(); });
    connect(TrigBoardComboBox, &QComboBox::activated, this, [this] { TrigBoardComboBoxChange(); });
    connect(TrigModeCombo, &QComboBox::activated, this, [this] { TrigModeComboChange(); });
    connect(DirectionComboBox, &QComboBox::activated, this, [this] { DirectionComboBoxChange(); });
    connect(PulseWidthComboBox, &QComboBox::activated, this, [this] { PulseWidthComboBoxChange(); });
    connect(Level1Edit, &QLineEdit::textEdited, this, [this] { Level1EditChange(); });
    connect(Level2Edit, &QLineEdit::textEdited, this, [this] { Level2EditChange(); });
    connect(PulseWidthEdit, &QLineEdit::textEdited, this, [this] { PulseWidthEditChange(); });
    // Unlike the signals above, currentRowChanged and itemChanged also fire for changes made by
    // code, hence the test of Filling.
    connect(TrigChannelListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!Filling) TrigChannelListBoxClick();
    });
    connect(TrigChannelListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!Filling) TrigChannelListBoxClickCheck(TrigChannelListBox->row(item));
    });
    FreerunPanel->OnClick = [this] { FreerunPanelClick(); };
    NormPanel->OnClick = [this] { NormPanelClick(); };

    // The trigger holds one handler per level, so this replaces whatever was set. The trigger must
    // outlive the frame, whose destructor writes to it.
    Trigger.OnLevel1Change = [this](TTrigger* t) { Level1Changed(t); };
    Trigger.OnLevel2Change = [this](TTrigger* t) { Level2Changed(t); };
}

TTrigSetupFrame::~TTrigSetupFrame()
{
    // The handlers capture this frame; left in place they would be called on a destroyed object at
    // the next level change.
    Trigger.OnLevel1Change = nullptr;
    Trigger.OnLevel2Change = nullptr;
}

void TTrigSetupFrame::SetUnits()
{
    // Without a source channel the unit labels are blank.
    const QString unit = Trigger.SourceChannel ? QString::fromStdString(Trigger.SourceChannel->Unit) : QString();
    SCU1Label->setText(unit);
    SCU2Label->setText(unit);
}

// Loads the whole frame from Trigger. It may also correct the trigger where the stored choice does
// not fit the driver: source channel, board, source and mode.
void TTrigSetupFrame::Initiate()
{
    Guarded("TrigSetupFrame.Initiate", [&] {
        if (PictureBitmap.isNull()) {
            PictureBitmap = QImage(kPictureW, kPictureH, QImage::Format_ARGB32);
            PictureBitmap.fill(Qt::white);
        }
        // Data takes precedence; the current data set is the fallback. Its first channel becomes
        // the source if the trigger has none yet.
        TGData* dataSet = Data ? Data : static_cast<TGData*>(CurrentDataSet());
        if (!Trigger.SourceChannel && dataSet && dataSet->Channels.Count() > 0)
            Trigger.SourceChannel = dataSet->Channels[0];
        const TTriggerAbilities* a = Abilities();
        // Everything below needs a driver with trigger abilities; without one the controls stay as
        // they were.
        if (!a) return;
        const std::span<TScopeCard* const> active = Driver()->ActiveScopeCards();

        // A combo box selects its first item by itself: the choice is kept
        // apart until the list is full.
        TrigBoardComboBox->clear();
        int board = -1;
        for (size_t i = 0; i < active.size(); ++i) {
            TScopeCard* card = active[i];
            // Boards are numbered from 1 for the user: the card with Index 0 appears as "1 - " and
            // its name.
            TrigBoardComboBox->addItem(QString::fromStdString(std::to_string(card->Index + 1) + " - " + card->CardName));
            if (Trigger.CardIndex == card->Index && board < 0) board = int(i);
        }
        // The stored board is not among the active ones, so the first active board takes over.
        // With no active board the row stays -1 and CardIndex is left alone.
        if (board < 0 && !active.empty()) {
            Trigger.CardIndex = uint8_t(active[0]->Index);
            board = 0;
        }
        TrigBoardComboBox->setCurrentIndex(board);

        SourceComboBox->clear();
        // Rows follow Trigger.Source less one when External is listed: row 0 is source 1, row 1 is
        // source 2. Without External the single row is source 2.
        if (a->ExtLevelShown) SourceComboBox->addItem("External");
        SourceComboBox->addItem("Channel");
        SourceComboBox->setCurrentIndex(0);
        SetTrigOption();

        if (Trigger.Source == 0) {
            FreerunPanel->SetLowered(true);
            NormPanel->SetLowered(false);
            ChangeTrigSource(0);
        } else {
            // Source 2 selects row 1, "Channel". When there is no external input a stored source 1
            // is turned into 2 before the panels are built.
            if (a->ExtLevelShown)
                SourceComboBox->setCurrentIndex(Trigger.Source - 1);
            else
                Trigger.Source = 2;
            ChangeTrigSource(Trigger.Source);
            FreerunPanel->SetLowered(false);
            NormPanel->SetLowered(true);
        }
        // The texts are set after ChangeTrigSource, since refilling the channel list there can
        // load other levels into the trigger.
        Level1Edit->setText(QString::fromStdString(LevelText(Trigger.Level1)));
        Level2Edit->setText(QString::fromStdString(LevelText(Trigger.Level2)));
        PulseWidthEdit->setText(QString::fromStdString(LevelText(Trigger.PulseWidth)));
        SetUnits();
        DirectionComboBox->setCurrentIndex(Trigger.Direction);
    });
}

// Offers the modes allowed for the current source and records in ModeMap which mode each row
// means. If modes 0, 2 and 5 are offered, row 2 stands for mode 5. A mode that is no longer
// offered is replaced by the first one, in the trigger as well. The channel list is refilled at
// the end.
void TTrigSetupFrame::SetTrigOption()
{
    Guarded("TrigSetupFrame.SetTrigOption", [&] {
        ModeCount = 0;
        TrigModeCombo->clear();
        const TTriggerAbilities* a = Abilities();
        if (!a) return;
        int selected = -1;
        for (uint8_t m : OfferedTriggerModes(*a, Trigger.Source)) {
            TrigModeCombo->addItem(QString::fromStdString(TriggerModeName(m)));
            ModeMap[ModeCount] = m;
            if (m == Trigger.Mode) selected = ModeCount;
            ++ModeCount;
        }
        if (selected < 0 && ModeCount > 0) {
            selected = 0;
            Trigger.Mode = ModeMap[0];
        }
        TrigModeCombo->setCurrentIndex(selected);
        CopyChannelsToCombo(TrigChannelListBox);
    });
}

// Sizes the panels for a source: 0 is free run with the options hidden, 1 the external input,
// anything else a channel with its list. The methods called at the end read Trigger.Source and not
// the parameter, so callers store the source first.
void TTrigSetupFrame::ChangeTrigSource(uint8_t Source)
{
    Guarded("TrigSetupFrame.ChangeTrigSource", [&] {
        switch (Source) {
        case 0:
            TrigSourcePanel->setFixedHeight(S(1));
            TrigChanPanel->setFixedHeight(S(1));
            TrigOptionsPanel->hide();
            break;
        case 1:
            TrigSourcePanel->setFixedHeight(S(39));
            TrigChanPanel->setFixedHeight(S(1));
            TrigOptionsPanel->show();
            break;
        default: {
            TrigSourcePanel->setFixedHeight(S(39));
            // Eight rows and a little for the border: 13 * 8 + 4 = 108 pixels.
            const int list = kItemHeight * 8 + 4;
            TrigChannelListBox->setGeometry(S(8), S(15), width() - S(16), list);
            TrigChanPanel->setFixedHeight(S(15) + list);
            TrigOptionsPanel->show();
            break;
        }
        }
        // Comes after the panel heights are set, because it adds them up. SetTrigOption precedes
        // ChangeTrigMode since it may replace the mode that the latter lays out.
        ShowBoardSelector(Source);
        SetTrigOption();
        ChangeTrigMode();
    });
}

// A result other than null also proves that Driver() is not null; the handlers rely on this when
// they test Abilities and then use the driver directly.
const TTriggerAbilities* TTrigSetupFrame::Abilities() const
{
    const TCommonDaq* daq = Driver();
    return daq ? daq->TriggerAbilities() : nullptr;
}

void TTrigSetupFrame::ShowBoardSelector(uint8_t Source)
{
    const TTriggerAbilities* a = Abilities();
    // The choice matters only with more than one active board and a trigger in use. An external
    // input shared by the boards needs no choice either.
    const bool show = Source > 0 && a && Driver()->ActiveScopeCards().size() > 1 && !(Source == 1 && a->SharedExtTrigger);
    TrigBoardPanel->setFixedHeight(show ? S(39) : 1);
    // The container has a fixed height and must be updated with its parts. For a channel source on
    // a single board at a scale of 1: 34 + 39 + 1 + 123 = 197.
    SourcePanel->setFixedHeight(TrigModePanel->height() + TrigSourcePanel->height() + TrigBoardPanel->height() +
                                TrigChanPanel->height());
}

// Rebuilds the texts, lists and heights that depend on the mode, as TriggerModeLayout prescribes
// for the current source. It changes the controls but not the trigger.
void TTrigSetupFrame::ChangeTrigMode()
{
    Guarded("TrigSetupFrame.ChangeTrigMode", [&] {
        const TTriggerAbilities* a = Abilities();
        if (!a) return;
        DirectionComboBox->clear();
        PulseWidthComboBox->clear();
        const TTrigModeLayout l = TriggerModeLayout(*a, Trigger.Mode, Trigger.Source);
        PulseWidthPanel->setFixedHeight(l.TimePanel ? S(80) : 1);
        Level1Label->setText(QString::fromStdString(l.Level1Label));
        Level2Label->setText(QString::fromStdString(l.Level2Label));
        // Height that ends two pixels below an edit field. At a scale of 1 that is 23 + 21 + 2 =
        // 46 for level 1, which cuts off the level 2 row starting at 47, and 47 + 21 + 2 = 70 for
        // level 2, which shows both.
        const auto bottom = [](QWidget* e) { return e->y() + e->height() + 2; };
        switch (l.Levels) {
        case TTrigModeLayout::Fixed47: LevelsPanel->setFixedHeight(S(47)); break;
        case TTrigModeLayout::BelowLevel1: LevelsPanel->setFixedHeight(bottom(Level1Edit)); break;
        case TTrigModeLayout::BelowLevel2: LevelsPanel->setFixedHeight(bottom(Level2Edit)); break;
        }
        // Some layouts leave the visibility open; the panel then keeps the state from the mode
        // before.
        if (l.SetModeListVisibility) TriggerModePanel->setVisible(l.ModeListVisible);
        for (const auto& t : l.DirectionItems) DirectionComboBox->addItem(QString::fromStdString(t));
        for (const auto& t : l.TimeItems) PulseWidthComboBox->addItem(QString::fromStdString(t));
        // A stored direction beyond the new list shows as no selection and stays in the trigger
        // until the user picks one. The time condition is treated alike.
        DirectionComboBox->setCurrentIndex(Trigger.Direction < DirectionComboBox->count() ? Trigger.Direction : -1);
        PulseWidthComboBox->setCurrentIndex(Trigger.TimeCondition < PulseWidthComboBox->count() ? Trigger.TimeCondition : -1);
        ChangeTriggerPicture();
    });
}

void TTrigSetupFrame::ChangeTriggerPicture()
{
    Guarded("TrigSetupFrame.ChangeTriggerPicture", [&] {
        const int i = TriggerPictureIndex(Trigger.Source, Trigger.Mode, Trigger.Direction, Trigger.TimeCondition);
        // A negative index means there is no picture for this combination, and the last one
        // remains.
        if (i >= 0) DrawPicture(i);
    });
}

void TTrigSetupFrame::DrawPicture(int Index)
{
    // Also creates the bitmap, so a picture can be drawn before Initiate has run.
    if (PictureBitmap.isNull()) PictureBitmap = QImage(kPictureW, kPictureH, QImage::Format_ARGB32);
    PictureBitmap.fill(Qt::white);
    DrawTriggerImage(PictureBitmap, Index);
    LastPicture = Index;
    TriggerPaintBox->update();
}

void TTrigSetupFrame::TriggerPaintBoxPaint()
{
    Guarded("TrigSetupFrame.TriggerPanitBoxPaint", [&] {
        // The painter exists only inside PaintBox::paintEvent, which calls this method; a call
        // from elsewhere does nothing.
        QPainter* p = static_cast<PaintBox*>(TriggerPaintBox)->Painter;
        if (!p) return;
        p->fillRect(0, 0, kPictureW, kPictureH, QColor(0xB9, 0xBD, 0xCB));   // $CBBDB9
        if (PictureBitmap.isNull()) return;
        // White is the picture's transparent colour.
        QImage shown = PictureBitmap.convertToFormat(QImage::Format_ARGB32);
        // Works on shown, which detaches from PictureBitmap on the first scanLine, so the stored
        // picture keeps its white. The test ignores alpha, and writing 0 makes the pixel fully
        // transparent.
        for (int y = 0; y < shown.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
        }
        p->drawImage(0, 0, shown);
    });
}

// Refills the list with the channels of the trigger's board, ticks those whose condition is
// enabled and selects the first ticked one. That selection also makes the channel the trigger's
// source and loads its levels.
void TTrigSetupFrame::CopyChannelsToCombo(QListWidget* ListBox)
{
    Guarded("TrigSetupFrame.CopyChannelsToCombo", [&] {
        // Clearing, adding and ticking items emit signals; unmuted, they would write half-built
        // state back into the trigger.
        Filling = true;
        ListBox->clear();
        ListBox->setCurrentRow(-1);
        TChannelGroup* g = nullptr;
        if (Abilities() && Trigger.CardIndex < TCommonDaq::MaxCards && Driver()->Cards[Trigger.CardIndex])
            g = Driver()->Cards[Trigger.CardIndex]->Group;
        int selected = -1;
        if (g) {
            // Row i uses Conditions[i], so there must be at least one condition per channel before
            // the loop. CondCount is raised but not lowered here.
            if (int32_t(Trigger.Conditions.size()) < g->Count()) {
                Trigger.CondCount = std::max(Trigger.CondCount, g->Count());
                Trigger.SetCondCount();
            }
            for (int32_t i = 0; i < g->Count(); ++i) {
                TChannelData* ch = (*g)[i];
                // Passing the list as parent appends the item and gives the list ownership.
                auto* item = new QListWidgetItem(
                    QString::fromStdString(std::to_string(ch->ID.V[1]) + " - " + ch->Name), ListBox);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setSizeHint(QSize(0, kItemHeight));
                const bool on = Trigger.Conditions[size_t(i)]->Enabled != 0;
                item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                if (on && selected < 0) selected = i;
            }
            // At least one channel has to be enabled; if none is, the first gets its tick and its
            // condition together.
            if (selected < 0 && g->Count() > 0) {
                selected = 0;
                ListBox->item(0)->setCheckState(Qt::Checked);
                Trigger.Conditions[0]->Enabled = 1;
            }
        }
        ListBox->setCurrentRow(selected);
        Filling = false;
        // The row was set while signals were muted, so the click handler is called once by hand.
        // It reads TrigChannelListBox, which is the list both callers pass in.
        TrigChannelListBoxClick();
    });
    // Covers a block that broke off before its own reset; otherwise the list would stop reacting
    // to the user.
    Filling = false;
}

void TTrigSetupFrame::Level1Changed(TTrigger*)
{
    // setText does not emit textEdited, so showing a new level does not lead back into
    // EditChanged.
    Level1Edit->setText(QString::fromStdString(LevelText(Trigger.Level1)));
}

void TTrigSetupFrame::Level2Changed(TTrigger*)
{
    Level2Edit->setText(QString::fromStdString(LevelText(Trigger.Level2)));
}

void TTrigSetupFrame::SourceComboBoxChange()
{
    Guarded("TrigSetupFrame.SourceComboBoxChange", [&] {
        const TTriggerAbilities* a = Abilities();
        if (!a) return;
        // Reverses the mapping of Initiate: row 0 gives source 1 when External is listed and 2
        // when it is not.
        Trigger.Source = uint8_t(SourceComboBox->currentIndex() + (a->ExtLevelShown ? 1 : 2));
        ChangeTrigSource(Trigger.Source);
        Driver()->SetTrigMode();
        ShowBoardSelector(Trigger.Source);
    });
}

void TTrigSetupFrame::NormPanelClick()
{
    Guarded("TrigSetupFrame.NormPanelClick", [&] {
        NormPanel->SetLowered(true);
        FreerunPanel->SetLowered(false);
        // With no row selected, -1 + 1 would give source 0, which is free run, so a row is chosen
        // first. Otherwise the row still holds the source used before free run.
        if (SourceComboBox->currentIndex() < 0) SourceComboBox->setCurrentIndex(0);
        SourceComboBoxChange();
    });
}

void TTrigSetupFrame::FreerunPanelClick()
{
    Guarded("TrigSetupFrame.FreerunPanelClick", [&] {
        FreerunPanel->SetLowered(true);
        NormPanel->SetLowered(false);
        // Stored before ChangeTrigSource, whose helpers read it. SourceComboBox is left as it is,
        // so NormPanelClick can return to the same source.
        Trigger.Source = 0;
        ChangeTrigSource(0);
        if (Abilities()) Driver()->SetTrigMode();
    });
}

void TTrigSetupFrame::TrigModeComboChange()
{
    const int i = TrigModeCombo->currentIndex();
    // Rows at or past ModeCount have no valid entry in ModeMap.
    if (i < 0 || i >= ModeCount || !Abilities()) return;
    Trigger.Mode = ModeMap[size_t(i)];
    ChangeTrigMode();
    Driver()->SetTrigMode();
}

// Takes over a typed value: Which is 1 or 2 for the levels, anything else for the pulse width.
// Text that is not a number turns red, and trigger and driver keep the last good value.
void TTrigSetupFrame::EditChanged(QLineEdit* Edit, int Which)
{
    double v = 0;
    QPalette pal = Edit->palette();
    // The trigger stores floats: 1e39 reads well as a double but exceeds FLT_MAX, so it is
    // rejected before the conversion.
    if (!ReadTypedNumber(Edit->text().toStdString(), v) || std::fabs(v) > double(FLT_MAX)) {
        pal.setColor(QPalette::Text, Qt::red);
        Edit->setPalette(pal);
        return;
    }
    pal.setColor(QPalette::Text, Qt::black);
    Edit->setPalette(pal);
    const float f = float(v);
    if (Which == 1) {
        // With the handler in place, setting the level could rewrite the field while the user
        // types, turning "1.50" into "1.5" and moving the cursor. It is put back right after.
        Trigger.OnLevel1Change = nullptr;
        Trigger.SetLevel1(f);
        // The level goes to the conditions of all channels, so selecting another channel
        // afterwards does not bring back an older value.
        for (auto& c : Trigger.Conditions) c->Level1 = f;
        Trigger.OnLevel1Change = [this](TTrigger* t) { Level1Changed(t); };
    } else if (Which == 2) {
        Trigger.OnLevel2Change = nullptr;
        Trigger.SetLevel2(f);
        for (auto& c : Trigger.Conditions) c->Level2 = f;
        Trigger.OnLevel2Change = [this](TTrigger* t) { Level2Changed(t); };
    } else {
        Trigger.SetPulseWidth(f);
    }
    if (Abilities()) Driver()->SetTrigLevels();
}

void TTrigSetupFrame::Level1EditChange() { EditChanged(Level1Edit, 1); }
void TTrigSetupFrame::Level2EditChange() { EditChanged(Level2Edit, 2); }
void TTrigSetupFrame::PulseWidthEditChange() { EditChanged(PulseWidthEdit, 3); }

void TTrigSetupFrame::PulseWidthComboBoxChange()
{
    Guarded("TrigSetupFrame.PulseWidthComboBoxChange", [&] {
        // No selection (-1) counts as the first entry, as -1 would become 255 in a uint8_t.
        Trigger.TimeCondition = uint8_t(std::max(PulseWidthComboBox->currentIndex(), 0));
        ChangeTriggerPicture();
        // The time condition reaches the driver by the same call as the direction.
        if (Abilities()) Driver()->SetTrigDirection();
    });
}

void TTrigSetupFrame::DirectionComboBoxChange()
{
    Guarded("TrigSetupFrame.DirectionComboBoxChange", [&] {
        Trigger.Direction = uint8_t(std::max(DirectionComboBox->currentIndex(), 0));
        ChangeTriggerPicture();
        if (Abilities()) Driver()->SetTrigDirection();
    });
}

void TTrigSetupFrame::TrigBoardComboBoxChange()
{
    Guarded("TrigSetupFrame.TrigBoardComboBoxChange", [&] {
        const int i = TrigBoardComboBox->currentIndex();
        if (!Abilities() || i < 0 || size_t(i) >= Driver()->ActiveScopeCards().size()) return;
        // Rows count active boards, not cards: if cards 0 and 2 are active, row 1 gives CardIndex
        // 2.
        Trigger.CardIndex = uint8_t(Driver()->ActiveScopeCards()[size_t(i)]->Index);
        // Refilling the list picks the source channel on the new board, so it has to precede the
        // driver call and the unit labels.
        CopyChannelsToCombo(TrigChannelListBox);
        Driver()->SetTrigChannel();
        SetUnits();
    });
}

// Stores a changed tick in the condition of the same row and refuses to remove the last one.
void TTrigSetupFrame::TrigChannelListBoxClickCheck(int Row)
{
    if (Row < 0 || size_t(Row) >= Trigger.Conditions.size()) return;
    QListWidgetItem* item = TrigChannelListBox->item(Row);
    Trigger.Conditions[size_t(Row)]->Enabled = item->checkState() == Qt::Checked;
    bool any = false;
    for (int i = 0; i < TrigChannelListBox->count(); ++i)
        any = any || TrigChannelListBox->item(i)->checkState() == Qt::Checked;
    if (!any) {
        // Ticking the item again emits itemChanged; the flag keeps that from re-entering this
        // method.
        Filling = true;
        item->setCheckState(Qt::Checked);
        Filling = false;
        Trigger.Conditions[size_t(Row)]->Enabled = 1;
    }
    if (Abilities()) Driver()->SetTrigMode();
}

// Makes the selected row's channel the trigger source and shows its unit and levels. Rows, group
// channels and conditions share one index, and each is checked before use. The driver is not told
// here.
void TTrigSetupFrame::TrigChannelListBoxClick()
{
    const int i = TrigChannelListBox->currentRow();
    if (i < 0 || !Abilities() || Trigger.CardIndex >= TCommonDaq::MaxCards || !Driver()->Cards[Trigger.CardIndex])
        return;
    TChannelGroup* g = Driver()->Cards[Trigger.CardIndex]->Group;
    if (!g || i >= g->Count() || size_t(i) >= Trigger.Conditions.size()) return;
    Trigger.SourceChannel = (*g)[i];
    SetUnits();
    Trigger.SetLevel1(Trigger.Conditions[size_t(i)]->Level1);
    // Called directly so that the field is refreshed whether or not SetLevel1 reports a change.
    Level1Changed(&Trigger);
    Trigger.SetLevel2(Trigger.Conditions[size_t(i)]->Level2);
    Level2Changed(&Trigger);
}

} // namespace kv
