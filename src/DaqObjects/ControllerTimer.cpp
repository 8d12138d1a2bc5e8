/*
 * Drives live acquisition from a Qt timer: each tick fetches data from the current driver, colours
 * the status display by the number of blocks due, redraws the frame and reports the timings.
 * StartTest prepares the data set and driver before starting the timer, and StopTest halts the
 * timer before closing them down. Despite the class name no thread is created here; ticks arrive
 * through the event loop of the timer's thread, so a slow fetch or redraw delays that loop.
 * Display changes made during a run are marked as pending and taken up at the end of a tick.
 */
#include "DaqObjects/ControllerTimer.h"

#include <cstdio>
#include <exception>

#include <QTimer>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqGlobals.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace kv {

TControllerThread::TControllerThread(TControllerHost* host, TAcqStatusDisplay* display)
    : Host(host), Display(display), Timer(std::make_unique<QTimer>())
{
    Frequency = PerfFrequency();
    // MsBetween divides by the frequency, so it must not be zero.
    if (Frequency <= 0) Frequency = 1;
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setInterval(3);
    QObject::connect(Timer.get(), &QTimer::timeout, [this] { OnTimer(); });
}

TControllerThread::~TControllerThread() = default;

bool TControllerThread::Enabled() const { return Timer->isActive(); }
int TControllerThread::Interval() const { return Timer->interval(); }

// The current scope data set takes precedence; the driver's own is the fallback, and the result is
// null when there is neither.
TGData* TControllerThread::CurrentData() const
{
    if (TScopeData* d = CurrentDataSet()) return d;
    TCommonDaq* daq = Host ? Host->CurrentDaq() : nullptr;
    return daq ? daq->DataSet : nullptr;
}

double TControllerThread::MsBetween(int64_t a, int64_t b) const
{
    return double(b - a) * 1000.0 / double(Frequency);
}

void TControllerThread::StartTest()
{
    Guarded("ControllerThread.StartTest", [&] {
        if (ShownAnalysis == 0) SetShownAnalysis(1);
        SetDisplays();
        TGData* data = CurrentData();
        if (data) {
            // Block size and mode must be set before Initiate, which reads both from its data set:
            // an idle mode there would make it list unused channels as well.
            data->BlockSize = DaqLiveBlockSize();
            data->Mode = dmLive;
            for (int g = 0; g < data->Groups.Count(); ++g)
                if (auto* sg = dynamic_cast<TScopeChannelGroup*>(data->Groups[g])) {
                    // Times count from the trigger, so 100 before and 400 after give a range from
                    // -100 to 400.
                    sg->LoadedDataStart = -sg->GetPreTrigTime();
                    sg->LoadedDataEnd = sg->GetPostTrigTime();
                }
        }
        if (TCommonDaq* daq = Host ? Host->CurrentDaq() : nullptr) daq->Initiate();
        if (Host) Host->PrepareMathItems();
        if (data) data->StartTime = Now();
        Stopped = 0;
        Timer->start();
        // The tick handler cannot run until control returns to the event loop, so these stamps are
        // in place before the first tick. A zero TickPeriod tells that tick to take its elapsed
        // time unsmoothed.
        LastTickCount = PerfCounterNow();
        LastDataCount = LastTickCount;
        TickPeriod = 0.0f;
    });
}

void TControllerThread::StopTest()
{
    TCommonDaq* daq = Host ? Host->CurrentDaq() : nullptr;
    if (daq && daq->DeviceCode == NetworkClientCode && Host) Host->StopRemoteAcquisition();
    // Stopped before the data set and driver are closed down, so that no later tick fetches from
    // them.
    Timer->stop();
    Stopped = 1;
    if (TGData* data = CurrentData()) data->AcquisitionStopped();
    if (daq) daq->Clear();
}

void TControllerThread::SetShowChannel(int32_t Channel)
{
    ShowChannel = Channel;
    if (Stopped)
        SetDisplays();
    else
        DisplayChangePending = 1;
}

void TControllerThread::SetShownAnalysis(int32_t N)
{
    ShownAnalysis = N;
    // Applying an analysis change does nothing more than clear the mark.
    if (Stopped)
        AnalysisChangePending = 0;
    else
        AnalysisChangePending = 1;
}

void TControllerThread::SetDisplays()
{
    DisplayChangePending = 0;
}

void TControllerThread::Execute()
{
    // A tick can be entered again if something it calls runs an event loop, such as a dialog; the
    // inner one is dropped.
    if (Busy) return;
    Busy = 1;
    // Busy is cleared on every way out, so one failed tick does not stop all
    // later ones.
    struct BusyReset {
        uint8_t& b;
        ~BusyReset() { b = 0; }
    } reset{Busy};
    Guarded("ControllerThread.Execute", [&] {
        CurrentTickCount = PerfCounterNow();
        const double elapsed = MsBetween(LastTickCount, CurrentTickCount);
        if (TickPeriod == 0.0f)
            TickPeriod = float(elapsed);
        else
            TickPeriod = float(0.2 * elapsed + 0.8 * double(TickPeriod));
        LastTickCount = CurrentTickCount;

        SectionStart = PerfCounterNow();
        if (TCommonDaq* daq = Host ? Host->CurrentDaq() : nullptr) daq->GetMonitorData();
        SectionEnd = PerfCounterNow();
        // Must be worked out before SyncDisplay, which reuses both section stamps for the drawing
        // time.
        CardTime = float(MsBetween(SectionStart, SectionEnd));

        SyncDisplay();

        if (DisplayChangePending) SetDisplays();
        if (AnalysisChangePending) AnalysisChangePending = 0;
    });
}

void TControllerThread::SyncDisplay()
{
    Guarded("ControllerThread.SyncDisplay", [&] {
        TCommonDaq* daq = Host ? Host->CurrentDaq() : nullptr;
        const int16_t status = daq ? daq->Status : 0;
        LastCheckCount = PerfCounterNow();
        if (status == 0) {
            // Ticks come faster than blocks may, so an empty one leaves the colour alone until 100
            // ms have passed since the last green status.
            if (MsBetween(LastDataCount, LastCheckCount) > 100.0) {
                StatusColor_ = clYellow;
                if (Display) Display->SetStatusColor(clYellow);
            }
        } else if (status == 1) {
            StatusColor_ = clGreen;
            LastDataCount = LastCheckCount;
            if (Display) {
                Display->SetStatusColor(clGreen);
                Display->RepaintStatus();
            }
        } else {
            // Reached with several blocks due, and also with the negative status after a counter
            // wrap. LastDataCount stays as it was, so an empty tick soon after may turn yellow at
            // once.
            StatusColor_ = clRed;
            if (Display) Display->SetStatusColor(clRed);
        }

        SectionStart = PerfCounterNow();
        TGData* data = CurrentData();
        // A blocked display skips the drawing, but a missing data set does not.
        if (!(data && data->DisplayBlocked) && Host) Host->DrawCurrentFrame();
        SectionEnd = PerfCounterNow();
        DrawTime = float(MsBetween(SectionStart, SectionEnd));

        RefreshText_ = Format("  Refresh time: %3.0f ms C: %3.0f ms D: %3.0f ms",
                              {TickPeriod, CardTime, DrawTime});
        if (Display) Display->SetRefreshText(RefreshText_);
    });
}

void TControllerThread::OnTimer()
{
    // Nothing may leave a Qt event: a report that found no handler to take
    // it comes back here and goes to stderr.
    try {
        Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception in the acquisition tick\n");
    }
}

} // namespace kv
