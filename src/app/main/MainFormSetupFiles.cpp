// Screen buttons, full screen and the setup files.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <optional>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/setup/SetupFiles.h"
#include "app/sibling/SiblingCommands.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/widgets/PaintBox.h"
#include "recall/FileNameData.h"
#include "recall/RecentFiles.h"

namespace kv {
namespace {

// Runs a reader that reports its errors instead of raising them, and raises
// the first report (the window's own handler is put back afterwards).
template <class F> void RaisingReports(const TExceptionHandler& windowHandler, F&& read)
{
    std::optional<std::string> report;
    SetApplicationExceptionHandler([&](const Exception& e) {
        if (!report) report = e.Message;
    });
    const auto restore = [&windowHandler] { SetApplicationExceptionHandler(windowHandler); };
    try {
        read();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (report) throw EReadError(*report);
}

std::string SetupsFolder(const std::string& programFolder) { return programFolder + "/Setups"; }

} // namespace

void TMainForm::SetScreenClick(int32_t tag)
{
    HourGlass hourglass;
    // In Analyse the click may open the file, switch the page and lay it
    // out, and each of them paints the graphs: they paint once, at the end.
    std::optional<TPaintHold> hold;
    if (Session.MainMode == TMainMode::Analyse) hold.emplace();
    if (Session.MainMode == TMainMode::Empty || Session.MainMode == TMainMode::Measure) {
        if (!CheckCardSettings()) return;
        ChangeMeasureMenu(TMeasurePage(tag));
    }
    if (Session.MainMode == TMainMode::Analyse && Session.AnalysePage == TAnalysePage::DataFiles &&
        !Analyse->OpenSelectedBrowserFile())
        return;
    if (Session.MainMode == TMainMode::Analyse) ChangeAnalyseMenu(TAnalysePage(tag));
    if (IsDisplayPage(TMeasurePage(tag)) && !DisplayFramesList.empty()) {
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(DisplayFramesList.front()->Current)) {
            // The screen buttons' tags 2 to 5 are the kinds in their order.
            f->Graph(1)->ScreenKind = static_cast<TScreenKind>(tag - 2);
            if (!IsTickRunning()) f->Graph(1)->Paint();
        }
    }
    if (hold) hold->Release();
}

void TMainForm::ScreenChanged(int n)
{
    Guarded("MainForm.SetScreenClick", [&] {
        if (Session.MainMode >= TMainMode::Record) {
            ChangeAnalyseMenu(TAnalysePage::Scaling);
            SetScreen(n);
            return;
        }
        if (Session.MeasurePage == TMeasurePage::Scaling) {
            SetScreen(n);
            return;
        }
        Session.SetupEditable = true;
        ChangeMeasureMenu(TMeasurePage::Scaling);
        if (Session.MeasurePage != TMeasurePage::ChannelSetup) SetScreen(n);
    });
    // The frames' menu pressed the display button itself.
    ShowPageButtons();
}

void TMainForm::ChannelsToolButtonClick()
{
    Guarded("MainForm.ChannelsToolButtonClick", [&] {
        HourGlass hourglass;
        if (Session.MainMode < TMainMode::Record) {
            ChangeMeasureMenu(TMeasurePage::ChannelSetup);
            return;
        }
        if (Session.MainMode == TMainMode::Analyse && Session.AnalysePage == TAnalysePage::DataFiles &&
            !Analyse->OpenSelectedBrowserFile())
            return;
        ChangeAnalyseMenu(TAnalysePage::ChannelTable);
    });
}

void TMainForm::ToggleFullScreen(bool on)
{
    setUpdatesEnabled(false);
    FullScreen = on;
    ui_.MainCoolBar->setVisible(!on);
    ui_.MenuOptionsPanel->setVisible(!on);
    const QRect g = geometry();
    const bool shown = isVisible();
    setWindowTitle(on ? QString() : QStringLiteral("Kestrovan"));
    // No border and no border icons while full screen; back to a sizeable
    // window with the system menu, minimise and maximise.
    setWindowFlag(Qt::FramelessWindowHint, on);
    if (shown) {
        setGeometry(g);
        show();
    }
    setUpdatesEnabled(true);
}

void TMainForm::SetFullScreenMode(bool on)
{
    FullScreen = on;
    ui_.MainCoolBar->setVisible(!on);
    setWindowTitle(on ? QString() : QStringLiteral("Kestrovan"));
    const bool shown = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, on);
    if (shown) show();
}

void TMainForm::Fullscreen1Click()
{
    ToggleFullScreen(!FullScreen);
}

void TMainForm::EmptyPanelResize()
{
    Guarded("MainForm.MainPanelResize", [&] {
        ui_.VoskPanel->move((ui_.EmptyPanel->width() - ui_.VoskPanel->width()) / 2, (ui_.EmptyPanel->height() - ui_.VoskPanel->height()) / 2);
    });
}

