#pragma once
// The acquisition tick: a 3 ms timer on the main thread that pulls new data
// from the current driver, colours the status panel, lets the current display
// frame draw and shows how long tick, driver and drawing took.
#include <cstdint>
#include <memory>
#include <string>

class QTimer;

namespace kv {

class TCommonDaq;
class TGData;

// What the main window's status bar shows of the tick; it implements this.
class TAcqStatusDisplay {
public:
    virtual ~TAcqStatusDisplay() = default;
    // The status panel's colour (0x00BBGGRR).
    virtual void SetStatusColor(uint32_t Color) = 0;
    // Repaint the status panel now, not at the next pass of the event loop.
    virtual void RepaintStatus() = 0;
    // The caption of the time panel.
    virtual void SetRefreshText(const std::string& Text) = 0;
};

// The main window as the tick sees it.
class TControllerHost {
public:
    virtual ~TControllerHost() = default;
    virtual TCommonDaq* CurrentDaq() = 0;
    // DrawData of the current display frame; false when there is none.
    virtual bool DrawCurrentFrame() = 0;
    virtual void PrepareMathItems() = 0;
    // Tells the remote instance to stop (network-client source).
    virtual void StopRemoteAcquisition() = 0;
};

class TControllerThread {
public:
    static constexpr uint32_t clYellow = 65535;
    static constexpr uint32_t clGreen = 32768;
    static constexpr uint32_t clRed = 255;
    static constexpr int16_t NetworkClientCode = 3323;

    TControllerThread(TControllerHost* Host, TAcqStatusDisplay* Display);
    ~TControllerThread();
    TControllerThread(const TControllerThread&) = delete;
    TControllerThread& operator=(const TControllerThread&) = delete;

    int32_t ShowChannel = -1;
    uint8_t DisplayChangePending = 0;
    uint8_t AnalysisChangePending = 0;
    uint8_t Stopped = 1;
    uint8_t Busy = 0;
    int32_t ShownAnalysis = 0;
    float CardTime = 0.0f;
    float DrawTime = 0.0f;
    float TickPeriod = 0.0f;
    int64_t SectionStart = 0;
    int64_t SectionEnd = 0;
    int64_t LastTickCount = 0;
    int64_t CurrentTickCount = 0;
    int64_t LastDataCount = 0;
    int64_t LastCheckCount = 0;
    int64_t Frequency = 1;

    void StartTest();
    void StopTest();
    void SetShowChannel(int32_t Channel);
    void SetShownAnalysis(int32_t N);
    // The timer handler; tests call it directly with an injected clock.
    void Execute();
    // Reports and returns.
    void SyncDisplay();
    void SetDisplays();

    bool Enabled() const;
    int Interval() const;
    // The last refresh text shown and the last status colour set.
    const std::string& RefreshText() const { return RefreshText_; }
    uint32_t StatusColor() const { return StatusColor_; }

private:
    void OnTimer();
    TGData* CurrentData() const;
    double MsBetween(int64_t a, int64_t b) const;

    TControllerHost* Host;
    TAcqStatusDisplay* Display;
    std::unique_ptr<QTimer> Timer;
    std::string RefreshText_;
    uint32_t StatusColor_ = 0;
};

} // namespace kv
