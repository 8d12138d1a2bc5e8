#pragma once
// The main window's math list on the measure page: its channels computed on
// live data, the owner-drawn list, the trend diagram, the value log, the
// "MsrMth" block of setup files, and the Help menu's manual and home page.
// The part builds and owns its controls (the measure panel with its setup
// frames and trend under the display frames, the list, buttons and log
// controls of the left column's "Measure" page, the Help items); what it
// needs of the window around it is TMathHost.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QObject;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUrl;
class QWidget;
class QFrame;

namespace kv {

class TEventHook;
class THScopeButton;
class TMainSession;
class TMainSettings;
class TMathListModel;
class TMathSetupFrame;
class TScopeCalc;
class TCommonDaq;
class TStream64;
class TTechGraph;
class TTechGraphWidget;
class TTwoParamMathFrame;

// What the math part uses of the window.
class TMathHost {
public:
    virtual ~TMathHost() = default;
    // The window, for the part's message boxes.
    virtual QWidget* Window() = 0;
    // [General] Manual reader.
    virtual std::string ManualReader() = 0;
    // The window's save-file dialog (empty when cancelled).
    virtual std::string SaveFileDialog(const std::string& Caption, const std::string& Filter,
                                       const std::string& Start, const std::string& Extension) = 0;
};

// The part's controls.
struct TMathControls {
    QFrame* MeasurePanel = nullptr;   // under the display frames on the measure page
    TMathSetupFrame* MathSetupFrame1 = nullptr;
    QStackedWidget* TrendNotebook = nullptr;
    TTwoParamMathFrame* TwoParamMathFrame1 = nullptr;
    QFrame* TrendPanel = nullptr;
    TTechGraph* TrendGraph = nullptr;   // owned by its view
    TTechGraphWidget* TrendGraphView = nullptr;
    QFrame* TrendZoomPanel = nullptr;
    THScopeButton* TrendXButton = nullptr;
    QStackedWidget* TrendControlNotebook = nullptr;
    QPushButton* AddChMathButton = nullptr;
    QPushButton* AddForMathButton = nullptr;
    QPushButton* EditMathButton = nullptr;
    QPushButton* DeleteMathButton = nullptr;
    QPushButton* MathOkPanel = nullptr;
    QListWidget* MathListBox = nullptr;
    QToolButton* StoreLogButton = nullptr;
    QLineEdit* TrendFileNameEdit = nullptr;
    QPushButton* LogFileButton = nullptr;
    QAction* Manual1 = nullptr;
    QAction* Halvenorhomepage1 = nullptr;
    QLabel* RegLine5Label = nullptr;
    // The desktop's opener of a document or address, and the program that
    // opens the manual, started without a shell; tests replace them.
    std::function<bool(const QUrl&)> OpenUrl;
    std::function<bool(const std::string& program, const std::string& file)> StartProgram;
};

class TMainFormMath {
public:
    TMainFormMath(TMainSession& Session, TMathHost& Host);
    ~TMainFormMath();
    TMainFormMath(const TMainFormMath&) = delete;
    TMainFormMath& operator=(const TMainFormMath&) = delete;

    // ---- building (in the window's order of creation) ------------------------
    // The measure panel with the measurement frame, on the measure page.
    void BuildMeasurePanel(QWidget* MeasurePage);
    // The panel hidden in its page, once the window has made what it holds.
    void PlaceMeasurePanel();
    // The rest: the panel moved under the display frames (BackPanel) with
    // the formula frame and the trend, the list and the log controls on the
    // measure page, the Help items before About, the home page's address on
    // the logo panel.
    void BuildControls(QWidget* MeasurePage, QWidget* BackPanel, QMenu* HelpMenu, QAction* About,
                       QWidget* LogoPanel);
    // The list model and the trend's axes; the list's first measurement.
    void Initiate();

    // ---- what the window asks ---------------------------------------------------
    QFrame* MeasurePanel() const { return ui_.MeasurePanel; }
    void ShowMeasurePanel(bool Shown);
    // The measurement the frame edits, none without one.
    TScopeCalc* EditedMathItem() const;
    // The measurement frame on the live data as the preview starts.
    void InitiateMeasureFrame();
    // The frame's time window on the active graph.
    void ShowTimeWindow();
    // The trend emptied and drawn so (a driver change).
    void ClearTrend();
    bool HasModel() const { return MathModel != nullptr; }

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
    friend struct TMainFormTestAccess;
    TMainSession& session_;
    TMathHost& host_;
    TMathControls ui_;
    // The events of the trend panel and the list, and the controls' signal
    // connections: they end with the part, before its controls go with the
    // window.
    std::unique_ptr<TEventHook> events_;
    std::unique_ptr<QObject> context_;
};

} // namespace kv
