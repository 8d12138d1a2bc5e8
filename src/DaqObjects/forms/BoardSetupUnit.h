#pragma once
// The hardware setup dialog: the view of TBoardSetup. A type panel and a
// page for every row of the driver table, each page drawn from what its
// type describes (THardwarePage); the connection controls for a type whose
// page asks for them. Choosing a type panel recreates the main window's
// driver at once; OK writes the settings.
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

    // Top panel: a type panel per row of the driver table, in its order.
    QFrame* DaqTypePanel;
    std::vector<TPushPanel*> TypePanels;
    QCheckBox* UseVyrpCB;
    QCheckBox* UseRmxCB;
    QCheckBox* UseAlgodueCB;
    TPushPanel* TcpIpServerPanel;
    QFrame* WaitPanel;
    // The pages, one per row (the connection panel for a connection page).
    std::vector<QFrame*> PagePanels;
    // The type panel and the page of a hardware type; none for a type
    // without a row.
    TPushPanel* TypePanel(int32_t Type) const;
    QFrame* PagePanel(int32_t Type) const;
    // The connection controls.
    QFrame* TCPPanel = nullptr;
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
    // A type panel: of a type the driver selection makes, and of one that
    // only this dialog makes (the network client).
    void Daq0PanelClick(int32_t Tag);
    void Daq3323PanelClick(int32_t Tag = kDaqNetwork);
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
    // A page's widgets: one per item (the panel of a Rows item), the value
    // labels of its rows.
    struct TPageWidgets {
        std::vector<QWidget*> Items;
        std::vector<std::vector<QLabel*>> RowValues;
    };
    void BuildTypePanels();
    QFrame* BuildPage(int32_t Page, int Top, int Height);
    QFrame* BuildConnectionPanel(int Top, int Height);
    void RenderPage(int32_t Page);
    std::vector<TPageWidgets> pageWidgets_;
    bool Activated = false;
    bool Rendering = false;
};

// The System menu's "Hardware setup": the main mode becomes 0, the dialog
// is shown and applied (reported under "MainForm.HardwareSetup2Click").
void HardwareSetup2Click(TBoardSetupHost& Host, QWidget* Owner);

} // namespace kv
