// The math setup frames over the simulated card: the measurement frame's
// board and channel choice and number fields, the formula frame's palette
// and channel list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "DaqObjects/ScopeTestDaq.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/Math2PSetupUnit.h"
#include "MathObjects/forms/MathFrameCommon.h"
#include "MathObjects/forms/MathHelperFrameUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"
#include "support/ReportCollector.h"
#include "support/TestSupport.h"

using namespace kv;

namespace {

QApplication* App() { return kvtest::WidgetApp(); }

struct Rig {
    Rig()
    {
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        data.Channels.ReserveBuffers(pool);
        for (TChannelData* c : data.Channels) c->Unit = "mV";
        daq.ActiveCards = {static_cast<TScopeCard*>(daq.Cards[0].get())};
    }
    QApplication* app = App();
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeTestDaq daq;
};

bool Red(QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }

TEST(MathSetupFrame, OneCardNewChannelAndNumberFields)
{
    Rig rig;
    TScopeMathCalc item;
    item.Kind = mkCrossTime;
    item.Level = 1.5f;
    TMathSetupFrame f;
    f.DriverSource = [&rig]() -> TCommonDaq* { return &rig.daq; };
    f.MathItem = &item;
    f.Initiate();

    ASSERT_EQ(rig.daq.CardCount, 1);
    EXPECT_EQ(f.TrigBoardPanel->height(), 1);
    TChannelGroup* g = rig.daq.Cards[0]->Group;
    ASSERT_EQ(f.ChannelComboBox->count(), g->Count());
    EXPECT_EQ(f.ChannelComboBox->itemText(2).toStdString(), "2 - " + (*g)[2]->Name);
    // A new channel measures the first channel of the first active card.
    EXPECT_EQ(item.Channel, (*g)[0]);
    EXPECT_EQ(f.ChannelComboBox->currentIndex(), 0);
    EXPECT_EQ(f.SCU1Label->text(), "mV");
    EXPECT_GT(f.LevelsPanel->height(), 1);   // crossing time shows the level row
    EXPECT_EQ(f.Level1Edit->text(), "1.5");
    EXPECT_EQ(f.StartTimeEdit->text(), "Max pre");
    EXPECT_EQ(f.EndTimeEdit->text(), "Max post");
    EXPECT_EQ(f.General->NameEdit->text().toStdString(), item.GetName());

    // Choosing another channel and kind.
    f.ChannelComboBox->setCurrentIndex(3);
    f.ChannelComboBoxChange();
    EXPECT_EQ(item.Channel, (*g)[3]);
    f.MathCalcCombo->setCurrentIndex(mkMax);
    f.MathCalcComboChange();
    EXPECT_EQ(item.Kind, mkMax);
    EXPECT_EQ(f.LevelsPanel->height(), 1);
    EXPECT_EQ(f.General->NameEdit->text().toStdString(), item.GetName());

    // Number fields: a text that is not a number is red and changes nothing.
    f.StartTimeEdit->selectAll();
    QTest::keyClicks(f.StartTimeEdit, "-20");
    EXPECT_FLOAT_EQ(item.StartTime, -20.0f);
    f.StartTimeEdit->selectAll();
    QTest::keyClicks(f.StartTimeEdit, "Max pre");
    EXPECT_TRUE(Red(f.StartTimeEdit));
    EXPECT_FLOAT_EQ(item.StartTime, -20.0f);
    f.StartTimeEdit->selectAll();
    QTest::keyClicks(f.StartTimeEdit, "-9999");
    EXPECT_FALSE(Red(f.StartTimeEdit));
    EXPECT_FLOAT_EQ(item.StartTime, -9999.0f);
    f.Initiate();
    EXPECT_EQ(f.StartTimeEdit->text(), "Max pre");

    // Name: a typed name is kept; "AutoName" gives back the automatic one.
    f.General->NameEdit->setText("Peak A");
    EXPECT_EQ(item.GetName(), "Peak A");
    f.General->NameEdit->setText("AutoName");
    EXPECT_NE(item.GetName(), "AutoName");

    // The colour panel opens the chooser with the channel's colour.
    f.General->PickColor = [](QWidget*, int32_t& c) {
        c = 0x00123456;
        return true;
    };
    QTest::mouseClick(f.General->ColorPanel, Qt::LeftButton);
    EXPECT_EQ(item.Color, 0x00123456);
}

TEST(MathSetupFrame, SeveralCardsShowTheBoardRow)
{
    Rig rig;
    TScopeCard second(&rig.daq);
    second.Index = 1;
    second.CardName = "B";
    rig.daq.CardCount = 2;
    rig.daq.ActiveCards.push_back(&second);
    TScopeMathCalc item;
    item.Board = 7;   // no such card: the first active card is taken
    TMathSetupFrame f;
    f.DriverSource = [&rig]() -> TCommonDaq* { return &rig.daq; };
    f.MathItem = &item;
    f.Initiate();
    EXPECT_GT(f.TrigBoardPanel->height(), 1);
    EXPECT_EQ(item.Board, 0);
    ASSERT_EQ(f.BoardComboBox->count(), 2);
    EXPECT_EQ(f.BoardComboBox->itemText(1), "2 - B");
    EXPECT_EQ(f.BoardComboBox->currentIndex(), 0);
    rig.daq.CardCount = 1;
}

struct Formulas {
    Formulas()
    {
        auto m = std::make_unique<TScopeMathCalc>();
        m->Name = "U1 Max";
        measure = m.get();
        list.push_back(std::move(m));
        auto f = std::make_unique<TScopeFormulaCalc>();
        formula = f.get();
        formula->AllItems = &list;
        list.push_back(std::move(f));
        auto other = std::make_unique<TScopeFormulaCalc>();
        other->Name = "Other";
        other->AllItems = &list;
        list.push_back(std::move(other));
    }
    QApplication* app = App();
    TMathList list;
    TScopeMathCalc* measure;
    TScopeFormulaCalc* formula;
};

TEST(TwoParamMathFrame, ChannelListAndPalette)
{
    Formulas fx;
    TTwoParamMathFrame f;
    f.MathItem = fx.formula;
    f.Initiate();
    EXPECT_EQ(f.EditedIndex, 1);
    ASSERT_EQ(f.ChannelListBox->count(), 2);
    EXPECT_EQ(f.ChannelListBox->item(0)->text(), "U1 Max");
    EXPECT_EQ(f.ChannelListBox->item(1)->text(), "Other");

    // A click inserts the quoted name at the caret; the formula compiles.
    f.FormulaEdit->setText("2*");
    f.FormulaEdit->setCursorPosition(2);
    f.ChannelListBoxClick(0);
    EXPECT_EQ(f.FormulaEdit->text(), "2*'U1 Max'");
    EXPECT_EQ(f.FormulaEdit->cursorPosition(), 10);
    EXPECT_EQ(fx.formula->Formula, "2*'U1 Max'");
    EXPECT_TRUE(fx.formula->Compiled);
    EXPECT_FALSE(Red(f.FormulaEdit));
    // Entries after the edited one map one place further in the list.
    f.FormulaEdit->setText("");
    f.ChannelListBoxClick(1);
    EXPECT_EQ(f.FormulaEdit->text(), "'Other'");

    // The palette: a function lands with its brackets, the caret inside.
    f.FormulaEdit->setText("");
    auto button = [&](const char* caption) {
        return f.MathHelperFrame->findChild<QPushButton*>(QString("MathButton_") + caption);
    };
    QTest::mouseClick(button("SQRT"), Qt::LeftButton);
    EXPECT_EQ(f.FormulaEdit->text(), "SQRT()");
    EXPECT_EQ(f.FormulaEdit->cursorPosition(), 5);
    QTest::keyClicks(f.FormulaEdit, "4");
    EXPECT_TRUE(fx.formula->Compiled);
    // ACOS is no word of the formula language; E alone is no number.
    for (const char* c : {"ACOS", "E"}) {
        f.FormulaEdit->setText("");
        QTest::mouseClick(button(c), Qt::LeftButton);
        EXPECT_TRUE(Red(f.FormulaEdit)) << c;
        EXPECT_FALSE(fx.formula->Compiled) << c;
    }
    EXPECT_EQ(f.FormulaEdit->text(), "E");

    // A number beyond single precision: the error reaches the application's
    // handler as it is, and the formula stays not compiled.
    std::vector<std::string> reports;
    {
        kvtest::ReportCollector collector;
        f.FormulaEdit->setText("1.0E+39");
        reports = collector.Messages();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Floating point overflow");
    EXPECT_FALSE(fx.formula->Compiled);
    EXPECT_TRUE(Red(f.FormulaEdit));
    if (const char* dir = std::getenv("KV_PNG_DIR")) {
        f.FormulaEdit->setText("2*'U1 Max'");
        f.grab().save(QString(dir) + "/formula_frame.png");
        Rig rig;
        TMathSetupFrame m;
        m.DriverSource = [&rig]() -> TCommonDaq* { return &rig.daq; };
        m.MathItem = fx.measure;
        fx.measure->Kind = mkCrossTime;
        m.Initiate();
        m.grab().save(QString(dir) + "/measure_frame.png");
    }
}

// The number fields of both frames read with the locale's decimal separator
// only: the other one turns the field red and keeps what the text in front
// of it gave (each typed character counts).
TEST(MathFrames, NumberFieldsTakeOnlyTheLocalesDecimalSeparator)
{
    Rig rig;
    Formulas fx;
    fx.measure->Kind = mkCrossTime;
    TMathSetupFrame m;
    m.DriverSource = [&rig]() -> TCommonDaq* { return &rig.daq; };
    m.MathItem = fx.measure;
    m.Initiate();
    TTwoParamMathFrame f;
    f.MathItem = fx.formula;
    f.Initiate();
    struct Field {
        const char* name;
        QLineEdit* edit;
        float* value;
    };
    const Field fields[] = {
        {"Level1Edit", m.Level1Edit, &fx.measure->Level},
        {"StartTimeEdit", m.StartTimeEdit, &fx.measure->StartTime},
        {"EndTimeEdit", m.EndTimeEdit, &fx.measure->EndTime},
        {"ScaleMinEdit", m.General->ScaleMinEdit, &fx.measure->ScaleMin},
        {"ScaleMaxEdit", m.General->ScaleMaxEdit, &fx.measure->ScaleMax},
        {"formula ScaleMinEdit", f.General->ScaleMinEdit, &fx.formula->ScaleMin},
        {"formula ScaleMaxEdit", f.General->ScaleMaxEdit, &fx.formula->ScaleMax},
    };
    for (const char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        const char other = sep == '.' ? ',' : '.';
        for (const Field& x : fields) {
            x.edit->selectAll();
            QTest::keyClicks(x.edit, QString("2") + QChar(sep) + "5");
            EXPECT_FALSE(Red(x.edit)) << x.name << " " << sep;
            EXPECT_FLOAT_EQ(*x.value, 2.5f) << x.name << " " << sep;
            x.edit->selectAll();
            QTest::keyClicks(x.edit, QString("3") + QChar(other) + "5");
            EXPECT_TRUE(Red(x.edit)) << x.name << " " << sep;
            EXPECT_FLOAT_EQ(*x.value, 3.0f) << x.name << " " << sep;
        }
    }
    SetDecimalSeparator('.');
}

} // namespace
