// The print button with the print preview, and the System menu's hardware
// setup dialog: the main window's side of both.
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>

#include "DaqObjects/BoardSetupRules.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/forms/BoardSetupUnit.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/TechGraph.h"
#include "graphs/print/PreviewUnit.h"
#include "graphs/print/PrintProps.h"
#include "modules/bus/VoskModules.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

// What the preview reads of the window; it lives as long as the window.
class TMainPreviewHost : public QObject, public TPreviewHost {
public:
    explicit TMainPreviewHost(TMainForm& f) : QObject(&f), f_(f) {}
    TScopeData* PrintDataSet() override { return f_.Session.Data; }
    TTrigger* PrintTrigger() override { return kv::GlobalTrigger; }
    std::string AnalysedFileName() override { return f_.LoadEngine2 ? f_.LoadEngine2->FileName : std::string(); }

private:
    TMainForm& f_;
};

// The window as the hardware setup dialog sees it, for as long as it is open.
class TMainBoardSetupHost : public TBoardSetupHost {
public:
    explicit TMainBoardSetupHost(TMainForm& f) : f_(f) {}
    int32_t DaqType() override { return f_.DaqType; }
    void SetDaqType(int32_t Type) override
    {
        f_.DaqType = Type;
        f_.Settings.DaqType = Type;
    }
    TCommonDaq* CurrentDaq() override { return f_.Daq; }
    void ReplaceDriver(int32_t Type, bool AnyType) override
    {
        // As ChangeDaq, for the type given: the network client, which the
        // selection makes none for, is made as that of any type.
        Guarded("MainForm.ChangeDaq", [&] { f_.Session.ReplaceDriver(Type, AnyType); });
    }
    TLiveData* LiveData() override { return kv::LiveData; }
    std::string SettingsFileName() override { return f_.Session.IniFileName; }
    int32_t SimulatedChannelCount() override { return f_.Settings.TestChannelCount(); }
    void SetSimulatedChannelCount(int32_t Count) override
    {
        for (size_t i = 0; i < kTestChannelCounts.size(); ++i)
            if (kTestChannelCounts[i] == Count) f_.Settings.NoOfTestChannels = int32_t(i);
    }
    void SetBusOptions(bool UseVyrp, bool UseRmx, bool UseAlgodue) override
    {
        f_.Settings.UseVyrp = UseVyrp;
        f_.Settings.UseRmx = UseRmx;
        f_.Settings.UseAlgodue = UseAlgodue;
    }
    void RebuildDriverDependents() override
    {
        f_.Math->SetDriver(f_.Daq);
        // The math channels measured the old driver's channels. The dialog
        // of a start without hardware comes before the math list exists,
        // which then starts empty anyway.
        if (f_.Math->HasModel()) f_.Math->ResetMathList();
        f_.Math->ClearTrend();
    }
    void ChangeMeasureMenu(int32_t Tag) override { f_.ChangeMeasureMenu(TMeasurePage(Tag)); }
    void ShowStoringInfo(const std::string& Text) override
    {
        f_.ui_.StoringInfoPanel->setText(QString::fromStdString(Text));
    }
    void EnterEmptyMode() override { f_.ChangeMainMenu(f_.ui_.DisplaySetup2, TMainMode::Empty); }

private:
    TMainForm& f_;
};

void TMainForm::BuildPrintPage(QWidget* page)
{
    auto* row = BareLayout<QHBoxLayout>(page);
    auto* side = new QFrame(page);
    side->setFixedWidth(ScaledPixels(159));
    ui_.PreviewFrame1 = Named(new TPreviewFrame(new TMainPreviewHost(*this), page), "PreviewFrame1");
    ui_.PreviewFrame1->Init();
    ui_.PrintPropsFrame1 = Named(new TPrintPropsFrame(ui_.PreviewFrame1, side), "PrintPropsFrame1");
    row->addWidget(side);
    row->addWidget(ui_.PreviewFrame1, 1);
}

void TMainForm::HardwareSetup2Click()
{
    TMainBoardSetupHost host(*this);
    kv::HardwareSetup2Click(host, this);
}

void TMainForm::PrintToolButtonClick()
{
    if (Session.AnalysePage == TAnalysePage::DataFiles) return;
    const bool channelTable = Session.AnalysePage == TAnalysePage::ChannelTable;
    if (!PreparePrintPreview(*ui_.PreviewFrame1, *ui_.PrintPropsFrame1, channelTable, CurrentFrame)) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(MsgStrings().GetMsg("PrinterError")));
        return;
    }
    ChangeAnalyseMenu(TAnalysePage::Print);
}

} // namespace kv
