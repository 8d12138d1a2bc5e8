// The setup screen's rules: rows, the value bar (geometry and picture), the
// zero buttons, copy and paste of a channel's setup, the range list, and
// the names of the next data file.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <cstdlib>

#include "DaqObjects/DaqRig.h"
#include "app/commands/CommandsTestUtil.h"
#include "app/commands/SetupScreenRules.h"
#include "modules/records/DaqModules.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

using namespace kv;
using kvtest::DataSetRig;

namespace {


uint32_t Rgb(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFFu;
}

// A channel on the card's +-10 unit input with a scale: 2000 counts below
// full scale, so that +-1000 counts are +-5 units.
TChannelData* ScaledChannel(DataSetRig& rig, int i, float scale)
{
    TChannelData* ch = rig.data.Channels[i];
    ch->FullScale = 2001;
    ch->Scale = scale;
    ch->Offset = 0;
    return ch;
}

} // namespace

TEST(SetupRows, OneRowPerChannelAndAtMost64)
{
    EXPECT_EQ(ChannelRowCount(8), 8);
    EXPECT_EQ(ChannelRowCount(64), 64);
    EXPECT_EQ(ChannelRowCount(70), 64);
    EXPECT_EQ(ChannelRowCount(0), 0);
}

TEST(ValueBar, RunsFromTheLowerToTheHigherEndAlsoWithANegativeScale)
{
    DataSetRig rig(2);
    for (float scale : {1.0f, -1.0f}) {
        TChannelData* ch = ScaledChannel(rig, 0, scale);
        // The block's lowest raw sample is its highest value with a negative scale.
        ch->Min = scale > 0 ? -1.0f : 3.0f;
        ch->Max = scale > 0 ? 3.0f : -1.0f;
        const TChannelBar b = ComputeChannelBar(*ch, 172, 32);
        EXPECT_LT(b.Lo, b.Hi) << scale;
        EXPECT_NEAR(b.Lo, -5.0, 1e-3) << scale;
        EXPECT_NEAR(b.Hi, 5.0, 1e-3) << scale;
        EXPECT_NEAR(b.Low, -1.0, 1e-6) << scale;
        EXPECT_NEAR(b.High, 3.0, 1e-6) << scale;
        EXPECT_DOUBLE_EQ(ch->DisplayLow, b.Low);
        EXPECT_DOUBLE_EQ(ch->DisplayHigh, b.High);
        EXPECT_NEAR(b.K, 17.0, 1e-3);
        EXPECT_EQ(b.X1, 68);    // (-1 + 5) x 17
        EXPECT_EQ(b.X2, 137);   // (3 + 5) x 17 + 1
        EXPECT_EQ(b.ZeroX, 85);
        EXPECT_FALSE(b.Overload);
        EXPECT_EQ(b.LoText, "-5");
        EXPECT_EQ(b.Title, "U [V]");
    }
    // Within 1 % of an end: overload.
    TChannelData* ch = ScaledChannel(rig, 1, 1.0f);
    ch->Min = -2;
    ch->Max = 4.95f;
    EXPECT_TRUE(ComputeChannelBar(*ch, 172, 32).Overload);
    // A channel without a range shows no bar.
    ch->Scale = 0;
    const TChannelBar flat = ComputeChannelBar(*ch, 172, 32);
    EXPECT_EQ(flat.K, 0.0);
    EXPECT_FALSE(flat.Overload);
}

TEST(ValueBar, ThePictureShowsTheBarTheZeroMarkAndTheOverload)
{
    SetDecimalSeparator('.');
    DataSetRig rig(1);
    TChannelData* ch = ScaledChannel(rig, 0, 1.0f);
    ch->Min = -1;
    ch->Max = 3;
    QImage img(172, 32, QImage::Format_RGB32);
    PaintChannelBar(img, ComputeChannelBar(*ch, 172, 32), true);
    img.save(QString::fromStdString(kvtest::PngPath("setup_bar.png")));
    const int H = 32;
    EXPECT_EQ(Rgb(img, 100, H - 6), 0x00FF00u);   // green inside the bar
    EXPECT_NE(Rgb(img, 40, H - 6), 0x00FF00u);    // outside it not
    EXPECT_EQ(Rgb(img, 85, H - 12), 0u);          // the zero mark
    // Stopped: no bar.
    QImage still(172, 32, QImage::Format_RGB32);
    PaintChannelBar(still, ComputeChannelBar(*ch, 172, 32), false);
    EXPECT_NE(Rgb(still, 100, H - 6), 0x00FF00u);
    // Overload: red bar on a light red strip.
    ch->Max = 4.99f;
    QImage ovl(172, 32, QImage::Format_RGB32);
    PaintChannelBar(ovl, ComputeChannelBar(*ch, 172, 32), true);
    ovl.save(QString::fromStdString(kvtest::PngPath("setup_bar_overload.png")));
    EXPECT_EQ(Rgb(ovl, 120, H - 6), 0xFF0000u);
    EXPECT_EQ(Rgb(ovl, 30, H - 6), 0xF0ACAEu);
    int red = 0;   // "OVL" at the top left
    for (int y = 1; y < 12; ++y)
        for (int x = 3; x < 25; ++x)
            red += Rgb(ovl, x, y) == 0xFF0000u;
    EXPECT_GT(red, 5);
}

