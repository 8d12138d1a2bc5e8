// The window's sibling work without a window, over the recording fake:
// channel switching, the read-back of the sibling's channel setup, the
// place of its docked window and its setup carried in a setup file.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>

#include "FakeMarlowin.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "app/sibling/ControllerUnit.h"
#include "app/sibling/SiblingCommands.h"

using namespace kv;
using siblingtest::BoundFake;
namespace fs = std::filesystem;

namespace {

struct Rig {
    explicit Rig(int channels = 4)
    {
        auto* g = new TScopeChannelGroup;
        for (int i = 0; i < channels; ++i) g->Add(new TChannelData);
        Data.AddGroup(g);
        for (TChannelData* ch : Data.Channels) ch->FullScale = 65536;
        App = Fake.World->App.lock();
        if (!App) App = MarlowinSystem().CreateApp();
        Fake.World->Calls.clear();
    }
    std::string Folder() const { return Dir.path().toStdString(); }
    siblingtest::FakeWorld& W() { return *Fake.World; }

    QTemporaryDir Dir{QDir::currentPath() + "/kv_sibling_XXXXXX"};
    BoundFake Fake;
    TScopeData Data;
    std::shared_ptr<TMarlowinApp> App;
    std::vector<std::string> Pauses;
    TPauseFunction Pause = [this](int32_t ms) { Pauses.push_back(std::to_string(ms)); };
};

} // namespace

TEST(SiblingReadBack, ChannelsConvertAsTheSiblingScales)
{
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer" : "older");
        Rig r(4);
        auto& sib = r.W().Channels;
        sib.resize(3);
        sib[0] = {-1, 0.25, 2.0, 0.5, 4.0, 0.01, 1.5, -3.0, 7.0, 0x00FF00, "Force", "F", "kN"};
        sib[1] = {0, -0.1, 1.0, 0.2, 5.0, -0.002, 0.0, -1.0, 1.0, 0x0000FF, "Gap", "s", "mm"};
        sib[2] = {1, 0.0, 10.0, 0.0, 10.0, 1.0, -20.0, 0.0, 100.0, 0xFF0000, "Temp", "T", "degC"};
        r.W().Descriptions = {{"left", "front", "wheel"}, {"a", "", "c"}};
        r.Data.Channels[2]->Comment = "kept";
        r.Data.Channels[3]->Name = "not in the sibling";
        ReadBackMarlowinChannels(*r.App, r.Data, 65536, newer);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const siblingtest::FakeChannel& s = sib[size_t(i)];
            const TChannelData& ch = *r.Data.Channels[i];
            EXPECT_EQ(ch.RawZero, newer ? s.Zero63 : s.Zero);
            EXPECT_EQ(ch.RangeDivisor, newer ? s.RangeDivisor63 : s.RangeDivisor);
            EXPECT_EQ(ch.Used, s.Used != 0 ? 1 : 0);
            EXPECT_EQ(ch.DisplayLow, s.Low);
            EXPECT_EQ(ch.DisplayHigh, s.High);
            EXPECT_EQ(ch.Color, s.Color);
            EXPECT_EQ(ch.Name, s.Name);
            EXPECT_EQ(ch.Quantity, s.Quantity);
            EXPECT_EQ(ch.Unit, s.Unit);
            // The raw-to-value conversion gives the sibling's scaled value
            // (up to the ratio of full scale to full scale - 1).
            for (const double x : {-32768.0, -1.0, 0.0, 1.0, 1234.0, 32767.0}) {
                const double want = s.Gain * x + s.Shift;
                EXPECT_NEAR(ch.RawToValue(x), want, 1e-4 * std::abs(want) + 1e-3) << x;
            }
        }
        EXPECT_EQ(r.Data.Channels[0]->Comment, "left front wheel");
        EXPECT_EQ(r.Data.Channels[1]->Comment, "a  c");
        EXPECT_EQ(r.Data.Channels[2]->Comment, "kept");
        EXPECT_EQ(r.Data.Channels[3]->Name, "not in the sibling");
    }
}

TEST(SiblingReadBack, MoreSiblingChannelsThanOursReadOnlyOurs)
{
    Rig r(2);
    r.W().Channels.resize(5);
    ReadBackMarlowinChannels(*r.App, r.Data, 65536, false);
    for (const std::string& c : r.W().Calls) EXPECT_EQ(c.find("Channels.Item(2)"), std::string::npos) << c;
    EXPECT_EQ(r.W().Only({"Channels.Item"}).size(), 2u);
}

TEST(SiblingReadBack, FlatScalingRaisesAndKeepsTheChannel)
{
    Rig r(2);
    r.W().Channels.resize(2);
    r.W().Channels[0].Name = "Good";
    r.W().Channels[1] = {};
    r.W().Channels[1].Gain = 0.0;   // f(1) = f(0): no scale
    r.W().Channels[1].Name = "Flat";
    r.Data.Channels[1]->Name = "before";
    EXPECT_THROW(ReadBackMarlowinChannels(*r.App, r.Data, 65536, false), EZeroDivide);
    EXPECT_EQ(r.Data.Channels[0]->Name, "Good");
    EXPECT_EQ(r.Data.Channels[1]->Name, "before");
    EXPECT_EQ(r.Data.Channels[1]->Scale, 1.0f);
}

