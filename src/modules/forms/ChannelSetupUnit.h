#pragma once
// TChannelSetupForm: the channel setup dialog, a thin Qt view over
// TChannelSetupLogic. Every widget carries the name of its control
// (objectName); the view copies the control states into the widgets with
// their signals blocked and passes only the user's own changes to the
// handlers. exec() returns 1 for OK and 2 for Cancel (also the close box
// and Escape).
//
// How the main window opens it for a channel (once created, it is reused,
// and asks for the current driver through the source it was given once):
//   StopModuleCheck();                      // not in sibling mode
//   form->SetModules(Modules); form->SetChannel(ch);
//   form->SetEnvironment(env);              // settings, tick state
//   form->setWindowTitle(GetMsg("ChanSetupName") + " " + index);
//   form->ShowTestPanel(ShowTest && driver->TestOutput());
//   form->Initiate(); form->exec();
//   SetupFrame.SetDisplay(); StartModuleCheck();   // not in sibling mode
#include <QDialog>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modules/forms/ChannelSetupLogic.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace kv {

class TSetupComboWidget;

class TChannelSetupForm : public QDialog {
public:
    explicit TChannelSetupForm(QWidget* parent = nullptr);
    ~TChannelSetupForm() override;

    TChannelSetupLogic& Logic() { return *logic_; }

    void SetModules(TVoskModules* modules) { logic_->Modules = modules; }
    void SetDriverSource(TDriverSource source) { logic_->DriverSource = std::move(source); }
    void SetChannel(TChannelData* channel) { logic_->Channel = channel; }
    void SetEnvironment(const TChannelSetupEnvironment& env) { logic_->Env = env; }
    void ShowTestPanel(bool show);
    // Loads the form from the channel (Initiate) and shows the result.
    void Initiate();

    // Copies every control state into its widget (signals blocked).
    void Sync();
    // The live-value timer's handler (tests call it instead of waiting).
    void DaqTimerTick();
    // The widget of a control name.
    QWidget* Control(const std::string& name) const;
    QTimer* DaqTimer() const { return timer_; }

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A handler of the logic that is told which control sent the change.
    using TSenderHandler = void (TChannelSetupLogic::*)(TSetupCtl* sender);
    // The controls of one bridge page; see BridgePages.
    struct TBridgePageRow {
        const char* Name;
        bool FirstRevision;
        TSetupCtl& ConfigLabel;
        TSetupCombo& Config;
        TSetupCombo* Shunt;
        TSetupCtl& Options;
        TSetupCtl& ExcLabel;
        TSetupCombo& Exc;
        TSetupCtl* ExcUnit;
        TSetupCheck& Short;
        TSetupCheck& ShuntCal;
        TSetupCtl* OffsetLabel;
        TSetupCombo* Offset;
        TSetupCtl* OffsetUnit;
        TSetupCtl* ZeroOffsetLabel;
        TSetupCtl* ZeroOffsetValue;
        TSetupCtl& SensorZero;
        std::function<void()> SensorZeroClick;
        TSetupCtl& AmplZero;
        std::function<void()> AmplZeroClick;
        TSetupCtl& Adv;
        std::function<void()> AdvClick;
    };

    // The form's parts, top to bottom, and the pages of its two module page
    // sets, each from its own builder.
    void Build();
    QWidget* BuildChannelBox();
    QWidget* BuildGeneralPanel();
    QWidget* BuildMathPanel();
    QWidget* BuildNIDSAPanel();
    QWidget* BuildModuleBox();
    QWidget* BuildNModulesBox();
    void BuildModulePages();
    void BuildVyrpBridgePage();
    void BuildVoltagePage();
    void BuildChargeAPage();
    void BuildFreqAPage();
    void BuildChargeBPage();
    std::array<TBridgePageRow, 3> BridgePages();
    void BuildBridgePage(const TBridgePageRow& row);
    void BuildResistorPage();
    void BuildVyrnPages();
    void BuildThermoPage();
    void BuildScaling(QVBoxLayout* main);
    QWidget* BuildPointsPage();
    QWidget* BuildFunctionPage();
    QWidget* BuildBridgeCalPage();
    QWidget* BuildBarGraph();
    QWidget* BuildButtons();

    // Rows the pages share: a label and its choices (radio buttons), a label
    // with a list and its unit, the shunt types with their note.
    void ChoiceRow(QGridLayout* g, int row, TSetupCtl& label, std::initializer_list<TSetupCheck*> choices,
                   TSenderHandler handler = &TChannelSetupLogic::RangeComboBoxChange);
    void ValueRow(QGridLayout* g, int row, TSetupCtl& label, TSetupCombo& box, std::function<void()> change,
                  TSetupCtl* unit);
    void ShuntTypeRows(QGridLayout* g, TSetupCtl& label, std::initializer_list<TSetupCheck*> shunts,
                       TSenderHandler handler, TSetupCtl& note);
    static QGridLayout* PageGrid(QWidget* page);    // a module page's grid
    static QGridLayout* FlatGrid(QWidget* panel);   // a grid without margins
    std::function<void()> Sends(TSenderHandler handler, TSetupCtl& sender);
    std::function<void()> RangeChange(TSetupCtl& sender);

    void Watch(QWidget* w);
    void AfterUser();
    QWidget* Page(QStackedWidget* book, const std::string& name);

    // Widget makers: each binds a control state to a new widget.
    QLabel* Label(TSetupCtl& c);
    QPushButton* Button(TSetupCtl& c, std::function<void()> click);
    QToolButton* Speed(TSetupCheck& c, std::function<void()> click, bool exclusivePair);
    QRadioButton* Radio(TSetupCheck& c, std::function<void()> selected);
    QCheckBox* Check(TSetupCheck& c, std::function<void()> click);
    QLineEdit* Edit(TSetupEdit& c, std::function<void()> change, bool numberKeys = false);
    TSetupComboWidget* Combo(TSetupCombo& c, std::function<void()> change);
    QGroupBox* Group(TSetupCtl& c);
    QWidget* Panel(TSetupCtl& c);
    QLabel* Note(TSetupCtl& c);   // a label whose text wraps
    void Common(TSetupCtl& c, QWidget* w);
    void SetupLineEdit(TSetupComboWidget* box, TSetupCombo& c);

    std::unique_ptr<TChannelSetupLogic> logic_;
    std::vector<std::function<void()>> syncers_;
    std::map<std::string, QWidget*> widgets_;
    std::map<QObject*, TSetupCombo*> comboEdits_;     // line edit of an editable box -> its state
    std::map<QObject*, TSetupEdit*> numberEdits_;     // the bridge edits' key filter
    QWidget* content_ = nullptr;
    QTimer* timer_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QStackedWidget* specBook_ = nullptr;
    QStackedWidget* vyrnBook_ = nullptr;
    std::map<std::string, int> specPages_, vyrnPages_;
    bool syncing_ = false;
    int pressedKey_ = 0;
    int cursor_ = 0;
};

// The modal dialogs of the form as message boxes, input and colour dialogs
// with the form as parent.
TChannelSetupDialogs WidgetSetupDialogs(QWidget* parent);

} // namespace kv
