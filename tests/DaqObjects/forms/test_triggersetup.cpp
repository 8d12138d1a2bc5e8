// The trigger panel over the simulated card: what it offers for a driver's
// capabilities, and how its controls write the trigger and tell the driver.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTest>

#include "DaqObjects/DaqRig.h"
#include "DaqObjects/TriggerSetupRules.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "FormsApp.h"
#include "Objects/TriggerUnit.h"

using namespace kv;

namespace {

class CountingDaq : public TScopeTestDaq {
public:
    void SetTrigLevels() override { ++levels; }
    void SetTrigMode() override { ++modes; }
    void SetTrigDirection() override { ++directions; }
    void SetTrigChannel() override { ++channels; }
    int levels = 0, modes = 0, directions = 0, channels = 0;
};

struct Panel {
    Panel()
    {
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        data.Channels.ReserveBuffers(pool);
        for (TChannelData* c : data.Channels) c->Unit = "bar";
        card0 = static_cast<TScopeCard*>(daq.Cards[0].get());
        daq.ActiveCards = {card0};
        frame.DriverSource = [this]() -> TCommonDaq* { return &daq; };
        frame.Data = &data;
    }
    std::vector<std::string> Items(QComboBox* c)
    {
        std::vector<std::string> v;
        for (int i = 0; i < c->count(); ++i) v.push_back(c->itemText(i).toStdString());
        return v;
    }
    int Checked()
    {
        int n = 0;
        for (int i = 0; i < frame.TrigChannelListBox->count(); ++i)
            n += frame.TrigChannelListBox->item(i)->checkState() == Qt::Checked;
        return n;
    }
    QApplication* app = kvtest::FormsApp();   // before any widget member
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    CountingDaq daq;
    TScopeCard* card0 = nullptr;
    TTrigger trigger;
    TTrigSetupFrame frame{trigger};
};

TEST(TriggerRules, ModesLayoutsAndPictures)
{
    CountingDaq d;
    d.ChannelTrigModes = {1, 0, 0, 0, 0, 0};   // edge only, on channels
    d.ExternalTrigModes = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(OfferedTriggerModes(d, 2), std::vector<uint8_t>{1});
    EXPECT_TRUE(OfferedTriggerModes(d, 1).empty());
    d.ChannelTrigModes = {1, 1, 1, 1, 1, 1};
    d.ExternalTrigModes = {1, 0, 0, 0, 1, 0};
    EXPECT_EQ(OfferedTriggerModes(d, 1), (std::vector<uint8_t>{1, 5}));

    struct Case {
        uint8_t mode, source;
        std::vector<std::string> dir, time;
        const char* l1;
        TTrigModeLayout::Extent extent;
    };
    d.AnyDirection = 0;
    d.SecondLevel = 0;
    const std::vector<Case> cases = {
        {1, 2, {"Positive", "Negative"}, {}, "Arm level", TTrigModeLayout::BelowLevel1},
        {0, 1, {"Positive", "Negative"}, {}, "Arm level", TTrigModeLayout::Fixed47},
        {2, 2, {"Enter range", "Leaves range"}, {}, "Upper level", TTrigModeLayout::BelowLevel2},
        {3, 2, {"Positive slope", "Negative slope"}, {"is longer than", "is shorter than"}, "Arm level",
         TTrigModeLayout::BelowLevel2},
        {4, 2, {"Positive first edge", "Negative first edge"}, {"is slower than", "is faster than"}, "Arm level",
         TTrigModeLayout::BelowLevel1},
        {5, 1, {"High pulse", "Low pulse"}, {"is longer than", "is shorter than"}, "Arm level",
         TTrigModeLayout::Fixed47},
        {5, 2, {"Positive pulse", "Negative pulse"}, {"is longer than", "is shorter than"}, "Arm level",
         TTrigModeLayout::BelowLevel1},
        {6, 2, {"In the range", "Out of range"}, {"longer than", "shorter than"}, "Upper level",
         TTrigModeLayout::BelowLevel2},
    };
    for (const Case& c : cases) {
        const TTrigModeLayout l = TriggerModeLayout(d, c.mode, c.source);
        EXPECT_EQ(l.DirectionItems, c.dir) << int(c.mode);
        EXPECT_EQ(l.TimeItems, c.time) << int(c.mode);
        EXPECT_EQ(l.Level1Label, c.l1) << int(c.mode);
        EXPECT_EQ(l.Levels, c.extent) << int(c.mode) << "/" << int(c.source);
        EXPECT_EQ(l.TimePanel, c.mode >= 3) << int(c.mode);
    }
    d.AnyDirection = 1;
    EXPECT_EQ(TriggerModeLayout(d, 1, 2).DirectionItems.back(), "Any");

    // source, mode, direction, time condition -> picture
    const int pictures[][5] = {{1, 1, 2, 0, 2},   {1, 5, 0, 1, 4},   {1, 5, 1, 0, 5},  {2, 0, 1, 0, 8},
                               {2, 2, 1, 0, 11},  {2, 3, 1, 1, 19},  {2, 5, 0, 1, 22}, {2, 6, 1, 0, 14},
                               {2, 4, 0, 0, -1},  {1, 2, 0, 0, -1},  {0, 1, 0, 0, -1}};
    for (const auto& p : pictures)
        EXPECT_EQ(TriggerPictureIndex(uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])), p[4])
            << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
}

