#include "MathObjects/forms/MathSetupUnit.h"

#include <span>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "DaqObjects/ScopeDaq.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathFrameCommon.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Named.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

QFrame* Row(QWidget* parent, const QString& label, QWidget*& field, QWidget* fieldWidget)
{
    auto* f = new QFrame(parent);
    auto* box = new QVBoxLayout(f);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new QLabel(label, f));
    fieldWidget->setParent(f);
    box->addWidget(fieldWidget);
    box->addStretch();
    field = fieldWidget;
    return f;
}

// The index of a channel in its data set, or its place in the group.
int32_t ChannelNumber(TChannelData* ch, int32_t inGroup)
{
    if (ch->DataSet) {
        const int32_t i = ch->DataSet->Channels.IndexOf(ch);
        if (i >= 0) return i;
    }
    return inGroup;
}

} // namespace

TMathSetupFrame::TMathSetupFrame(QWidget* parent) : QFrame(parent)
{
    Named(this, "MathSetupFrame");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xB9, 0xBD, 0xCB));   // 13352377 = $CBBDB9
    setPalette(pal);
    resize(ScaledPixels(584), ScaledPixels(300));
    auto* columns = new QHBoxLayout(this);

    General = new TMathGeneralBox(this, false);
    columns->addWidget(General);

    auto* source = new QGroupBox("Trigger source", this);
    auto* sbox = new QVBoxLayout(source);
    QWidget* w = nullptr;
    TrigBoardPanel = Row(source, "Board", w, new QComboBox);
    BoardComboBox = Named(static_cast<QComboBox*>(w), "BoardComboBox");
    TrigChanPanel = Row(source, "Channel", w, new QComboBox);
    ChannelComboBox = Named(static_cast<QComboBox*>(w), "ChannelComboBox");
    sbox->addWidget(TrigBoardPanel);
    sbox->addWidget(TrigChanPanel);
    sbox->addStretch();
    columns->addWidget(source);

    auto* value = new QGroupBox("Math value", this);
    auto* vbox = new QVBoxLayout(value);
    MathCalcCombo = Named(new QComboBox(value), "MathCalcCombo");
    for (const char* k : {"Min", "Max", "Peak-Peak", "Mean", "RMS", "Crossing time", "Frequency", "Period"})
        MathCalcCombo->addItem(k);
    vbox->addWidget(MathCalcCombo);
    LevelsPanel = new QFrame(value);
    auto* lg = new QGridLayout(LevelsPanel);
    lg->setContentsMargins(0, 0, 0, 0);
    lg->addWidget(new QLabel("Calculation level", LevelsPanel), 0, 0, 1, 3);
    lg->addWidget(new QLabel("Trigger", LevelsPanel), 1, 0);
    Level1Edit = Named(new QLineEdit("0", LevelsPanel), "Level1Edit");
    lg->addWidget(Level1Edit, 1, 1);
    SCU1Label = Named(new QLabel(LevelsPanel), "SCU1Label");
    lg->addWidget(SCU1Label, 1, 2);
    DirectionComboBox = Named(new QComboBox(LevelsPanel), "DirectionComboBox");
    DirectionComboBox->addItems({"First positive", "First negative"});
    lg->addWidget(DirectionComboBox, 2, 0, 1, 3);
    vbox->addWidget(LevelsPanel);
    PulseWidthPanel = new QFrame(value);
    auto* pg = new QGridLayout(PulseWidthPanel);
    pg->setContentsMargins(0, 0, 0, 0);
    pg->addWidget(new QLabel("Time duration", PulseWidthPanel), 0, 0, 1, 3);
    pg->addWidget(new QLabel("Start time", PulseWidthPanel), 1, 0);
    StartTimeEdit = Named(new QLineEdit("Max pre", PulseWidthPanel), "StartTimeEdit");
    pg->addWidget(StartTimeEdit, 1, 1);
    pg->addWidget(new QLabel("End time", PulseWidthPanel), 2, 0);
    EndTimeEdit = Named(new QLineEdit("Max post", PulseWidthPanel), "EndTimeEdit");
    pg->addWidget(EndTimeEdit, 2, 1);
    pg->addWidget(new QLabel("ms", PulseWidthPanel), 1, 2, 2, 1);
    for (QLineEdit* e : {Level1Edit, StartTimeEdit, EndTimeEdit}) e->setMinimumWidth(ScaledPixels(80));
    vbox->addWidget(PulseWidthPanel);
    vbox->addStretch();
    columns->addWidget(value);

    connect(BoardComboBox, &QComboBox::activated, this, [this] { BoardComboBoxChange(); });
    connect(ChannelComboBox, &QComboBox::activated, this, [this] { ChannelComboBoxChange(); });
    connect(MathCalcCombo, &QComboBox::activated, this, [this] { MathCalcComboChange(); });
    connect(DirectionComboBox, &QComboBox::activated, this, [this] { DirectionComboBoxChange(); });
    connect(Level1Edit, &QLineEdit::textEdited, this, [this] {
        if (MathItem) ReadNumberEdit(Level1Edit, MathItem->Level);
    });
    connect(StartTimeEdit, &QLineEdit::textEdited, this, [this] {
        if (MathItem) ReadNumberEdit(StartTimeEdit, MathItem->StartTime);
    });
    connect(EndTimeEdit, &QLineEdit::textEdited, this, [this] {
        if (MathItem) ReadNumberEdit(EndTimeEdit, MathItem->EndTime);
    });
}

