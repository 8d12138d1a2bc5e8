// The older-card driver against the stand-in library: finding the boards,
// the settings of section "Spectrum", the sample-rate rules, the channel
// layout and the registers programmed before an acquisition, and the error
// texts.
#include "DaqObjects/SpectrumScopeDaq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "DaqTestApp.h"
#include "SpectrumRig.h"

using namespace kv;
using kvtest::MiBoard;
using kvtest::PciBoard;
using kvtest::SpcRig;

namespace {

class SpectrumCardsTest : public ::testing::Test {
protected:
    // The tests build their own rigs, so the shared setup does no more than make sure the
    // application object exists before a driver is created.
    void SetUp() override { kvtest::EnsureApp(); }
};

// The library is looked up in the constructor, so the search path must point to the empty folder
// before the driver is built. The path is an environment variable shared by the whole process,
// hence the reset to the simulator's folder at the end.
TEST_F(SpectrumCardsTest, WithoutLibraryTheDriverHasNoCardsAndInitiateReportsIt)
{
    kvtest::ReportCollector sink;
    // The folder exists but holds nothing, so the lookup fails on the missing library file rather
    // than on a bad search path.
    const std::string empty = kvtest::TempPath("kv_spc_nolib");
    std::filesystem::create_directories(empty);
    ::setenv("KV_LIBRARY_PATH", empty.c_str(), 1);
    TScopeData data;
    TSpectrumDaq daq(kvtest::TempPath("kv_spc_none") + ".ini");
    daq.DataSet = &data;
    EXPECT_FALSE(daq.Library.Loaded());
    EXPECT_FALSE(daq.Cards[0]);
    EXPECT_NE(daq.LibraryError.find("spectrum.dll (libspectrum.so) not loaded"), std::string::npos)
        << daq.LibraryError;
    EXPECT_NE(daq.LibraryError.find("No such file or directory"), std::string::npos) << daq.LibraryError;
    // The card search ends quietly on exactly this error, which says why.
    int16_t count = 0, version = 0;
    // InitBoards must throw here. ADD_FAILURE is reached only if it returns normally, and an error
    // of another type would escape the handler and fail the test as well.
    try {
        daq.InitBoards(count, version);
        ADD_FAILURE() << "no error without the library";
    } catch (const ELibraryNotLoaded& e) {
        EXPECT_EQ(e.Message, "No Spectrum driver library: " + daq.LibraryError);
    }
    // The search runs into the same missing library as InitBoards above but swallows the error.
    // Found stays 0 and nothing reaches the report sink, which is checked a few lines down.
    daq.GetDeviceType();
    EXPECT_EQ(daq.Found, 0);
    // The name starts as "x" so that the empty result proves GetCardName wrote to it, instead of
    // leaving the caller's text alone.
    std::string name = "x";
    daq.GetCardName(name);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(sink.Messages().empty());
    // Capabilities as created.
    EXPECT_EQ(daq.ChannelTrigModes, (std::array<uint8_t, 6>{1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(daq.ExternalTrigModes, (std::array<uint8_t, 6>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(daq.HardwareTrigger, 1);
    // Unlike the card search, starting an acquisition without a card is reported, with one message
    // and no thread created. The size is asserted first because the next line indexes the list.
    daq.Initiate();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0], "No active card in module \"SpectrumCrad.InitAcquisition\"");
    EXPECT_FALSE(daq.Thread);
    std::filesystem::remove_all(empty);
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
}

TEST_F(SpectrumCardsTest, FailingBoardCountFindsNothingQuietly)
{
    kvtest::ReportCollector sink;
    SpcRig rig({MiBoard()});
    // A board is present in the rig, but the call that counts the boards returns an error code.
    // The search must then end with nothing found instead of trusting a count that came with an
    // error.
    rig.sim.SetInitResult(0x0105);
    rig.daq->GetDeviceType();
    EXPECT_EQ(rig.daq->Found, 0);
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(SpectrumCardsTest, CompatibilityLibraryIsTriedFirstWhenAsked)
{
    // The stand-in under the compatibility library's name, in a folder of
    // its own searched first.
    const std::string dir = kvtest::TempPath("kv_spc_comp");
    std::filesystem::create_directories(dir);
    // Overwriting is allowed so that a copy left by an interrupted earlier run does not make this
    // step throw.
    std::filesystem::copy_file(std::string(KV_SIMHW_DIR) + "/libspectrum.so", dir + "/libspectrum_comp.so",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string ini = kvtest::TempPath("kv_spc_comp") + ".ini";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the driver reads it.
    std::ofstream(ini) << "[Spectrum]\nTryM2iCompMode=1\n";
    ::setenv("KV_LIBRARY_PATH", (dir + ":" + KV_SIMHW_DIR).c_str(), 1);
    {
        // The inner scope destroys the first driver before the settings change, so the second one
        // makes its own choice of library from the new value.
        TSpectrumDaq daq(ini);
        EXPECT_EQ(std::filesystem::path(daq.Library.Path()).filename(), "libspectrum_comp.so");
    }
    std::ofstream(ini) << "[Spectrum]\nTryM2iCompMode=0\n";
    {
        // The folder with the compatibility copy is still first in the search path. Getting the
        // ordinary library therefore shows that the setting decides which name is tried, not the
        // folder order.
        TSpectrumDaq daq(ini);
        EXPECT_EQ(std::filesystem::path(daq.Library.Path()).filename(), "libspectrum.so");
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove(ini);
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
}

// One simulated board with the values the driver must derive from it. In the rows below fullScale
// is 2 to the power of bits: 8 gives 256, 12 gives 4096, and the unknown family with 0 bits gives
// 1.
struct BoardCase {
    SimSpcBoard board;
    const char* name;
    int32_t bits, minRate, maxRate, channels, gainCount, fullScale;
    double gain0;
    bool pci;
};

TEST_F(SpectrumCardsTest, BoardsAreIdentifiedByTheirTypeRegister)
{
    SimSpcBoard mi20 = MiBoard(0x2030);
    // The board reports a minimum of 1000000, yet its row expects 1000. For an MI board the driver
    // is expected to use its own lower limit, not the one reported.
    mi20.MinRate = 1000000;
    mi20.MaxRate = 100000000;
    SimSpcBoard mi45 = MiBoard(0x4520, 0x1000 | 0x800 | 0x2);
    SimSpcBoard mi31 = MiBoard(0x3122, 0x400 | 0x200 | 0x20 | 0x1);
    // The channel count comes from the module layout: one module of two channels gives the 2 in
    // this row, where the other MI boards have 8.
    mi31.Modules = 1;
    mi31.ChPerModule = 2;
    SimSpcBoard mi60 = MiBoard(0x6011);
    SimSpcBoard pci248 = PciBoard(0x1300);
    // In both PCI rows the lowest rate is a two-hundredth of the highest: 400000000 / 200 =
    // 2000000 here, and 500000000 / 200 = 2500000 for the PCI.258.
    pci248.MaxRate = 400000000;
    const BoardCase cases[] = {
        {mi20, "MI.2030", 8, 1000, 100000000, 8, 7, 256, 1.0, false},
        {mi45, "MI.4520", 16, 1000, 1000000, 8, 4, 65536, -1.0, false},
        {mi31, "MI.3122", 12, 1000, 1000000, 2, 8, 4096, -1.0, false},
        {mi60, "MI.6011", 0, 1000, 1000000, 8, 8, 1, -1.0, false},   // unknown family: Bits unchanged
        {PciBoard(), "PCI.258", 8, 2500000, 500000000, 2, 6, 256, 1.0, true},
        {pci248, "PCI.248", 8, 2000000, 400000000, 2, 6, 256, 1.0, true},
    };
    for (const BoardCase& c : cases) {
        SpcRig rig({c.board}, "MakeLog=1\n");
        // Building the rig has already run one detection. The value is seeded before a second one,
        // so the check further down can tell a kept 10000 from a value the driver wrote.
        rig.idle = 10000;
        rig.daq->GetDeviceType();
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rig.daq->Found, 1);
        // Detection has now run twice, so a count of 1 also shows that the second run replaces the
        // card list instead of adding to it.
        ASSERT_EQ(rig.daq->CardCount, 1);
        TSpectrumCard* card = rig.Card(0);
        EXPECT_EQ(card->CardName, c.name);
        EXPECT_EQ(card->IsMI, c.pci ? 0 : 1);
        EXPECT_EQ(card->Bits, c.bits);
        // Anything other than 8 bits takes two bytes, including the unknown family whose Bits stay
        // 0.
        EXPECT_EQ(card->BytesPerSample, c.bits == 8 ? 1 : 2);
        EXPECT_EQ(card->MinCardRate, c.minRate);
        EXPECT_EQ(card->MaxCardRate, c.maxRate);
        EXPECT_EQ(card->ChannelsOnCard, c.channels);
        EXPECT_EQ(card->MemorySize, c.board.MemBytes);
        EXPECT_EQ(card->Group->Count(), c.channels);
        EXPECT_EQ(rig.daq->ChannelCount, c.channels);
        EXPECT_EQ(rig.daq->GainCount, c.gainCount);
        EXPECT_EQ(rig.daq->Gains[0], c.gain0);
        EXPECT_EQ(rig.daq->FullScale, c.fullScale);
        EXPECT_EQ(rig.daq->MaxTotalRate, c.maxRate);
        // The driver's own floor of 4000 lies above the MI boards' 1000, so those end at 4000,
        // while a PCI.258 keeps its 2500000.
        EXPECT_EQ(rig.daq->MinRate, std::max(4000, c.minRate));
        EXPECT_EQ(rig.idle, c.pci ? c.minRate : 10000);
        EXPECT_EQ(rig.daq->AnyDirection, c.pci ? 0 : 1);
        EXPECT_EQ(rig.daq->OffsetCapable, c.pci ? 0 : 1);
        EXPECT_EQ(rig.daq->ChannelTrigModes[1], c.pci ? 0 : 1);
        EXPECT_EQ(rig.daq->ExternalTrigModes[4], c.pci ? 0 : 1);
        // Registers of the detection, in the stand-in's log.
        EXPECT_EQ(rig.sim.Writes(0, 0), std::vector<int32_t>({0, 0}));
        EXPECT_EQ(rig.sim.Writes(0, 20100), std::vector<int32_t>({0, 0}));
        EXPECT_EQ(rig.sim.Writes(0, 44000), std::vector<int32_t>({0, 0}));
        // Registers 20030 and 40100 are touched on MI boards only. A PCI board must show no access
        // to them at all, so the number of log entries is compared.
        EXPECT_EQ(rig.sim.Writes(0, 20030).size(), c.pci ? 0u : 2u);
        EXPECT_EQ(rig.sim.Writes(0, 40100).size(), c.pci ? 0u : 2u);
        EXPECT_EQ(rig.sim.Writes(0, 299999), std::vector<int32_t>({1, 1}));
    }
}

TEST_F(SpectrumCardsTest, FeatureTextListsTheFeatureBitsInTableOrder)
{
    // The text does not follow the numeric order of the bits: 0x400 is the fifth lowest bit set
    // here, but its "Timestamp" comes third. The separator after the last entry is part of the
    // text.
    SpcRig rig({MiBoard(0x3122, 0x1 | 0x2 | 0x20 | 0x200 | 0x400 | 0x800 | 0x1000)});
    EXPECT_EQ(rig.Card(0)->FeatureText, "CA; Star; Timestamp; Sync; Gated s.; Dig. lines; MR; ");
    EXPECT_EQ(rig.Card(0)->HasStar, 1);
    SpcRig plain({MiBoard(0x3122, 0x400)});
    EXPECT_EQ(plain.Card(0)->FeatureText, "Timestamp; ");
    EXPECT_EQ(plain.Card(0)->HasStar, 0);
}

TEST_F(SpectrumCardsTest, BoardIdKeysChooseAndOrderTheBoards)
{
    // The BoardID keys of the settings and the board numbers expected in the card list, in list
    // order. An absent key defaults to its own index, which is why BoardID1=0 alone gives board 0
    // twice. Values that are not a number, are negative or lie beyond the two boards drop that
    // entry without leaving a gap.
    struct Case {
        const char* ini;
        std::vector<int16_t> numbers;
    };
    const Case cases[] = {
        {"", {0, 1}},
        {"BoardID0=1\nBoardID1=0\n", {1, 0}},
        {"BoardID0=NIL\n", {1}},
        {"BoardID0=nil\nBoardID1=abc\n", {}},
        {"BoardID0=-1\nBoardID1=2\n", {}},
        {"BoardID1=0\n", {0, 0}},   // one board twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        SpcRig rig({MiBoard(0x3122), MiBoard(0x4520)}, c.ini);
        ASSERT_EQ(rig.daq->CardCount, int16_t(c.numbers.size()));
        EXPECT_EQ(rig.daq->Found, c.numbers.empty() ? 0 : 1);
        // Channels are numbered through over all cards, so a card starts where the previous one
        // ended. With two boards of 8 channels the first channels are 0 and 8, and the total is
        // 16.
        int32_t first = 0;
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(rig.Card(int(i))->CardNumber, c.numbers[i]);
            // Index is the place in the driver's list, CardNumber the board on the bus. With
            // BoardID0=NIL the first card has Index 0 but CardNumber 1.
            EXPECT_EQ(rig.Card(int(i))->Index, int32_t(i));
            EXPECT_EQ(rig.Card(int(i))->CardName, c.numbers[i] == 0 ? "MI.3122" : "MI.4520");
            EXPECT_EQ(rig.Card(int(i))->FirstChannel, first);
            first += rig.Card(int(i))->ChannelsOnCard;
        }
        EXPECT_EQ(rig.daq->ChannelCount, first);
    }
}

TEST_F(SpectrumCardsTest, SampleRatesFollowTheBoardFamily)
{
    const uint8_t u[1] = {1};
    // PCI boards run at fixed table rates. A request between two entries goes up to the next one,
    // 3000000 to 6250000, an exact entry such as 25000000 stays, and requests outside the table
    // end at its lowest or highest rate.
    SpcRig r258({PciBoard(0x1600)});
    EXPECT_EQ(r258.daq->SetSR(3000000, 1, u), 6250000);
    EXPECT_EQ(r258.daq->SetSR(2000000, 1, u), 2500000);
    EXPECT_EQ(r258.daq->SetSR(600000000, 1, u), 500000000);
    EXPECT_EQ(r258.daq->SetSR(25000000, 1, u), 25000000);
    SpcRig r248({PciBoard(0x1300)});
    EXPECT_EQ(r248.daq->SetSR(30000000, 1, u), 50000000);
    EXPECT_EQ(r248.daq->SetSR(1, 1, u), 2000000);
    SpcRig mi({MiBoard(0x3122)});
    // The floor of 4000 is shared by the channels: with a count of 1 a request for 1000 is raised
    // to 4000, with a count of 4 the floor is 4000 / 4 = 1000, so 1000 passes and 900 is raised.
    EXPECT_EQ(mi.daq->SetSR(1000, 1, u), 4000);
    EXPECT_EQ(mi.daq->SetSR(1000, 4, u), 1000);
    EXPECT_EQ(mi.daq->SetSR(900, 4, u), 1000);
    EXPECT_EQ(mi.daq->SetSR(5000000, 1, u), 1000000);   // the board's maximum per channel
}

TEST_F(SpectrumCardsTest, DividerTableSteps)
{
    // The second argument is brought to a table entry, going down when it lies between two (3
    // gives 2) and never below 1 (0.5 gives 1). The first argument then moves up the table, so one
    // step from 20 gives 40.
    EXPECT_EQ(TSpectrumDaq::DividerFor(0, 20), 20);
    EXPECT_EQ(TSpectrumDaq::DividerFor(1, 20), 40);
    EXPECT_EQ(TSpectrumDaq::DividerFor(0, 3), 2);
    EXPECT_EQ(TSpectrumDaq::DividerFor(0, 0.5), 1);
    EXPECT_EQ(TSpectrumDaq::DividerFor(5, 150), 400);
}

TEST_F(SpectrumCardsTest, CardRatesGiveTheFastestCardTheBaseRate)
{
    SimSpcBoard a = MiBoard(0x4520), b = MiBoard(0x4520);
    a.MaxRate = b.MaxRate = 1000000;
    SpcRig rig({a, b});
    // Channels 0 and 1 belong to the first card and channel 8 is the first of the second, so both
    // groups take part in the rate choice.
    rig.SetUsed({0, 1, 8});
    rig.Group(0)->RequestedRate = 1000000;
    rig.Group(1)->RequestedRate = 100000;
    rig.daq->SetCardRate(rig.Card(0));
    // The fastest request, 1000000, becomes the base rate. The other group is reached by dividing
    // it: 1000000 / 100000 = 10.
    EXPECT_EQ(rig.data.SampleRate, 1000000);
    EXPECT_EQ(rig.Group(0)->GetDivider(), 1);
    EXPECT_EQ(rig.Group(1)->GetDivider(), 10);
    EXPECT_EQ(rig.daq->MasterCard, rig.Card(0));

    // A PCI card takes its table rate, nothing else.
    SpcRig pci({PciBoard()});
    pci.SetUsed({0});
    pci.Group(0)->RequestedRate = 3000000;
    pci.daq->SetCardRate(pci.Card(0));
    EXPECT_EQ(pci.data.SampleRate, 6250000);
}

// Channels in use and the layout expected from them. A slot is a sampled position in a module; the
// offset is the channel the first slot stands for. The low four bits of the mask belong to module
// 0, the high four to module 1, and they count slots from bit 0 without the offset: channel 3
// alone gives offset 3 but mask 0x01.
struct LayoutCase {
    std::vector<int> used;
    int slots0, slots1, offset0, offset1, mask;
    // The slot inside the module, counted from its offset, and the module of each used channel.
    // Channel 6 is channel 2 of module 1, so with offset 2 it has position 0.
    std::vector<int16_t> position, module;
    // In these rows this is the used count of the busier module, rounded up to 1, 2 or 4. It can
    // be less than the slots: channels 0 and 2 count as 2 but need four slots, as they do not form
    // an adjacent pair.
    int active;   // GetActiveChannels
    int modules;  // GetUsedModules
};

TEST_F(SpectrumCardsTest, ChannelLayoutOfTheSampledSlots)
{
    // Once module 1 is needed, both modules get the same number of slots. Channels 0, 4 and 5
    // therefore take two slots in module 0 as well, and channel 5 alone still samples one slot in
    // the module without a used channel.
    const LayoutCase cases[] = {
        {{0, 2}, 4, 0, 0, 0, 0x0F, {0, 2}, {0, 0}, 2, 1},
        {{0, 1}, 2, 0, 0, 0, 0x03, {0, 1}, {0, 0}, 2, 1},
        {{0, 1, 2}, 4, 0, 0, 0, 0x0F, {0, 1, 2}, {0, 0, 0}, 4, 1},
        {{3}, 1, 0, 3, 0, 0x01, {0}, {0}, 1, 1},
        {{2, 3}, 2, 0, 2, 0, 0x03, {0, 1}, {0, 0}, 2, 1},
        {{1, 6}, 1, 1, 1, 2, 0x11, {0, 0}, {0, 1}, 1, 2},
        {{0, 4, 5}, 2, 2, 0, 0, 0x33, {0, 0, 1}, {0, 1, 1}, 2, 2},
        {{5}, 1, 1, 0, 1, 0x11, {0}, {1}, 1, 2},
    };
    SpcRig rig({MiBoard(0x4520)});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 1000;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.used));
        // One rig serves all rows, so the selection of the previous row has to be cleared before
        // the flags of this one are set.
        rig.SetUsed({});
        for (int i : c.used) rig.data.Channels[i]->Used = 1;
        TSpectrumCard* card = rig.Card(0);
        // Only the card is initiated, not the driver, so the layout is computed without starting
        // an acquisition.
        card->Initiate();
        EXPECT_EQ(card->Modules[0].Slots, c.slots0);
        EXPECT_EQ(card->Modules[1].Slots, c.slots1);
        EXPECT_EQ(card->Modules[0].Offset, c.offset0);
        EXPECT_EQ(card->Modules[1].Offset, c.offset1);
        EXPECT_EQ(card->ChannelMask, c.mask);
        EXPECT_EQ(card->ActiveOnCard, c.slots0 + c.slots1);
        ASSERT_EQ(card->UsedOnCard, int32_t(c.used.size()));
        for (size_t i = 0; i < c.used.size(); ++i) {
            EXPECT_EQ(card->Position[i], c.position[i]) << i;
            EXPECT_EQ(card->Module[i], c.module[i]) << i;
        }
        EXPECT_EQ(card->GetActiveChannels(), c.active);
        EXPECT_EQ(card->GetUsedModules(), c.modules);
        // For channels 0 and 2 this is 1000 x 2 x 64 x 4 = 512000 samples, and twice as many bytes
        // because the board delivers 16-bit samples. The size follows the sampled slots, not the
        // used channels.
        EXPECT_EQ(card->BufferSamples, 1000 * 2 * 64 * card->ActiveOnCard);
        EXPECT_EQ(card->TransferBuffer.size(), size_t(card->BufferSamples) * 2);
        EXPECT_EQ(card->StarOnly, 0);
    }
}

TEST_F(SpectrumCardsTest, EightBitBoardSamplesChannelOneInPairs)
{
    SpcRig rig({MiBoard(0x2030)});
    rig.data.Mode = dmLive;
    rig.SetUsed({1});
    TSpectrumCard* card = rig.Card(0);
    card->Initiate();
    // On a 16-bit board channel 1 alone would get one slot with offset 1. An 8-bit MI board
    // samples the pair 0 and 1 instead, so the used channel sits at position 1.
    EXPECT_EQ(card->Modules[0].Slots, 2);
    EXPECT_EQ(card->Modules[0].Offset, 0);
    EXPECT_EQ(card->Position[0], 1);
    EXPECT_EQ(card->GetActiveChannels(), 2);
}

TEST_F(SpectrumCardsTest, StarHubBoardWithoutChannelsRunsAloneOnChannelZero)
{
    // The second board carries feature bit 0x800, the star hub. None of its channels is selected,
    // yet it must be started with the others.
    SpcRig rig({MiBoard(0x3122), MiBoard(0x3122, 0x800)});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 1000;
    rig.SetUsed({0});
    rig.daq->Initiate();
    // Initiate starts the card thread. Ending it at once keeps the fields and registers still
    // while they are compared.
    rig.daq->EndThread();
    TSpectrumCard* star = rig.Card(1);
    EXPECT_EQ(star->StarOnly, 1);
    EXPECT_EQ(star->UsedOnCard, 0);
    EXPECT_EQ(star->ActiveOnCard, 1);
    EXPECT_EQ(star->ChannelMask, 1);
    // The board records a token 10 samples. Rounded up to the page of 64 samples, that is the 64
    // expected in its memory register below.
    EXPECT_EQ(star->RecordSamples, 10);
    EXPECT_EQ(star->PreTrigSamples, 0);
    EXPECT_EQ(star->MasterDivider, 1);
    EXPECT_EQ(rig.daq->ActiveCards.size(), 2u);
    EXPECT_EQ(rig.sim.Register(1, 10000), 64);
}

TEST_F(SpectrumCardsTest, RecordLengthsAreRoundedToWholeMemoryPages)
{
    // Times before and after the trigger with the lengths expected from them. Both parts are
    // rounded up to multiples of 64 separately: 100 becomes 128 and 900 becomes 960, together
    // 1088, although 1000 samples are wanted. With no time after the trigger, one page of 64 is
    // still recorded.
    struct Case {
        float preMs, postMs;
        int32_t pre, rounded, record, mem, post;
    };
    // At 1 kHz a millisecond is a sample.
    const Case cases[] = {
        {100, 900, 100, 128, 1000, 1088, 960},
        {64, 0, 64, 64, 64, 128, 64},
        {0, 1000, 0, 0, 1000, 1024, 1024},
    };
    SpcRig rig({MiBoard(0x3122)});
    rig.SetUsed({0});
    rig.data.Mode = dmRecording;
    rig.data.SampleRate = 1000;
    for (const Case& c : cases) {
        rig.Group(0)->SetPreTrigTime(c.preMs);
        rig.Group(0)->SetPostTrigTime(c.postMs);
        rig.daq->Initiate();
        rig.daq->EndThread();
        TSpectrumCard* card = rig.Card(0);
        SCOPED_TRACE(c.preMs);
        EXPECT_EQ(card->PreTrigSamples, c.pre);
        EXPECT_EQ(card->PreTrigRounded, c.rounded);
        EXPECT_EQ(card->RecordSamples, c.record);
        EXPECT_EQ(card->MemSamples, c.mem);
        EXPECT_EQ(rig.sim.Register(0, 10000), c.mem);
        EXPECT_EQ(rig.sim.Register(0, 10100), c.post);
        // The rest of the program sees the wanted length; the rounding concerns the board's memory
        // only.
        EXPECT_EQ(rig.daq->Count, c.record);
    }
}

// The registers of one MI card in live mode with a channel trigger.
TEST_F(SpectrumCardsTest, LiveProgrammingOfAnMIBoard)
{
    SpcRig rig({MiBoard(0x3122)}, "Channels50Ohm=1\nTrig50Ohm=1\nTrigOut=1\n");
    rig.SetUsed({0, 1});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 2000;
    rig.data.SampleRate = 50000;
    for (int i = 0; i < 8; ++i) {
        // Channel 3 gets a divisor of its own, so its range register must differ from that of
        // channel 0. A mix-up of channels would show.
        rig.data.Channels[i]->RangeDivisor = i == 3 ? -1.0 : 2.5;
        rig.data.Channels[i]->RawZero = 0.5 * i;
    }
    rig.trigger.Source = 2;
    rig.trigger.Mode = 1;
    rig.trigger.Direction = 1;
    // 2 ms at 50000 samples per second are 100 samples, the value expected in register 44000.
    rig.trigger.PulseWidth = 2.0f;   // ms: 100 samples
    rig.trigger.CondCount = 8;
    rig.trigger.SetCondCount();
    rig.trigger.Conditions[1]->Enabled = 1;
    rig.trigger.SourceChannel = rig.data.Channels[1];
    // Building the rig has already written registers during detection. Clearing the log here makes
    // the write lists below cover this start alone.
    rig.sim.LogClear();
    rig.daq->Initiate();
    rig.daq->EndThread();
    const auto R = [&](int32_t reg) { return rig.sim.Register(0, reg); };
    // In live mode the record is one block with the trigger in its middle. The two halves of 1000
    // are rounded to 1024 each, which gives the 2048 in register 10000.
    EXPECT_EQ(rig.Card(0)->RecordSamples, 2000);
    EXPECT_EQ(rig.Card(0)->PreTrigSamples, 1000);
    EXPECT_EQ(R(10000), 2048);
    EXPECT_EQ(R(10100), 1024);
    EXPECT_EQ(R(11000), 0x03);
    EXPECT_EQ(R(11010), 0);
    EXPECT_EQ(R(20000), 50000);
    // Channel registers lie 100 apart, so 30010 belongs to channel 0 and 30310 to channel 3. The
    // divisor 2.5 gives 2000, the -1 of channel 3 gives 10000.
    EXPECT_EQ(R(30010), 2000);
    EXPECT_EQ(R(30310), 10000);
    EXPECT_EQ(R(30030), 1);
    // Channel 7 is not in use but gets its 50 Ohm setting all the same: the input settings are
    // programmed for the whole board.
    EXPECT_EQ(R(30730), 1);
    EXPECT_EQ(R(30200), 200);   // Round(1.0 x 200)
    EXPECT_EQ(R(40100), 1);
    EXPECT_EQ(R(40110), 1);
    EXPECT_EQ(R(44000), 100);
    EXPECT_EQ(R(40000), 20040);   // one condition
    // Each channel has a trigger register at 40200 plus its number. The enabled condition of
    // channel 1 gets its mode, the channels without one get 10020.
    EXPECT_EQ(R(40201), 10010);
    EXPECT_EQ(R(40200), 10020);
    EXPECT_EQ(R(40207), 10020);
    EXPECT_EQ(rig.daq->MasterCard, rig.Card(0));
    EXPECT_EQ(rig.daq->TriggerCard, rig.Card(0));
    EXPECT_EQ(rig.Card(0)->Role, 1);
    // The mode register is cleared before it is set; register 0 cleared at Initiate.
    EXPECT_EQ(rig.sim.Writes(0, 40000), std::vector<int32_t>({0, 20040}));
    EXPECT_EQ(rig.sim.Writes(0, 0).front(), 0);
    // Two conditions: the combined trigger.
    rig.trigger.Conditions[2]->Enabled = 1;
    rig.trigger.Mode = 2;
    rig.trigger.Direction = 0;
    rig.daq->SetTrigMode();
    rig.daq->EndThread();
    // With a second condition enabled the main register changes from 20040 to 35000, and both
    // channels carry the same mode because it belongs to the trigger, not to the single condition.
    EXPECT_EQ(R(40000), 35000);
    EXPECT_EQ(R(40201), 10050);
    EXPECT_EQ(R(40202), 10050);
}

TEST_F(SpectrumCardsTest, TriggerModeRegisterByModeAndDirection)
{
    // One trigger setting and the registers it must lead to. In mode 5 the last digit follows tc:
    // direction 0 with tc 1 gives 20002, direction 1 with tc 0 gives 20011. PCI boards lack the
    // third direction, so direction 2 falls back to 20000. A mode the source does not offer writes
    // 0 for source 1 and leaves the channel register untouched for source 2.
    struct Case {
        bool pci;
        uint8_t source, mode, dir, tc;
        int32_t reg40000, reg40200;   // -1: not written in this run
    };
    const Case cases[] = {
        {false, 1, 1, 0, 0, 20000, -1}, {false, 1, 1, 1, 0, 20010, -1}, {false, 1, 1, 2, 0, 20030, -1},
        {true, 1, 1, 2, 0, 20000, -1},  {false, 1, 5, 0, 1, 20002, -1}, {false, 1, 5, 1, 0, 20011, -1},
        {false, 1, 3, 0, 0, 0, -1},     {false, 0, 1, 0, 0, 0, -1},     {false, 1, 0, 1, 0, 20010, -1},
        {false, 2, 1, 2, 0, 20040, 10030}, {false, 2, 2, 1, 0, 20040, 10040}, {false, 2, 3, 1, 1, 20040, 10014},
        {false, 2, 4, 0, 0, 20040, -1},    {false, 2, 5, 0, 1, 20040, 10002}, {false, 2, 6, 1, 1, 20040, 10042},
        {true, 2, 1, 0, 0, 10000, -1},     {true, 2, 1, 1, 0, 10010, -1},
        // Mode 0 (a stored trigger the setup frame never offers) is an edge.
        {false, 2, 0, 1, 0, 20040, 10010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pci " << c.pci << " source " << int(c.source) << " mode "
                                          << int(c.mode) << " dir " << int(c.dir));
        SpcRig rig({c.pci ? PciBoard() : MiBoard(0x3122)});
        rig.SetUsed({0});
        rig.data.Mode = dmLive;
        rig.trigger.Source = c.source;
        rig.trigger.Mode = c.mode;
        rig.trigger.Direction = c.dir;
        rig.trigger.TimeCondition = c.tc;
        rig.trigger.SetCondCount();
        rig.trigger.Conditions[0]->Enabled = 1;
        rig.trigger.SourceChannel = rig.data.Channels[0];
        rig.sim.LogClear();
        rig.daq->Initiate();
        rig.daq->EndThread();
        EXPECT_EQ(rig.sim.Register(0, 40000), c.reg40000);
        // The write log is used instead of the register value because the value alone could not
        // tell an untouched register from one that was set to 0.
        const std::vector<int32_t> w = rig.sim.Writes(0, 40200);
        if (c.reg40200 < 0)
            EXPECT_TRUE(w.empty());
        else
            EXPECT_EQ(w, std::vector<int32_t>({c.reg40200}));
    }
}

TEST_F(SpectrumCardsTest, PciChannelTriggerOnTheSecondChannel)
{
    SpcRig rig({PciBoard()});
    rig.SetUsed({0, 1});
    rig.data.Mode = dmLive;
    rig.trigger.Source = 2;
    rig.trigger.Mode = 1;
    rig.trigger.Direction = 1;
    rig.trigger.SourceChannel = rig.data.Channels[1];
    rig.trigger.Level1 = 1e9f;   // far above the range: clamped to 7 steps
    rig.daq->Initiate();
    rig.daq->EndThread();
    // The second channel adds 100 to the code: the same edge on the first channel is 10010.
    EXPECT_EQ(rig.sim.Register(0, 40000), 10110);
    EXPECT_EQ(rig.sim.Register(0, 42000), 7);
    EXPECT_EQ(rig.sim.Writes(0, 11000).size(), 0u);   // PCI boards get no channel mask
}

TEST_F(SpectrumCardsTest, LevelHalfAFullScaleAboveZeroIsClampedOnATwelveBitBoard)
{
    SpcRig rig({MiBoard(0x3122)});
    rig.SetUsed({0});
    rig.data.Mode = dmLive;
    TChannelData* y = rig.data.Channels[0];
    y->FullScale = 4096;
    rig.trigger.Source = 2;
    rig.trigger.Mode = 1;
    rig.trigger.SetCondCount();
    rig.trigger.Conditions[0]->Enabled = 1;
    rig.trigger.SourceChannel = y;
    // Levels are given in physical units. Taking zero and step from the channel's own conversion
    // lets the cases be written in raw counts, whatever scaling the channel has.
    const float zero = y->RawToValue(0), step = y->RawToValue(1) - zero;
    struct Case {
        float raw;
        int32_t steps;
    };
    // 128 steps over the full scale: raw 16 is one step each way.
    for (const Case c : {Case{2048, 127}, Case{16, 1}, Case{-2048, -127}, Case{0, 0}, Case{15, 0}}) {
        rig.trigger.Conditions[0]->Level1 = zero + c.raw * step;
        rig.daq->Initiate();
        rig.daq->EndThread();
        EXPECT_EQ(rig.sim.Register(0, 42000), c.steps) << c.raw;
    }
}

TEST_F(SpectrumCardsTest, RegisterErrorIsReportedWithTheBoardsErrorDetails)
{
    kvtest::ReportCollector sink;
    SpcRig rig({MiBoard(0x3122)});
    rig.SetUsed({0});
    rig.data.Mode = dmLive;
    rig.data.SampleRate = 5000;
    // The code 0x1234 appears in the message as decimal 4660, and the value 5000 there is the
    // sample rate that was being written.
    rig.sim.FailRegister(0, 20000, 0x1234);
    rig.daq->Initiate();
    rig.daq->EndThread();
    EXPECT_EQ(rig.daq->LastError.load(), 0);   // later accesses went on and succeeded
    const std::vector<std::string> t = sink.Messages();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "Spectrum driver error code: 4660; Register: 20000 ;Value: 5000 in module \"SpectrumCrad.SetError\"");
    // The work went on after the failed register.
    EXPECT_EQ(rig.sim.Register(0, 10000), 1024);
}

TEST_F(SpectrumCardsTest, DividerRejectedByABoardShowsTheMessage)
{
    // How the simulated board treats a divider, the writes expected and the message shown. In mode
    // 1 the 10 reads back as 5, so 20 is written and reads back as 10. In mode 2 it reads back as
    // 1, which doubling does not cure, so no second attempt follows.
    struct Case {
        int32_t mode;
        std::vector<int32_t> writes;
        const char* message;
    };
    // Card B runs 10 times slower than A; its board keeps what it is given,
    // half of it (so the driver doubles it), or always 1.
    const Case cases[] = {
        {0, {10}, ""},
        {1, {10, 20}, ""},
        {2, {10}, "Sample rate dividers not valid (set: 10; real: 1)"},
    };
    for (const Case& c : cases) {
        SimSpcBoard a = MiBoard(0x4520), b = MiBoard(0x4520);
        b.DividerMode = c.mode;
        SpcRig rig({a, b});
        std::vector<std::string> shown;
        rig.daq->OnShowMessage = [&](const std::string& s) { shown.push_back(s); };
        rig.SetUsed({0, 8});
        rig.data.Mode = dmLive;
        rig.Group(0)->RequestedRate = 1000000;
        rig.Group(1)->RequestedRate = 100000;
        rig.daq->SetCardRate(rig.Card(0));
        rig.daq->Initiate();
        rig.daq->EndThread();
        SCOPED_TRACE(c.mode);
        // The divider kept by the driver stays the true ratio of the rates, even when 20 had to be
        // written to get it.
        EXPECT_EQ(rig.Card(1)->MasterDivider, 10);
        EXPECT_EQ(rig.sim.Writes(1, 20040), c.writes);
        EXPECT_TRUE(rig.sim.Writes(0, 20040).empty());   // the master takes none
        if (*c.message)
            EXPECT_EQ(shown, std::vector<std::string>({c.message}));
        else
            EXPECT_TRUE(shown.empty());
    }
}

TEST_F(SpectrumCardsTest, InputProtectionOfMI31Boards)
{
    // The limit depends on the divisor only without 50 Ohm termination. With it the text gives an
    // effective value, and the number returned is its peak: 5 x 1.414, about 7.07.
    struct Case {
        double divisor;
        bool ohm50;
        const char* text;
        float max;
    };
    const Case cases[] = {
        {5.0, false, "max overvoltage protection = +/- 5V", 5.0f},
        {1.0, false, "max overvoltage protection = +/- 50V", 50.0f},
        {1.0, true, "max overvoltage protection = 5Vrms", float(5.0 * std::sqrt(2.0))},
    };
    for (const Case& c : cases) {
        SpcRig rig({MiBoard(0x4520), MiBoard(0x3122)}, c.ohm50 ? "Channels50Ohm=1\n" : "");
        // Channel 9 is the second channel of the second board, since the first board holds
        // channels 0 to 7. The driver must find the right card from the overall number.
        rig.data.Channels[9]->RangeDivisor = c.divisor;
        float mx = 0, mn = 0;
        std::string text;
        rig.daq->GetInputProtection(mx, mn, 9, text);
        EXPECT_EQ(text, c.text);
        EXPECT_FLOAT_EQ(mx, c.max);
        EXPECT_FLOAT_EQ(mn, -c.max);
        // The text still holds the previous answer, so the empty string shows that it is reset for
        // a board without a protection rule.
        rig.daq->GetInputProtection(mx, mn, 2, text);   // the MI.45 board keeps the base values
        EXPECT_EQ(text, "");
        EXPECT_FLOAT_EQ(mx, 9999999.0f);
    }
}

} // namespace
