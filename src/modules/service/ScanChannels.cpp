/*
 * Walks the bus from address 0 to LastAddress and adds a memo line for each device that replies.
 * The bus master decodes replies into the records its Current pointers name, so FormShow must lend
 * it this object's records before a scan, and FormHide takes them back. Scan blocks its caller and
 * pumps window events between bus checks; button clicks therefore arrive in the middle of it and
 * steer it through StopFlag, restart_ and Closed.
 */
#include "modules/service/ScanChannels.h"

#include <chrono>
#include <thread>

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"

namespace kv {

void BreatheWithEvents(TVoskModules& bus, int ms)
{
    // Event handlers run inside this loop, so callers must recheck their own state afterwards. The
    // time the handlers take comes on top of ms.
    for (int i = 0; i < ms; ++i) {
        if (bus.Ui.ProcessMessages)
            bus.Ui.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TScanChannels::TScanChannels(TModuleFormHost host) : host_(std::move(host)), rmx_(this), algoDue_(this)
{
    StopCaption = MsgStrings().GetMsg("ScanModStop");
}

void TScanChannels::Notify()
{
    if (Changed)
        Changed();
}

void TScanChannels::Process()
{
    if (host_.Bus->Ui.ProcessMessages)
        host_.Bus->Ui.ProcessMessages();
}

void TScanChannels::FormShow()
{
    TVoskModules& bus = *host_.Bus;
    bus.CurrentModule = &module_;
    bus.CurrentRmx = &rmx_;
    bus.CurrentAlgoDue = &algoDue_;
    StartTimerEnabled = true;
}

void TScanChannels::FormHide()
{
    // The check thread and the fill-rack wizard use the references later:
    // they go back to the bus master's own records, never to freed ones.
    TVoskModules& bus = *host_.Bus;
    bus.CurrentModule = nullptr;
    bus.CurrentRmx = &bus.ScratchRmx();
    bus.CurrentAlgoDue = &bus.ScratchAlgoDue();
}

void TScanChannels::StartTimerTimer()
{
    StartTimerEnabled = false;
    Scan();
}

void TScanChannels::Scan()
{
    // A restart asked for while a scan waits on the bus begins only when that
    // scan has returned, never inside its bus transaction.
    if (running_) {
        restart_ = true;
        return;
    }
    running_ = true;
    Guarded("ScanChannelsForm.StartTimerTimer", [&] {
        TVoskModules& bus = *host_.Bus;
        const TMsgStrings& msg = MsgStrings();
        do {
            restart_ = false;
            StopFlag = 0;
            Memo.clear();
            Notify();
            int a = 0;
            for (; a <= LastAddress && !Closed; ++a) {
                GroupCaption = msg.GetMsg("ScanChannel") + " " + std::to_string(a) + " ";
                Notify();
                // Remote modules and analysers are asked at 255 in place of 0: with LastAddress
                // 254 they get 255, 1, 2 and so on to 254, while amplifier modules get 0 to 254.
                const int far = a == 0 ? 255 : a;
                if (host_.Settings.UseVyrp) {
                    // Each address is read afresh: a record left from the
                    // previous one would keep that module's serial number.
                    module_.ClearSettings();
                    bus.Answer.clear();
                    bus.ModuleCheck(a);
                    if (!bus.Answer.empty())
                        Memo.push_back(module_.CopyToString());
                    Notify();
                    Process();
                }
                if (host_.Settings.UseRmx && !restart_ && !Closed) {
                    rmx_.RmxClear();
                    bus.Answer.clear();
                    bus.RmxCheck(far);
                    if (!bus.Answer.empty())
                        Memo.push_back(rmx_.RmxCopyToString());
                    Notify();
                    Process();
                }
                if (host_.Settings.AlgoDueOn() && !restart_ && !Closed) {
                    // Presence is judged by the serial number here, not by Answer, so the previous
                    // one must go first.
                    algoDue_.SerialNumber.clear();
                    bus.AlgoDueCheck(far, true);
                    if (!algoDue_.SerialNumber.empty())
                        Memo.push_back(algoDue_.AlgoDueCopyToString());
                    Notify();
                    BreatheWithEvents(bus, 10);
                }
                if (StopFlag || restart_)
                    break;
            }
            // After a full pass StopButtonClick, entered with StopFlag 0, sets it to 1 and offers
            // the start caption; the next click scans again from address 0.
            if (!restart_ && a > LastAddress) {
                StopFlag = 0;
                StopButtonClick();
            }
        } while (restart_ && !Closed);
    });
    // Outside the guarded block, so that a failed scan does not leave running_ set and turn later
    // starts into mere restart requests.
    running_ = false;
    Notify();
}

void TScanChannels::StopButtonClick()
{
    Guarded("ScanChannelsForm.StopButtonClick", [&] {
        const TMsgStrings& msg = MsgStrings();
        // A start click while the stopped scan still finishes its address only sets restart_
        // through Scan; the outer call then begins again at 0.
        if (StopFlag) {
            StopFlag = 0;
            StopCaption = msg.GetMsg("ScanModStop");
            Notify();
            Scan();
        } else {
            StopFlag = 1;
            StopCaption = msg.GetMsg("ScanModStart");
            Notify();
        }
    });
}

void TScanChannels::ExitButtonClick()
{
    StopFlag = 1;
    Closed = true;
    Notify();
}

} // namespace kv