std::vector<TSetupStream> TMainForm::SetupStreams()
{
    // The math list always holds a channel; a window that has not made its
    // first one yet makes it here, before it writes or compares a list.
    if (Math->HasModel() && Session.MathList()->empty()) Math->ResetMathList();
    std::vector<TSetupStream> v{ChannelSetupStream(*Session.Data), TriggerStream(*Session.Trigger())};
    // The current frame's own record; checked by reading it into a frame of
    // the same kind that no window shows.
    TSetupStream frame;
    frame.Name = "D_SCOPE";
    TDisplayFrame* current = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current;
    frame.Write = [current](TStream64& st) {
        if (current) current->WriteToStream(st);
    };
    frame.Check = [this, current](TStream64& st) {
        if (!dynamic_cast<TDisplayMScopeFrame*>(current)) return;
        if (st.GetSize() == 0) throw EReadError("Display frame record missing");
        TDisplayMScopeFrame scratch(nullptr);
        scratch.DataSet = Session.Data;
        RaisingReports([this](const Exception& e) { AppExceptionHandler(e); }, [&] { scratch.ReadFromStream(st); });
        if (st.GetPosition() != st.GetSize()) throw EReadError("Display frame record damaged");
    };
    frame.Apply = [current](TStream64& st) {
        if (current) current->ReadFromStream(st);
    };
    v.push_back(std::move(frame));
    v.push_back(SettingsStream(Session.Road.AutoRearm, *kv::GlobalFileNameData));
    TSetupStream math;
    math.Name = "MEASMATH";
    math.Write = [this](TStream64& st) { Math->WriteMsrMth(st); };
    math.Check = CheckMsrMth;
    math.Apply = [this](TStream64& st) { Math->ReadMsrMth(&st); };
    v.push_back(std::move(math));
    if (Sibling->SiblingApp()) v.push_back(MarlowinSetupStream(Session.ProgramFolder));
    return v;
}

void TMainForm::ReadSetupFile(bool stopFirst)
{
    // Nothing changes, the running acquisition included, until every stream
    // of the file has been read and found good.
    ReadSetupContainer(Session.SetupFileName, SetupStreams(), [&] {
        if (stopFirst && !Session.SiblingMode) {
            SetupScreen->StopModuleCheck();
            if (TCommonDaq* daq = Session.Driver()) daq->Clear();
        }
        TDisplayFrame* frame = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current;
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(frame)) {
            f->Graph(1)->Channels.clear();
            f->Fresh = 1;
        }
        if (Overview) Overview->Active = 0;
    });
    InitChannelFormats();
    SetupScreen->UpdateStoringControls();
}

void TMainForm::WriteSetupFile()
{
    WriteSetupContainer(Session.SetupFileName, SetupStreams());
}

bool TMainForm::LoadSetup(bool interactive)
{
    // A setup that was read and applied stays applied when a later step fails.
    bool applied = false;
    const bool done = GuardedOr("MainForm.LoadSetup", false, [&] {
        // Whatever asked (menu, recent list, remote control, a dialog that
        // was opened before the recording started): a running recording
        // keeps its setup.
        if (RecordingBusy())
            throw Exception(Format("Recording in progress: the setup file %s is not loaded", {Session.SetupFileName}));
        // A setup is loaded in measure mode: from the start page or the
        // analyse mode the window first goes to the channel page as the
        // Measure button does, so that the setup lands in the live data set
        // and the mode's snapshot does not overwrite it afterwards.
        if (interactive && Session.MainMode != TMainMode::Measure) ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
        SetCaption();
        ReadSetupFile(interactive);
        applied = true;
        ChangeStoringInfo();
        TCommonDaq* daq = Session.Driver();
        if (!Session.SiblingMode && Settings.UseVyrp && !(daq && daq->Simulated())) {
            for (TChannelData* ch : Session.Data->Channels) {
                TVoskModule* m = ch->GetModule();
                if (!m || m->ModuleType <= -1) continue;
                m->ReadSerialRequest = 1;
                Modules->CurrentModule = m;
                m->ClearCalibration();
                Modules->SendModuleSettings(2, true);
                const double f = Modules->ModuleScaleFactor(ch->Index);
                if (ch->RangeDivisor != f && daq) ch->RangeDivisor = f;
                if (!Modules->Answer.empty()) {
                    Modules->ReadSerialNumbers();
                    Modules->WriteSensorMemory();
                }
                if (m->RemoteMode == 0) LockModule(m, true);
            }
        }
        if (!interactive) return true;
        if (Session.MeasurePage != TMeasurePage::ChannelSetup) {
            ChangeMeasureMenu(TMeasurePage::ChannelSetup);
            return true;
        }
        ClampGroupDividers(*Session.Data, true);
        if (daq && !CardSetupFrames.empty() && CardSetupFrames.front()->Card)
            daq->SetCardRate(CardSetupFrames.front()->Card);
        ClampGroupDividers(*Session.Data, false);
        if (!Session.SiblingMode) SetupScreen->SetupFrameInitiate();
        for (TCardSetupFrame* f : CardSetupFrames) {
            f->SetMaxRL(true);
            f->Initiate();
            f->update();
        }
        ui_.ScalePaintBox->Repaint();
        return true;
    });
    return done || applied;
}