TEST(ZeroButtons, LeftZeroesTheMeanRightResets)
{
    DataSetRig rig(3);
    TChannelData* ch = rig.data.Channels[0];
    ch->LastBlockMean = 2.0f;   // scale 1, module gain 1 and offset 0, divisor 1, raw zero 0
    ZeroChannel(*ch, true);
    EXPECT_FLOAT_EQ(ch->Offset, 2.0f);
    EXPECT_EQ(ch->GetModule()->ZeroApplied, 1);
    ZeroChannel(*ch, false);
    EXPECT_FLOAT_EQ(ch->Offset, 0.0f);
    EXPECT_EQ(ch->GetModule()->ZeroApplied, 0);
    // Only the channels whose module zeroes itself follow the AUTO commands.
    rig.data.Channels[1]->GetModule()->AutoZero = 1;
    rig.data.Channels[1]->LastBlockMean = -0.5f;
    rig.data.Channels[2]->LastBlockMean = 7.0f;
    EXPECT_EQ(ZeroAutoChannels(rig.data, false), (std::vector<int32_t>{1}));
    EXPECT_FLOAT_EQ(rig.data.Channels[1]->Offset, -0.5f);
    EXPECT_FLOAT_EQ(rig.data.Channels[2]->Offset, 0.0f);
    EXPECT_EQ(ZeroAutoChannels(rig.data, true), (std::vector<int32_t>{1}));
    EXPECT_FLOAT_EQ(rig.data.Channels[1]->Offset, 0.0f);
    EXPECT_EQ(rig.data.Channels[1]->GetModule()->ZeroApplied, 0);
}

TEST(CopyPaste, UnitsScaleAndOffsetAlwaysTheRangeOnlyBetweenModulesOfOneType)
{
    DataSetRig rig(3);
    TChannelData& src = *rig.data.Channels[0];
    src.Quantity = "p";
    src.Unit = "bar";
    src.Scale = 2.5f;
    src.Offset = 0.25f;
    src.GetModule()->ModuleType = 0;
    src.GetModule()->Range = 3;
    src.GetModule()->Filter = 2;
    int sent = 0;
    const auto send = [&](TVoskModule&) { ++sent; };
    // Different module type: no range.
    TChannelData& other = *rig.data.Channels[1];
    other.GetModule()->ModuleType = 4;
    CopyChannelSetup(src, other, send);
    EXPECT_EQ(other.Unit, "bar");
    EXPECT_EQ(other.Quantity, "p");
    EXPECT_FLOAT_EQ(other.Scale, 2.5f);
    EXPECT_FLOAT_EQ(other.Offset, 0.25f);
    EXPECT_EQ(other.GetModule()->Range, 0);
    EXPECT_EQ(sent, 0);
    // Same type: range and filter, sent to the module.
    TChannelData& same = *rig.data.Channels[2];
    same.GetModule()->ModuleType = 0;
    CopyChannelSetup(src, same, send);
    EXPECT_EQ(same.GetModule()->Range, 3);
    EXPECT_EQ(same.GetModule()->Filter, 2);
    EXPECT_EQ(sent, 1);
    // No module on the copied channel: the target takes its type and range.
    src.GetModule()->ModuleType = -3;
    src.GetModule()->Range = 1;
    CopyChannelSetup(src, other, send);
    EXPECT_EQ(other.GetModule()->ModuleType, -3);
    EXPECT_EQ(other.GetModule()->Range, 1);
    EXPECT_EQ(sent, 1);
}

TEST(RangeList, CardRangesWithoutAModuleModuleRangesWithOne)
{
    kvtest::SimRig rig({0, 1});
    TChannelData& ch = *rig.data.Channels[0];
    ch.GetModule()->ModuleType = -1;
    rig.daq.Gains[0] = -1.0;
    rig.daq.Gains[1] = 4.0;
    EXPECT_FALSE(ApplyChannelRange(ch, &rig.daq, 0, nullptr));
    EXPECT_DOUBLE_EQ(ch.RangeDivisor, 0.5);
    ApplyChannelRange(ch, &rig.daq, 1, nullptr);
    EXPECT_DOUBLE_EQ(ch.RangeDivisor, 4.0);
    EXPECT_THROW(ApplyChannelRange(ch, &rig.daq, 20, nullptr), EListError);
    // With a module: its range, sent, and the offset rescaled old / new.
    TChannelData& m = *rig.data.Channels[1];
    m.GetModule()->ModuleType = 0;   // ranges 10, 2, 1, 0.2 ...
    m.GetModule()->Range = 0;
    m.Offset = 0.1f;
    std::vector<int> sentRanges;
    EXPECT_TRUE(ApplyChannelRange(m, &rig.daq, 1, [&](TVoskModule& mod) { sentRanges.push_back(mod.Range); }));
    EXPECT_EQ(m.GetModule()->Range, 1);
    EXPECT_EQ(sentRanges, (std::vector<int>{1}));
    EXPECT_NEAR(m.Offset, 0.1 * 10 / 2, 1e-6);
    EXPECT_DOUBLE_EQ(m.RangeDivisor, 1.0);
}

TEST(FileNames, FolderNameAndExtension)
{
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("/data"), "/data/");
    EXPECT_EQ(AddTrailingBackslash("/data/"), "/data/");
    EXPECT_EQ(AddTrailingBackslash("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(FileFolder("/prog/Data/run_0001.KVd"), "/prog/Data");
    EXPECT_EQ(FileFolder("run.KVd"), "");
    EXPECT_EQ(FileStem("/prog/Data/run_0001.KVd"), "run_0001");
    EXPECT_EQ(FileStem("C:\\old\\x.KVd"), "x");
    EXPECT_EQ(FileStem("abc"), "");
    EXPECT_EQ(DataFileName("/prog/Data", "run_0002"), "/prog/Data/run_0002.KVd");
}