TEST(TriggerPanel, NoExternalInputTurnsAnExternalSourceIntoAChannel)
{
    Panel p;
    p.daq.ExtLevelShown = 0;
    p.trigger.Source = 1;
    p.frame.Initiate();
    EXPECT_EQ(p.trigger.Source, 2);
    EXPECT_EQ(p.Items(p.frame.SourceComboBox), std::vector<std::string>{"Channel"});
    EXPECT_TRUE(p.frame.NormPanel->Lowered());
    EXPECT_FALSE(p.frame.FreerunPanel->Lowered());
    EXPECT_EQ(p.frame.SCU1Label->text(), "bar");
}

TEST(TriggerPanel, EdgeOnlyDriverForcesTheMode)
{
    Panel p;
    p.daq.ChannelTrigModes = {1, 0, 0, 0, 0, 0};
    p.daq.ExternalTrigModes = {0, 0, 0, 0, 0, 0};
    p.daq.ExtLevelShown = 0;
    p.trigger.Source = 2;
    p.trigger.Mode = 3;
    p.frame.Initiate();
    EXPECT_EQ(p.Items(p.frame.TrigModeCombo), std::vector<std::string>{"Edge"});
    EXPECT_EQ(p.trigger.Mode, 1);
}

TEST(TriggerPanel, BoardSelectorShowsOnlyWhenThereIsAChoice)
{
    Panel p;
    p.trigger.Source = 2;
    p.frame.Initiate();
    EXPECT_EQ(p.frame.TrigBoardPanel->height(), 1);
    TScopeCard second(&p.daq);
    second.Index = 1;
    second.CardName = "Second";
    p.daq.ActiveCards = {p.card0, &second};
    p.frame.Initiate();
    EXPECT_GT(p.frame.TrigBoardPanel->height(), 1);
    EXPECT_EQ(p.frame.TrigBoardComboBox->itemText(1), "2 - Second");
    p.daq.SharedExtTrigger = 1;
    p.frame.ShowBoardSelector(1);
    EXPECT_EQ(p.frame.TrigBoardPanel->height(), 1);
    p.frame.ShowBoardSelector(2);
    EXPECT_GT(p.frame.TrigBoardPanel->height(), 1);
    EXPECT_EQ(p.frame.SourcePanel->height(),
              p.frame.TrigModePanel->height() + p.frame.TrigSourcePanel->height() +
                  p.frame.TrigBoardPanel->height() + p.frame.TrigChanPanel->height());
}

