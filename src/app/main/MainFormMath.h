#pragma once
// The main window's math list on the measure page: its channels computed on
// live data, the owner-drawn list, the trend diagram, the value log, the
// "MsrMth" block of setup files, and the Help menu's manual and home page.
// The window builds the controls and binds them to this part.
#include <cstdint>
#include <memory>

namespace kv {

class TMainForm;
class TMathListModel;
class TScopeCalc;
class TStream64;

class TMainFormMath {
public:
    explicit TMainFormMath(TMainForm& Form);
    ~TMainFormMath();
    TMainFormMath(const TMainFormMath&) = delete;
    TMainFormMath& operator=(const TMainFormMath&) = delete;

    void NewDataHandler();
    void PrepareMathItems();
    void StopLogging();
    TScopeCalc* NewMathItem(uint8_t Kind);
    void ResetMathList();
    void UpdateTrend(bool Paint);
    void WriteMsrMth(TStream64& Stream);
    void ReadMsrMth(TStream64* Stream);
    void AddChMathButtonClick(uint8_t Kind);
    // FromList: the list's double click at X (the first 20 pixels are the
    // shown box, which does not open the channel).
    void EditMathButtonClick(bool FromList = false, int X = 0);
    void DeleteMathButtonClick();
    void MathOkPanelClick();
    void MathListBoxMouseDown(int X, int Y);
    void TrendXButtonLeftMouseDown();
    void TrendXButtonRightMouseDown();
    void TrendPanelResize();
    void StoreLogButtonClick();
    void LogFileButtonClick();
    void TrendFileNameEditChange();
    void ShowLogFileName();
    void Manual1Click();
    void Halvenorhomepage1Click();

    std::unique_ptr<TMathListModel> MathModel;
    bool EditingGuard = false;

private:
    TMainForm& f_;
};

} // namespace kv