TEST(SiblingChannels, SwitchingGoesToTheNamedList)
{
    Rig r;
    SwitchOnMarlowinAnalogChannels(*r.App);
    EXPECT_EQ(r.W().Calls, (std::vector<std::string>{"GetData()", "Data.Groups()", "Groups.Item(1)", "Analog.Count()",
                                                     "Analog.Item(0)", "Channel[0].SetUsed(1)", "Analog.Item(1)",
                                                     "Channel[1].SetUsed(1)", "Analog.Item(2)", "Channel[2].SetUsed(1)",
                                                     "Analog.Item(3)", "Channel[3].SetUsed(1)"}));
    r.W().Calls.clear();
    SwitchOnMarlowinChannels(*r.App);
    EXPECT_EQ(r.W().Only({"Channel["}), (std::vector<std::string>{"Channel[0].SetUsed(1)", "Channel[1].SetUsed(1)",
                                                                  "Channel[2].SetUsed(1)", "Channel[3].SetUsed(1)"}));
    EXPECT_EQ(r.W().Calls.front(), "GetData()");
    EXPECT_EQ(r.W().Calls[1], "Data.Channels()");
    r.W().Calls.clear();
    SetMarlowinChannelsUsed(*r.App, 1, 2, false);
    EXPECT_EQ(r.W().Only({"Channel["}),
              (std::vector<std::string>{"Channel[1].SetUsed(0)", "Channel[2].SetUsed(0)"}));
}

TEST(SiblingDock, DockedWindowGoesBelowTheCardFrames)
{
    struct Case {
        int32_t ppi, top;
    };
    // Top = frames' bottom less Round(ppi x 60 / 120), halves to even.
    for (const Case k : {Case{96, 152}, Case{120, 140}, Case{121, 140}, Case{123, 138}}) {
        SCOPED_TRACE(k.ppi);
        Rig r;
        r.W().Parent = 0x51;
        TMarlowinDock d;
        d.Panel = 0x51;
        d.FramesBottom = 200;
        d.PanelWidth = 640;
        d.PanelHeight = 500;
        d.PixelsPerInch = k.ppi;
        PlaceMarlowinSetup(*r.App, d);
        const std::string top = std::to_string(k.top);
        EXPECT_EQ(r.W().Calls, (std::vector<std::string>{"GetSetupParent()", "SetSetupLeft(0)", "SetSetupWidth(640)",
                                                         "SetSetupTop(" + top + ")", "GetSetupTop()",
                                                         "SetSetupHeight(" + std::to_string(500 - k.top) + ")"}));
    }
    Rig r;
    r.W().Parent = 0x99;   // docked elsewhere: left where it is
    TMarlowinDock d;
    d.Panel = 0x51;
    PlaceMarlowinSetup(*r.App, d);
    EXPECT_EQ(r.W().Calls, std::vector<std::string>{"GetSetupParent()"});
}

TEST(SiblingSetup, SavedAndLoadedThroughTheTemporaryFile)
{
    Rig r;
    const std::string temp = r.Folder() + "/Temp.qws";
    std::ofstream(temp) << "stale";
    EXPECT_EQ(SaveMarlowinSetup(*r.App, r.Folder(), r.Pause), r.W().SavedSetup);
    EXPECT_EQ(r.W().Calls, std::vector<std::string>{"SaveSetup(" + temp + ")"});
    EXPECT_EQ(r.Pauses, std::vector<std::string>{"100"});
    EXPECT_FALSE(fs::exists(temp));

    const std::string bytes("\x00\x01\xff setup", 9);
    LoadMarlowinSetup(*r.App, r.Folder(), bytes, r.Pause);
    EXPECT_EQ(r.W().LoadedSetup, bytes);
    EXPECT_FALSE(fs::exists(temp));

    // A sibling that writes nothing: eleven waits, then the error.
    r.Pauses.clear();
    r.W().SaveWritesFile = false;
    EXPECT_THROW(SaveMarlowinSetup(*r.App, r.Folder(), r.Pause), EFOpenError);
    EXPECT_EQ(r.Pauses.size(), 11u);
    // A sibling that cannot load: the file goes all the same.
    r.W().FailOn = "LoadSetup";
    EXPECT_THROW(LoadMarlowinSetup(*r.App, r.Folder(), bytes, r.Pause), Exception);
    EXPECT_FALSE(fs::exists(temp));
}

TEST(SiblingSetup, StreamCarriesTheSiblingsFileByteForByte)
{
    Rig r;
    MarlowinApp = r.App;
    TSetupStream s = MarlowinSetupStream(r.Folder(), r.Pause);
    EXPECT_EQ(s.Name, "VQSetup");
    EXPECT_TRUE(s.Optional);
    TMemoryStream64 m;
    s.Write(m);
    const std::string& b = r.W().SavedSetup;
    std::string want("\x86VQsetu\x01\x00\x00\x00", 11);
    want += char(b.size());
    want += std::string(3, '\0');
    want += b;
    want += "\x87VQsetu";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size())), want);
    m.SetPosition(0);
    EXPECT_NO_THROW(s.Check(m));
    m.SetPosition(0);
    s.Apply(m);
    EXPECT_EQ(r.W().LoadedSetup, b);
    TMemoryStream64 cut;
    cut.WriteBuffer(want.data(), int32_t(want.size() - 3));
    cut.SetPosition(0);
    EXPECT_THROW(s.Check(cut), EReadError);
    MarlowinApp.reset();
    m.SetPosition(0);
    EXPECT_THROW(s.Apply(m), Exception);   // no sibling linked
}
