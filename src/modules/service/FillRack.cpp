#include "modules/service/FillRack.h"

#include <algorithm>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"

namespace kv {

TFillRack::TFillRack(TModuleFormHost host) : host_(std::move(host)) {}

void TFillRack::Notify()
{
    if (Changed)
        Changed();
}

void TFillRack::Close()
{
    Closed = true;
    Notify();
}

void TFillRack::Redraw()
{
    if (host_.SetDisplay)
        host_.SetDisplay();
}

int32_t TFillRack::ChannelCount() const
{
    TCommonDaq* daq = AskDriver(host_.Driver);
    TGData* data = host_.DataSet ? host_.DataSet() : nullptr;
    if (!daq || !data)
        return 0;
    return std::max<int32_t>(0, std::min<int32_t>(daq->ChannelCount, data->Channels.Count()));
}

TChannelData* TFillRack::Channel(int32_t i) const
{
    TGData* data = host_.DataSet ? host_.DataSet() : nullptr;
    return data && i >= 0 && i < data->Channels.Count() ? data->Channels[i] : nullptr;
}

void TFillRack::ChannelInstruction()
{
    const TMsgStrings& msg = MsgStrings();
    TVoskModule* m = host_.Bus->CurrentModule;
    EventLabel = msg.GetMsg("FillRackInsertModule") + std::to_string(m ? m->ChannelNumber : ChannelIndex) + " :";
    CommandLabel.clear();
    CommandLabelVisible = true;
    if (host_.Settings.UseVyrp)
        CommandLabel = msg.GetMsg("UpperDaqButton") + "\n\r";
    if (host_.Settings.UseRmx)
        CommandLabel += msg.GetMsg("InsertRmxModule") + "\n\r";
    if (host_.Settings.AlgoDueOn()) {
        CommandLabel += msg.GetMsg("EnterAlgodue");
        AlgoDueVisible = true;
    }
    Notify();
}

void TFillRack::UpdateChannelUnits(int32_t channel)
{
    TChannelData* ch = Channel(channel);
    if (!ch)
        return;
    TVoskModule* m = ch->GetModule();
    if (m && m->ModuleType != mtDirect) {
        ch->SetdefaultDaqUnit(m->ModuleType);
    } else if (ch->DefaultTexts) {
        ch->Quantity = "-";
        ch->Unit = "-";
    }
}

void TFillRack::StartTimerTimer()
{
    Guarded("FillRackForm.StartTimerTimer", [&] {
        if (Mode == TFillRackMode::WholeRack) {
            FillRack();
            Close();
        } else {
            Fill.Visible = true;
            Skip.Visible = false;
            Finish.Visible = false;
            EventLabel = MsgStrings().GetMsg("ModuleQuestion");
            Notify();
        }
    });
}

void TFillRack::FillRack()
{
    TVoskModules& bus = *host_.Bus;
    Guarded("FillRackForm.FillRack", [&] {
        const TMsgStrings& msg = MsgStrings();
        Fill.Visible = false;
        Skip = {true, msg.GetMsg("FillRackSkip")};
        Finish = {true, msg.GetMsg("FillRackFinish")};
        Notify();
        // Without a driver there is nothing to fill; the loop never passes
        // the data set's channels.
        const int32_t n = ChannelCount();
        for (int32_t i = 0; i < n && !abandoned_; ++i) {
            TChannelData* ch = Channel(i);
            bus.CurrentModule = ch->GetModule();
            ChannelIndex = i;
            ChannelInstruction();
            bus.FillRackStep(i);
            UpdateChannelUnits(i);
            Redraw();
            if (bus.Busy == 0)
                ch->CardGain = 1.0;
            if (bus.Busy == -1) {
                bus.Busy = 0;
                for (int32_t k = i; k < n; ++k)
                    if (TChannelData* later = Channel(k))
                        if (TVoskModule* m = later->GetModule())
                            m->ClearSettings();
                Redraw();
                break;
            }
        }
    });
    // A Skip on the last channel would leave the word at 1 and the module
    // checks idle until some reply reset it.
    bus.Busy = 0;
}

void TFillRack::SkipButtonClick()
{
    host_.Bus->Busy = 1;
}

void TFillRack::FinishButtonClick()
{
    host_.Bus->Busy = -1;
}

void TFillRack::Abandon()
{
    abandoned_ = true;
    if (host_.Bus->Busy == 2)
        host_.Bus->Busy = 1;   // ends the wait like Skip
}

void TFillRack::FillButtonClick()
{
    TVoskModules& bus = *host_.Bus;
    Guarded("FillRackForm.FillButtonClick", [&] {
        Fill.Visible = false;
        Skip.Visible = false;
        Clear.Visible = false;
        Finish = {true, "Cancel"};
        Notify();
        ChannelInstruction();
        TVoskModule* m = bus.CurrentModule;
        bus.FillRackStep(m ? m->ChannelNumber : ChannelIndex);
        UpdateChannelUnits(ChannelIndex);
        Redraw();
        if (bus.Busy == 0)
            if (TChannelData* ch = Channel(ChannelIndex))
                ch->CardGain = 1.0;
    });
    bus.Busy = 0;
    Close();
}

void TFillRack::ClearModuleButtonClick()
{
    TVoskModules& bus = *host_.Bus;
    Guarded("FillRackForm.ClearModuleButtonClick", [&] {
        // Only a device that answers at this channel's address is cleared:
        // it is asked again first, so that the device found last somewhere
        // else is never sent back to address 0.
        const int32_t address = ChannelIndex == 0 ? 255 : ChannelIndex;
        bool cleared = false;
        if (host_.Settings.UseRmx && bus.CurrentRmx) {
            TRmxModule* r = bus.CurrentRmx;
            r->RmxClear();
            bus.RmxCheck(address);
            if (r->Model > 0) {
                bus.RmxSet(0, true);
                r->Model = 0;
                cleared = true;
            }
        }
        if (!cleared && host_.Settings.AlgoDueOn() && bus.CurrentAlgoDue) {
            TAlgoDueModule* d = bus.CurrentAlgoDue;
            d->SerialNumber.clear();
            bus.AlgoDueCheck(address, true);
            if (!d->SerialNumber.empty()) {
                bus.AlgoDueSetAddress(0);
                d->SerialNumber.clear();
            }
        }
        if (TChannelData* ch = Channel(ChannelIndex)) {
            TVoskModule* m = ch->GetModule();
            if (m && m->ModuleType != mtDirect) {
                m->ClearSettings();
                if (ch->DefaultTexts) {
                    ch->Quantity = "-";
                    ch->Unit = "-";
                }
            }
        }
        Redraw();
    });
    Close();
}

void TFillRack::CancelModuleButtonClick()
{
    Guarded("FillRackForm.CancleModuleButtonClick", [&] {
        Close();
    });
}

void TFillRack::SetAlgodueButtonClick()
{
    TVoskModules& bus = *host_.Bus;
    Guarded("FillRackForm.SetAlgodueButtonClick", [&] {
        bus.Busy = 0;
        if (bus.Ui.ProcessMessages)
            bus.Ui.ProcessMessages();
        if (bus.CurrentAlgoDue) {
            bus.CurrentAlgoDue->SerialNumber = AlgodueSN;
            bus.AlgoDueSetAddress(ChannelIndex == 0 ? 255 : ChannelIndex);
        }
    });
}

} // namespace kv