void TMainForm::LoadRecentFile(int32_t tag)
{
    Guarded("MainForm.LoadRecentFile", [&] {
        if (tag < 0 || tag >= int32_t(RecentFiles->Files.size()) || RecentFiles->Files[size_t(tag)].empty()) return;
        // A load that fails leaves the setup file name and the list as they were.
        const std::string before = Session.SetupFileName;
        Session.SetupFileName = RecentFiles->Files[size_t(tag)];
        if (!LoadSetup(true)) {
            Session.SetupFileName = before;
            SetCaption();
            return;
        }
        Session.Data->SetupName = Session.SetupFileName;
        RecentFiles->AddRecentFile(Session.SetupFileName);
        RecentFiles->UpdateRecentMenu();
    });
}

void TMainForm::LoadsetupMenuItemClick()
{
    Guarded("MainForm.LoadSetupMenuItemClick", [&] {
        if (Session.MainMode >= TMainMode::Record || Session.MeasurePage >= TMeasurePage::Scaling) return;
        const std::string name = ui_.ChooseSetupFile(false, SetupsFolder(Session.ProgramFolder), "");
        if (name.empty()) return;
        const std::string before = Session.SetupFileName;
        Session.SetupFileName = name;
        if (!LoadSetup(true)) {
            Session.SetupFileName = before;
            SetCaption();
            return;
        }
        Session.Data->SetupName = name;
        RecentFiles->AddRecentFile(Session.SetupFileName);
        RecentFiles->UpdateRecentMenu();
    });
}

void TMainForm::SavesetupClick()
{
    Guarded("MainForm.SaveSetupClick", [&] {
        if (Session.SetupFileName.empty()) {
            SavesetupasClick();
            return;
        }
        WriteSetupFile();
        RecentFiles->AddRecentFile(Session.SetupFileName);
        RecentFiles->UpdateRecentMenu();
        SetCaption();
    });
}

void TMainForm::SavesetupasClick()
{
    Guarded("MainForm.SaveSetupAsClick", [&] {
        const std::string start = std::filesystem::path(Session.Data->SetupName).filename().string();
        const std::string name = ui_.ChooseSetupFile(true, SetupsFolder(Session.ProgramFolder), start);
        if (name.empty()) return;
        std::error_code ec;
        if (std::filesystem::exists(name, ec) && !ui_.ConfirmOverwrite(name)) return;
        const std::string before = Session.SetupFileName;
        Session.SetupFileName = name;
        try {
            WriteSetupFile();
        } catch (...) {
            Session.SetupFileName = before;
            throw;
        }
        Session.Data->SetupName = name;
        RecentFiles->AddRecentFile(Session.SetupFileName);
        RecentFiles->UpdateRecentMenu();
        SetCaption();
    });
}

void TMainForm::NewsetupClick()
{
    Guarded("MainForm.NewSetupClick", [&] {
        const bool onSetupPage = Session.MainMode == TMainMode::Measure && Session.MeasurePage == TMeasurePage::ChannelSetup;
        if (onSetupPage) SetAcqState(TAcqState::Idle);
        Session.SetupFileName.clear();
        // The data set's setup name is what remote control's GSET answers:
        // the window shows no setup now.
        Session.Data->SetupName.clear();
        SetCaption();
        Session.Data->ResetChannels();
        for (auto& set : DisplayFramesList)
            if (TDisplayFrame* f = set->ClearFrames()) f->Clear();
        Math->ResetMathList();
        for (TCardSetupFrame* f : CardSetupFrames) {
            f->UseMaxRecordLength = 0;
            f->SetMaxRL(false);
        }
        SetupScreen->ClearStoringChoices();
        Session.Road.AutoRearm = 0;
        std::function<double(int32_t)> factor;
        if (Session.Driver() && Modules) factor = [this](int32_t i) { return Modules->ModuleScaleFactor(i); };
        NewSetupChannels(*Session.Data, factor);
        if (TCommonDaq* daq = Session.Driver(); daq && !CardAcqFrames.empty() && CardAcqFrames.front()->Card)
            daq->SetCardRate(CardAcqFrames.front()->Card);
        Sibling->SiblingNewSetup();
        if (onSetupPage) SetAcqState(TAcqState::Setup);
    });
}

std::string TMainForm::SetupFileDialog(bool save, const std::string& folder, const std::string& name)
{
    const QString filter = QStringLiteral("Settings file (*.KVs)");
    const QString start = QString::fromStdString(name.empty() ? folder : folder + "/" + name);
    QString chosen;
    if (save) {
        QFileDialog d(this, QStringLiteral("Save settings file name"), start, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("KVs"));
        // The overwrite question is the program's own.
        d.setOption(QFileDialog::DontConfirmOverwrite);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) chosen = d.selectedFiles().front();
    } else {
        chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Load settings file name"), start, filter);
    }
    return chosen.toStdString();
}

bool TMainForm::SetupOverwriteQuestion(const std::string& /*fileName*/)
{
    return QMessageBox::warning(this, QStringLiteral("Warning"),
                                QString::fromStdString(MsgStrings().GetMsg("FileExistsOverwrite?")),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace kv
