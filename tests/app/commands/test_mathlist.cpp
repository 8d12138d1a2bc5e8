// The math list without its window: new, edit, delete and show, its limits,
// the live calculation over the simulated card, the trend series, and the
// "MsrMth" block against a golden dump and an independent reader.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>

#include "DaqObjects/DaqRig.h"
#include "DaqObjects/DaqTestApp.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"
#include "app/commands/CommandsTestUtil.h"
#include "app/commands/MathListUnit.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"

using namespace kv;
using kvtest::DataSetRig;
using kvtest::ScratchDir;

namespace {

// Drives the math list through its model and checks the list that both share. The model works
// directly on the list and the identity counter handed to it, so the tests change items through
// either side and see the result on the other. Each fixture test starts from the single
// measurement that the reset leaves. Blocks are written to a stream and read back against a data
// set, which supplies the channels that the stored identities refer to. The live test instead runs
// the model from the data set's new-data callback.
class MathList : public ::testing::Test {
protected:
    TMathList list;
    int32_t counter = 0;
    // Members are initialised in the order they are declared, so the list and the counter must
    // stay above the model that is built on them.
    TMathListModel model{list, counter};
    void SetUp() override { model.ResetMathList(); }
};

// Gives two upper-case digits per byte, high half first, so 0x4D becomes "4D". It reads the
// stream's memory directly and leaves the stream position alone.
std::string Hex(const TMemoryStream64& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (int64_t i = 0; i < s.Size(); ++i) {
        const uint8_t b = s.Memory()[i];
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

// The block of a measurement of RMS over channel 2 and a hidden formula of
// twice its value, laid out by hand from the block's description.
const char* const kGoldenMsrMth =
    "864D73724D7468010000000200000001865363704D7468010000000800000041"
    "75746F4E616D65080000004175746F556E69740400000001FF0000000000A0C0"
    "0000A04001000000020200000000003C1CC6003C1C460000003F875363704D74"
    "6802865363704D74680100000005000000547769636501000000560100000000"
    "00FF00000000000000002041010000000C000000274149203220524D53272A32"
    "875363704D7468874D73724D7468";

} // namespace

TEST_F(MathList, NewEditAndDeleteKeepTheListAndItsIdentities)
{
    ASSERT_EQ(list.size(), 1u);   // one measurement after the reset
    EXPECT_EQ(list[0]->ItemType, 1);
    EXPECT_EQ(list[0]->Id, 1);
    EXPECT_EQ(list[0]->Color, ChannelColor(1));
    // The list owns the new item; the returned pointer is only good while the item stays in the
    // list.
    TScopeCalc* f = model.AddItem(2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(model.Edited, f);
    EXPECT_EQ(f->ItemType, 2);
    EXPECT_EQ(f->Id, 2);
    EXPECT_EQ(f->Color, ChannelColor(2));
    EXPECT_EQ(static_cast<TScopeFormulaCalc*>(f)->AllItems, &list);
    EXPECT_EQ(model.AddItem(7), nullptr);   // no such kind
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(model.EditItem(0), list[0].get());
    EXPECT_EQ(model.EditItem(2), nullptr);
    // Deleting compiles the formulas again: one naming the removed channel fails.
    list[0]->Name = "Src";
    auto* formula = static_cast<TScopeFormulaCalc*>(f);
    formula->Formula = "'Src'*2";
    ASSERT_TRUE(formula->Prepare());
    // The formula moves from index 1 to 0, but the item itself stays where it is, so the pointer
    // taken before the delete can still be used.
    ASSERT_TRUE(model.DeleteItem(0));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(formula->Compiled);
    // Edited has to name an item that is still in the list, here the only one left.
    EXPECT_EQ(model.Edited, formula);
    // The last channel stays.
    EXPECT_FALSE(model.DeleteItem(0));
    EXPECT_EQ(list.size(), 1u);
    // Identities keep counting.
    EXPECT_EQ(model.AddItem(1)->Id, 3);
}

TEST_F(MathList, The65thNewIsRefusedWithNothingCreated)
{
    // The reset already made one item, so 63 more fill the list to 64. Odd steps add measurements
    // and even ones formulas.
    for (int i = 1; i < 64; ++i)
        ASSERT_NE(model.AddItem(i % 2 ? 1 : 2), nullptr);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list.back()->Color, ChannelColor(64));
    const int32_t before = counter;
    TScopeCalc* edited = model.Edited;
    // The limit has to be checked before anything is changed: list, counter and Edited must all be
    // as they were after the exception.
    EXPECT_THROW(model.AddItem(1), EListError);
    EXPECT_THROW(model.AddItem(2), EListError);
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(counter, before);
    EXPECT_EQ(model.Edited, edited);
}

TEST_F(MathList, ShownTogglesAndTheTrendTakesShownChannelsWithAScale)
{
    // The result tells whether the index names an item, not the new state: it is true here
    // although the channel becomes hidden, and false for index 5.
    EXPECT_TRUE(model.ToggleShown(0));
    EXPECT_FALSE(list[0]->Shown);
    EXPECT_FALSE(model.ToggleShown(5));
    model.ToggleShown(0);
    model.AddItem(1);
    model.AddItem(1);
    // Channel 0: 500 values, 0..10 on a scale of 0..10; channel 1: one value;
    // channel 2: values but no scale.
    list[0]->ScaleMin = 0;
    list[0]->ScaleMax = 10;
    for (int i = 0; i < 500; ++i) {
        list[0]->Value = float(i % 11);
        // The qualified call bypasses the derived class's own calculation, so the Value set by
        // hand is what enters the history.
        list[0]->TScopeCalc::Calculate();
    }
    list[1]->ScaleMin = -1;
    list[1]->ScaleMax = 1;
    list[1]->Value = 0.5f;
    list[1]->TScopeCalc::Calculate();
    // A scale of no width would mean dividing by zero when turning values into per cent, so this
    // channel is left out and two series remain.
    list[2]->ScaleMin = list[2]->ScaleMax = 3;
    list[2]->Value = 3;
    list[2]->TScopeCalc::Calculate();
    const auto series = model.TrendSeries(400.0);
    ASSERT_EQ(series.size(), 2u);
    // The last 401 values at X 0 .. 400, in per cent of the scale.
    ASSERT_EQ(series[0].X.size(), 401u);
    EXPECT_DOUBLE_EQ(series[0].X.front(), 0.0);
    EXPECT_DOUBLE_EQ(series[0].X.back(), 400.0);
    // The last value is 499 % 11 = 4, which is 40 per cent of 0..10. The first one shown is value
    // 99, and 99 % 11 = 0.
    EXPECT_DOUBLE_EQ(series[0].Y.back(), 499 % 11 * 10.0);
    EXPECT_DOUBLE_EQ(series[0].Y.front(), (499 - 400) % 11 * 10.0);
    EXPECT_EQ(series[0].Color, list[0]->Color);
    // One value is drawn as two points: at X and one before.
    ASSERT_EQ(series[1].X.size(), 2u);
    EXPECT_DOUBLE_EQ(series[1].X[0], 400.0);
    EXPECT_DOUBLE_EQ(series[1].X[1], 399.0);
    // 0.5 on a scale of -1..1 lies 1.5 above the lower end, and 1.5 / 2 is 75 per cent.
    EXPECT_DOUBLE_EQ(series[1].Y[0], 75.0);
    EXPECT_DOUBLE_EQ(series[1].Y[1], 75.0);
    // A hidden channel and one without values add nothing.
    list[1]->Shown = false;
    list[0]->ClearHistory();
    list[0]->HistoryCount = 0;
    EXPECT_TRUE(model.TrendSeries(400.0).empty());
}

// The 80 limits the value being halved, not the result: 100 is above it and still becomes 50,
// while 50 is not and stays.
TEST(MathListTrend, TheWindowDoublesUpTo6400AndHalvesDownToTheFirstValueNotAbove80)
{
    double x = 400;
    std::vector<double> up;
    for (int i = 0; i < 6; ++i)
        up.push_back(x = TMathListModel::TrendXDoubled(x));
    EXPECT_EQ(up, (std::vector<double>{800, 1600, 3200, 6400, 6400, 6400}));
    x = 400;
    std::vector<double> down;
    for (int i = 0; i < 4; ++i)
        down.push_back(x = TMathListModel::TrendXHalved(x));
    EXPECT_EQ(down, (std::vector<double>{200, 100, 50, 50}));
}

TEST(MathListLive, AFormulaOverAMeasurementFollowsItsSourceOnLiveData)
{
    kvtest::EnsureApp();
    kvtest::ManualClock clock;
    kvtest::SimRig rig({0, 1});
    for (int i = 0; i < rig.data.Channels.Count(); ++i)
        rig.data.Channels[i]->ID = TChannelID{2, {0, uint16_t(i), 0, 0, 0}};
    TMathList list;
    int32_t counter = 0;
    TMathListModel model(list, counter);
    model.ResetMathList();
    auto* m = static_cast<TScopeMathCalc*>(list[0].get());
    m->Kind = mkMax;
    m->SetChannel(rig.data.Channels[1]);
    auto* f = static_cast<TScopeFormulaCalc*>(model.AddItem(2));
    // The formula refers to its source by name, and the automatic name depends on the kind and the
    // channel, so both must be set before GetName is called.
    f->Formula = "'" + m->GetName() + "'*2+1";
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 1000;
    rig.data.SampleRate = 10000;
    // The list is calculated inside the data set's callback, so GetMonitorData below is enough to
    // bring both items up to date.
    rig.data.OnNewData = [&] { model.Calculate(&rig.data); };
    clock.SetMs(0);
    rig.daq.Initiate();
    model.PrepareMathItems();
    ASSERT_TRUE(f->Compiled);
    std::vector<float> seen;
    for (int k = 1; k <= 6; ++k) {
        // A block of 1000 samples at 10000 Hz lasts 100 ms, so each step moves the clock on by one
        // block, from 200 to 700 ms.
        clock.SetMs(100.0 * k + 100.0);
        rig.daq.GetMonitorData();
        // Only steps that brought a new value are compared. Equal history counts then show that
        // source and formula were calculated in the same pass.
        if (m->HistoryCount > int32_t(seen.size())) {
            seen.push_back(m->Value);
            EXPECT_FLOAT_EQ(f->Value, 2 * m->Value + 1) << k;
            EXPECT_EQ(f->HistoryCount, m->HistoryCount);
        }
    }
    ASSERT_GE(seen.size(), 4u);
    // The simulated amplitude grows block by block: the maximum follows.
    EXPECT_GT(seen.back(), seen.front());
    // Outside live mode nothing is computed.
    rig.data.Mode = dmIdle;
    const int32_t count = m->HistoryCount;
    EXPECT_FALSE(model.Calculate(&rig.data));
    EXPECT_EQ(m->HistoryCount, count);
}

TEST_F(MathList, TheBlockMatchesItsGoldenDumpAndTheIndependentReader)
{
    DataSetRig rig(4);
    auto* m = static_cast<TScopeMathCalc*>(list[0].get());
    m->Kind = mkRms;
    m->Color = 0x0000FF;
    m->Level = 0.5f;
    m->SetChannel(rig.data.Channels[2]);
    auto* f = static_cast<TScopeFormulaCalc*>(model.AddItem(2));
    f->Name = "Twice";
    f->Unit = "V";
    f->Shown = false;
    f->Color = 0x00FF00;
    f->ScaleMin = 0;
    f->ScaleMax = 10;
    // The formula names the measurement by its automatic name, made of the channel's name and the
    // kind.
    f->Formula = "'AI 2 RMS'*2";
    TMemoryStream64 s;
    model.WriteMsrMth(s);
    // The dump fixes every byte of the layout, while the reader below checks that the bytes mean
    // what was set. A change to the format has to be carried into both.
    EXPECT_EQ(Hex(s), kGoldenMsrMth);
    ScratchDir dir;
    s.SaveToFile(dir.File("msrmth.bin"));
    const std::string out = kvtest::RunScript("msrmth_reader.py", dir.File("msrmth.bin"), dir);
    // The stored name is the marker AutoName, not the name that was built from channel and kind.
    EXPECT_EQ(out,
              "version=1\ncount=2\n"
              "item0.type=1\nitem0.version=1\nitem0.name=AutoName\nitem0.unit=AutoUnit\nitem0.kind=4\n"
              "item0.shown=1\nitem0.color=0000FF\nitem0.scalemin=-5\nitem0.scalemax=5\nitem0.subversion=1\n"
              "item0.channel=2,0\nitem0.direction=0\nitem0.start=-9999\nitem0.end=9999\nitem0.level=0.5\n"
              "item1.type=2\nitem1.version=1\nitem1.name=Twice\nitem1.unit=V\nitem1.kind=1\nitem1.shown=0\n"
              "item1.color=00FF00\nitem1.scalemin=0\nitem1.scalemax=10\nitem1.subversion=1\n"
              "item1.formula='AI 2 RMS'*2\n");
}

TEST_F(MathList, TheBlockSurvivesASetupFileRoundTrip)
{
    DataSetRig rig(4);
    auto* m = static_cast<TScopeMathCalc*>(list[0].get());
    m->Kind = mkRms;
    m->StartTime = -20;
    m->EndTime = 30;
    m->SetChannel(rig.data.Channels[3]);
    auto* f = static_cast<TScopeFormulaCalc*>(model.AddItem(2));
    f->Formula = "'AI 3 RMS'+1";
    f->Name = "Plus one";
    f->ScaleMax = 7;
    ScratchDir dir;
    const std::string file = dir.File("setup.KVs");
    {
        TMultiStream64 c;
        c.Open(file, fmCreate);
        TVirtualStream64* v = c.CreateStream("MEASMATH");
        model.WriteMsrMth(*v);
        c.Close();
    }
    // Another list is in place when the setup comes back.
    model.ResetMathList();
    // Two measurements stand here while the file holds a measurement and a formula, so nothing
    // checked below can be left over from this list.
    model.AddItem(1);
    {
        TMultiStream64 c;
        c.Open(file, fmOpenRead);
        TVirtualStream64* v = c.GetStream("MEASMATH");
        v->SetPosition(0);
        ASSERT_NE(v, nullptr);
        // The data set is passed along because the block stores a channel's identity, which has to
        // be turned back into a pointer to a live channel.
        model.ReadMsrMth(v, &rig.data);
    }
    ASSERT_EQ(list.size(), 2u);
    // The items are fetched afresh, as m and f belonged to the list that has been replaced. The
    // dynamic casts also check that each item came back as its own kind.
    auto* m2 = dynamic_cast<TScopeMathCalc*>(list[0].get());
    auto* f2 = dynamic_cast<TScopeFormulaCalc*>(list[1].get());
    ASSERT_TRUE(m2 && f2);
    EXPECT_EQ(m2->Channel, rig.data.Channels[3]);
    EXPECT_EQ(m2->Kind, mkRms);
    EXPECT_FLOAT_EQ(m2->StartTime, -20);
    EXPECT_FLOAT_EQ(m2->EndTime, 30);
    EXPECT_EQ(f2->Name, "Plus one");
    EXPECT_FLOAT_EQ(f2->ScaleMax, 7);
    EXPECT_TRUE(f2->Compiled);   // its source is in the new list
    EXPECT_EQ(f2->AllItems, &list);
    EXPECT_EQ(model.Edited, m2);
    EXPECT_NE(m2->Id, f2->Id);
}

TEST_F(MathList, DamagedBlocksAreRefusedAndTheListStays)
{
    DataSetRig rig(2);
    auto* m = static_cast<TScopeMathCalc*>(list[0].get());
    m->SetChannel(rig.data.Channels[1]);
    TMemoryStream64 good;
    model.WriteMsrMth(good);
    const std::string golden = Hex(good);
    // The damaged bytes sit at fixed places: the version starts at byte 7, the count fills bytes
    // 11 to 14 with the lowest first, and the first item's kind is byte 15. Setting byte 14 to
    // 0x80 therefore sets the count's sign, and a size of 13 ends in the middle of the count.
    struct Case {
        const char* what;
        std::function<void(TMemoryStream64&)> damage;
    } cases[] = {
        {"version 2", [](TMemoryStream64& s) { s.Memory()[7] = 2; }},
        {"65 channels", [](TMemoryStream64& s) { s.Memory()[11] = 65; }},
        {"negative count", [](TMemoryStream64& s) { s.Memory()[14] = 0x80; }},
        {"unknown kind", [](TMemoryStream64& s) { s.Memory()[15] = 3; }},
        {"cut short", [](TMemoryStream64& s) { s.SetSize(13); }},
    };
    for (const auto& c : cases) {
        TMemoryStream64 s;
        // Each case damages its own copy, and writing leaves the position at the end, so it is set
        // back before reading.
        s.WriteBuffer(good.Memory(), int32_t(good.Size()));
        c.damage(s);
        s.SetPosition(0);
        TScopeCalc* before = list[0].get();
        EXPECT_THROW(model.ReadMsrMth(&s, &rig.data), EReadError) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        // The very same object must still be there, not an equal one, so a refused block may not
        // touch the list before it has been read in full.
        EXPECT_EQ(list[0].get(), before) << c.what;
    }
    // A stored channel the live data set lacks leaves the measurement without one.
    DataSetRig small(1);
    good.SetPosition(0);
    model.ReadMsrMth(&good, &small.data);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(static_cast<TScopeMathCalc*>(list[0].get())->Channel, nullptr);
    // A block without channels gives the one measurement the list always holds.
    TMemoryStream64 empty;
    WriteSectionStart(empty, "MsrMth");
    empty.WriteValue<int32_t>(1);
    empty.WriteValue<int32_t>(0);
    WriteSectionEnd(empty, "MsrMth");
    empty.SetPosition(0);
    model.ReadMsrMth(&empty, &rig.data);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->ItemType, 1);
    model.ReadMsrMth(nullptr, &rig.data);   // no stream: nothing
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(MathList, ARowShowsTheChannelItsValueAndItsBar)
{
    DataSetRig rig(2);
    auto* m = static_cast<TScopeMathCalc*>(list[0].get());
    m->SetChannel(rig.data.Channels[0]);
    m->Kind = mkMax;
    m->ScaleMin = 0;
    m->ScaleMax = 10;
    m->Value = 5;
    auto* f = static_cast<TScopeFormulaCalc*>(model.AddItem(2));
    // The formula breaks off after the operator, so it cannot compile.
    f->Formula = "1/";
    f->Shown = false;
    QImage img(300, 2 * kMathItemHeight, QImage::Format_RGB32);
    TCanvas c(&img);
    PaintMathListItem(c, {0, 0, 300, kMathItemHeight}, *m, true);
    PaintMathListItem(c, {0, kMathItemHeight, 300, 2 * kMathItemHeight}, *f, false);
    c.SetTarget(nullptr);
    img.save(QString::fromStdString(kvtest::PngPath("mathlist_rows.png")));
    // The mask drops the alpha byte, which is set in every pixel of this image format.
    const auto rgb = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; };
    // Half the scale: the green bar ends in the middle of the field.
    EXPECT_EQ(rgb(100, 22), 0x00C000u);
    EXPECT_EQ(rgb(200, 22), 0xFFFFFFu);
    // The colour box in the channel's colour; the tick only when shown.
    EXPECT_EQ(rgb(20, 6), 0xFF0000u);
    EXPECT_EQ(rgb(7, 9), 0u);
    EXPECT_EQ(rgb(7, kMathItemHeight + 9), 0xFFFFFFu);
    // A formula that does not compile: red text, no field.
    int red = 0;
    for (int y = kMathItemHeight + 15; y < 2 * kMathItemHeight; ++y)
        for (int x = 0; x < 100; ++x)
            red += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 100;
    EXPECT_GT(red, 20);
}