TEST(TriggerPanel, ChannelChecksKeepOneAndLevelsFollowTheText)
{
    Panel p;
    p.trigger.Source = 2;
    p.trigger.Mode = 1;
    p.frame.Initiate();
    QListWidget* list = p.frame.TrigChannelListBox;
    ASSERT_EQ(list->count(), p.card0->Group->Count());
    EXPECT_EQ(list->item(0)->text().toStdString(),
              std::to_string((*p.card0->Group)[0]->ID.V[1]) + " - " + (*p.card0->Group)[0]->Name);
    EXPECT_EQ(p.Checked(), 1);   // nothing was enabled: the first is
    list->item(0)->setCheckState(Qt::Unchecked);   // the last checked one
    EXPECT_EQ(p.Checked(), 1);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(p.trigger.Conditions[0]->Enabled, 1);
    list->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(p.trigger.Conditions[3]->Enabled, 1);
    EXPECT_GE(p.daq.modes, 2);

    QLineEdit* e = p.frame.Level1Edit;
    e->clear();
    QTest::keyClicks(e, "2x");
    EXPECT_EQ(e->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_FLOAT_EQ(p.trigger.Level1, 2.0f);   // "2" was taken before the x
    const int told = p.daq.levels;
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, "5");
    EXPECT_EQ(e->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_FLOAT_EQ(p.trigger.Level1, 25.0f);
    EXPECT_FLOAT_EQ(p.trigger.Conditions[5]->Level1, 25.0f);
    EXPECT_EQ(e->text(), "25");   // the trigger's own change does not echo back
    EXPECT_GT(p.daq.levels, told);

    // Selecting channel 3 loads its condition's levels into the edits.
    p.trigger.Conditions[3]->Level2 = 1.23456f;
    list->setCurrentRow(3);
    EXPECT_EQ(p.trigger.SourceChannel, (*p.card0->Group)[3]);
    EXPECT_EQ(p.frame.Level2Edit->text(), "1.235");
}

TEST(TriggerPanel, PeriodModeKeepsThePreviousPicture)
{
    Panel p;
    p.trigger.Source = 2;
    p.trigger.Mode = 2;
    p.frame.Initiate();
    EXPECT_EQ(p.frame.LastPicture, 10);
    const int i = [&] {
        for (int k = 0; k < p.frame.ModeCount; ++k)
            if (p.frame.ModeMap[size_t(k)] == 4) return k;
        return -1;
    }();
    ASSERT_GE(i, 0);
    p.frame.TrigModeCombo->setCurrentIndex(i);
    p.frame.TrigModeComboChange();
    EXPECT_EQ(p.trigger.Mode, 4);
    EXPECT_EQ(p.frame.LastPicture, 10);
    EXPECT_EQ(p.Items(p.frame.PulseWidthComboBox), (std::vector<std::string>{"is slower than", "is faster than"}));

    // Free run hides the options; Norm brings the chosen source back.
    p.frame.FreerunPanelClick();
    EXPECT_EQ(p.trigger.Source, 0);
    EXPECT_TRUE(p.frame.TrigOptionsPanel->isHidden());
    p.frame.NormPanelClick();
    EXPECT_EQ(p.trigger.Source, 2);
    EXPECT_FALSE(p.frame.TrigOptionsPanel->isHidden());
    if (const char* dir = std::getenv("KV_PNG_DIR")) {
        p.frame.SourceComboBox->setCurrentIndex(p.frame.SourceComboBox->count() - 1);
        p.frame.SourceComboBoxChange();
        p.frame.resize(p.frame.sizeHint());
        p.frame.grab().save(QString(dir) + "/trigger_panel.png");
        QImage sheet(8 * 70, 3 * 50, QImage::Format_ARGB32);
        sheet.fill(Qt::lightGray);
        for (int k = 0; k < 24; ++k) {
            QImage one(66, 46, QImage::Format_ARGB32);
            one.fill(Qt::white);
            DrawTriggerImage(one, k);
            QPainter(&sheet).drawImage((k % 8) * 70 + 2, (k / 8) * 50 + 2, one);
        }
        sheet.save(QString(dir) + "/trigger_pictures.png");
    }
}

} // namespace