void TMathSetupFrame::ShowTimeWindow()
{
    Level1Edit->setText(NumberText(MathItem->Level, 4));
    StartTimeEdit->setText(MathItem->StartTime == -9999.0f ? QString("Max pre") : NumberText(MathItem->StartTime, 4));
    EndTimeEdit->setText(MathItem->EndTime == 9999.0f ? QString("Max post") : NumberText(MathItem->EndTime, 4));
}

void TMathSetupFrame::ShowLevelRow()
{
    LevelsPanel->setFixedHeight(MathCalcCombo->currentIndex() == mkCrossTime ? ScaledPixels(79) : 1);
}

void TMathSetupFrame::ShowUnitLabel()
{
    SCU1Label->setText(MathItem && MathItem->Channel ? QString::fromStdString(MathItem->Channel->Unit) : QString());
}

void TMathSetupFrame::Initiate()
{
    Guarded("MathSetupFrame.Initiate", [&] {
        if (!MathItem) return;
        Updating = true;
        General->Item = MathItem;
        const bool oneCard = Daq && Daq->CardCount == 1;
        TrigBoardPanel->setFixedHeight(oneCard ? 1 : ScaledPixels(53));

        // A combo box selects its first item by itself: the choice is made
        // once the list is full.
        BoardComboBox->clear();
        int selected = -1;
        const std::span<TScopeCard* const> active = Daq ? Daq->ActiveScopeCards() : std::span<TScopeCard* const>();
        const int32_t cards = int32_t(active.size());
        for (int32_t i = 0; i < cards; ++i) {
            TScopeCard* card = active[size_t(i)];
            BoardComboBox->addItem(QString::fromStdString(std::to_string(card->Index + 1) + " - " + card->CardName));
            if (card->Index == MathItem->Board && selected < 0) selected = i;
        }
        if (selected < 0) {
            MathItem->Board = cards > 0 ? active[0]->Index : 0;
            selected = 0;
        }
        BoardComboBox->setCurrentIndex(cards > 0 ? selected : -1);

        MathCalcCombo->setCurrentIndex(MathItem->Kind >= 0 && MathItem->Kind < MathCalcCombo->count() ? MathItem->Kind : -1);
        General->SetColorPanel(MathItem->Color);
        ShowTimeWindow();
        DirectionComboBox->setCurrentIndex(MathItem->Direction < 2 ? MathItem->Direction : -1);
        CopyChannelsToCombo();
        ShowUnitLabel();
        ShowLevelRow();
        General->ShowNameAndUnit();
        Updating = false;
        General->ScaleMinEdit->setText(NumberText(MathItem->ScaleMin, 5));
        General->ScaleMaxEdit->setText(NumberText(MathItem->ScaleMax, 5));
    });
    Updating = false;
}

void TMathSetupFrame::CopyChannelsToCombo()
{
    ChannelComboBox->clear();
    if (!MathItem || !Daq || MathItem->Board < 0 || MathItem->Board >= TCommonDaq::MaxCards ||
        !Daq->Cards[size_t(MathItem->Board)])
        return;
    TChannelGroup* g = Daq->Cards[size_t(MathItem->Board)]->Group;
    if (!g) return;
    int selected = -1;
    for (int32_t i = 0; i < g->Count(); ++i) {
        TChannelData* ch = (*g)[i];
        ChannelComboBox->addItem(QString::fromStdString(std::to_string(ChannelNumber(ch, i)) + " - " + ch->Name));
        if (ch == MathItem->Channel && selected < 0) selected = i;
    }
    if (selected < 0 && g->Count() > 0) {
        MathItem->SetChannel((*g)[0]);
        selected = 0;
    }
    ChannelComboBox->setCurrentIndex(selected);
}

void TMathSetupFrame::BoardComboBoxChange()
{
    Guarded("MathSetupFrame.TrigBoardComboBoxChange", [&] {
        const int i = BoardComboBox->currentIndex();
        if (!MathItem || !Daq || i < 0 || i >= int(Daq->ActiveScopeCards().size())) return;
        MathItem->Board = Daq->ActiveScopeCards()[size_t(i)]->Index;
        CopyChannelsToCombo();
        ShowUnitLabel();
        General->ShowNameAndUnit();
    });
}

void TMathSetupFrame::ChannelComboBoxChange()
{
    Guarded("MathSetupFrame.TrigChannelComboBox", [&] {
        const int i = ChannelComboBox->currentIndex();
        if (!MathItem || !Daq || i < 0 || MathItem->Board < 0 || MathItem->Board >= TCommonDaq::MaxCards ||
            !Daq->Cards[size_t(MathItem->Board)])
            return;
        TChannelGroup* g = Daq->Cards[size_t(MathItem->Board)]->Group;
        if (!g || i >= g->Count()) return;
        MathItem->SetChannel((*g)[i]);
        ShowUnitLabel();
        General->ShowNameAndUnit();
    });
}

void TMathSetupFrame::MathCalcComboChange()
{
    if (!MathItem) return;
    MathItem->Kind = MathCalcCombo->currentIndex();
    ShowLevelRow();
    General->ShowNameAndUnit();
}

void TMathSetupFrame::DirectionComboBoxChange()
{
    if (MathItem) MathItem->Direction = uint8_t(std::max(DirectionComboBox->currentIndex(), 0));
}

} // namespace kv
