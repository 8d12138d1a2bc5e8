#pragma once
// The hardware setup dialog: the view of TBoardSetup. Choosing a type panel
// recreates the main window's driver at once; OK writes the settings.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFrame>

#include "DaqObjects/BoardSetupRules.h"
#include "platform/widgets/PushPanel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

class TBoardSetupForm : public QDialog {
public:
    TBoardSetupForm(TBoardSetupHost& Host, QWidget* Owner);
    ~TBoardSetupForm() override;

    TBoardSetup Setup;

    // Top panel
    QFrame* DaqTypePanel;
    TPushPanel* Daq0Panel;
    TPushPanel* Daq2Panel;
    TPushPanel* Daq6Panel;
    TPushPanel* Daq3323Panel;
    QCheckBox* UseVyrpCB;
    QCheckBox* UseRmxCB;
    QCheckBox* UseAlgodueCB;
    TPushPanel* TcpIpServerPanel;
    // Type panels
    QFrame* WaitPanel;
    QFrame* NoHWPanel;
    QComboBox* TestChNoComboBox;
    QFrame* NIPanel;
    QLabel* NiCardLabel;
    QFrame* DeviceInfoPanel;
    QLabel* AIChLabel;
    QLabel* MaxRateLabel;
    QLabel* AIResLabel;
    QLabel* AOResLabel;
    QLabel* AOChLabel;
    QLabel* NICardsCountLabel;
    QFrame* SpectrumPanel;
    QLabel* SpectrumTypeLabel;
    QTableWidget* SpectrumGrid;
    QCheckBox* Trig50OhmCB;
    QCheckBox* Channels50OhmCB;
    QCheckBox* DiffInputCB;
    QCheckBox* TrigOutCB;
    QFrame* TCPPanel;
    QLabel* TCPStatusPanel;
    QLineEdit* ServerEdit;
    TPushPanel* ConnectButton;
    TPushPanel* ServersButton;
    QCheckBox* FullControlCB;
    QLabel* TcpIpCapLabel;
    QLabel* TcpIpInfoLabel;
    TPushPanel* TestButton;
    QLabel* SpeedLabel;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The server list (replaceable for tests): true and a name for OK.
    std::function<bool(std::string& Name)> SelectServerDialog;

    void FormCreate();
    void FormActivate();
    void Daq0PanelClick(int32_t Tag);
    void Daq3323PanelClick();
    void TestChNoComboBoxChange();
    void ConnectButtonClick();
    void ServersButtonClick();
    void TestConnClick();
    void TcpIpServerPanelClick();
    void OkButtonClick();
    // Shows the state of Setup.View.
    void Render();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool Activated = false;
    bool Rendering = false;
};

// The System menu's "Hardware setup": the main mode becomes 0, the dialog
// is shown and applied (reported under "MainForm.HardwareSetup2Click").
void HardwareSetup2Click(TBoardSetupHost& Host, QWidget* Owner);

} // namespace kv
