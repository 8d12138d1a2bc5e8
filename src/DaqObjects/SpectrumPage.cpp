/*
 * Builds the hardware setup page for Spectrum cards and fills it with the cards a driver has
 * found. The page is first made with its heading, an empty table and the option boxes;
 * FillSpectrumCards later looks up the table and the result line and adds one row per card. The
 * two text helpers format that row's rate and memory size.
 */
#include "DaqObjects/SpectrumPage.h"

#include <algorithm>

#include "DaqObjects/CommonDaq.h"
#include "platform/SysUtils.h"

namespace kv {

THardwarePage SpectrumHardwarePage()
{
    THardwarePage p;
    p.Name = "SpectrumPanel";
    // Below the heading, as high as its text: a card library that did not
    // load is named with the loader's reason, several lines long.
    p.Items = {HardwareText("Spectrum hardware", {16, 14, 300, 20}, true),
               HardwareFound("SpectrumTypeLabel", {16, 38, 608, 20})};
    THardwareItem grid;
    grid.Kind = THardwareItemKind::Table;
    grid.Name = "SpectrumGrid";
    grid.Place = {16, 62, 608, 150};
    grid.Cells = {{" ID", " Name", " Sample rate", " AI channels", " AI resolution", " Memory size"}};
    p.Items.push_back(grid);
    p.Items.push_back(HardwareCheck("Trig50OhmCB", "Trigger 50 Ohm", {16, 222, 280, 20}, "Spectrum", "Trig50Ohm"));
    p.Items.push_back(
        HardwareCheck("Channels50OhmCB", "Channels 50 Ohm", {16, 244, 280, 20}, "Spectrum", "Channels50Ohm"));
    p.Items.push_back(HardwareCheck("DiffInputCB", "Differential input", {16, 266, 280, 20}, "Spectrum", "DiffInput"));
    p.Items.push_back(
        HardwareCheck("TrigOutCB", "Output trigger if anlog trigger", {16, 288, 280, 20}, "Spectrum", "TrigOut"));
    return p;
}

std::string SpectrumRateText(int32_t MaxRate)
{
    // Integer division drops the fraction: 2500000 gives "2 Ms/s" and 999999 gives "999 ks/s".
    if (MaxRate >= 1000000) return IntToStr(MaxRate / 1000000) + " Ms/s";
    return IntToStr(MaxRate / 1000) + " ks/s";
}

std::string SpectrumMemoryText(int64_t Bytes)
{
    return IntToStr(Round((long double)Bytes / 1024.0L / 1024.0L)) + " MB";
}

void FillSpectrumCards(THardwarePage& Page, const TCommonDaq& Daq, const std::function<int64_t(int32_t)>& CardId)
{
    THardwareItem* grid = Page.Item("SpectrumGrid");
    THardwareItem* line = Page.FoundItem();
    // With no card found, or no place to write to, the base class fills the page. The qualified
    // call matters: a driver's override calls this function, so a virtual call would come straight
    // back here.
    if (!Daq.Found || !grid || !line) {
        Daq.TCommonDaq::FillHardwarePage(Page);
        return;
    }
    for (int i = 0; i < std::min<int>(Daq.CardCount, TCommonDaq::MaxCards); ++i) {
        const TCommonCard* c = Daq.Cards[size_t(i)].get();
        if (!c) continue;
        grid->Cells.push_back({IntToStr(CardId(i)), c->CardName, SpectrumRateText(c->MaxCardRate),
                               IntToStr(c->ChannelsOnCard), IntToStr(c->Bits), SpectrumMemoryText(c->MemorySize)});
    }
    line->Text = "Found";
}

} // namespace kv
