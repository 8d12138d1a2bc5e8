// The acquisition state machine and the record road: Record, the storing
// poll, Abort, Measure and Analyse, the card frames' events, the storing
// settings and the measure snapshots.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHDesigner.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/remote/TcpIpUnit.h"
#include "app/settings/ModeRules.h"
#include "app/settings/ProgramPlaces.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "platform/widgets/PaintBox.h"
#include "recall/FileExistsUnit.h"
#include "recall/FileNameData.h"
#include "recall/MultiFileUnit.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The road's own mode switches pass the refusal that guards a recording.
struct RoadSwitch {
    explicit RoadSwitch(TMainForm* f) : form(f) { ++form->RoadSwitching; }
    ~RoadSwitch() { --form->RoadSwitching; }
    TMainForm* form;
};

bool FileThere(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && fs::exists(name, ec);
}

// The text of the exception being handled.
std::string CurrentErrorText()
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace

// ---- binding ------------------------------------------------------------------

void TMainForm::ConnectRecordRoad()
{
    EnableButton(RecordToolButton, true);
    EnableButton(AnalyseToolButton, true);
    for (QWidget* w : {static_cast<QWidget*>(FileDetailsButton), static_cast<QWidget*>(MultiFileCheckBox),
                       static_cast<QWidget*>(MFSettingsButton), static_cast<QWidget*>(AbortButton)})
        w->setEnabled(true);
    MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    GHDesignItem->setEnabled(true);
    RoadContext = std::make_unique<QObject>();
    QObject* ctx = RoadContext.get();
    disconnect(MeasureToolButton, &QToolButton::clicked, this, nullptr);
    connect(MeasureToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { MeasureToolButtonClick(MeasureToolButton); });
        ShowPageButtons();
    });
    connect(RecordToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { RecordToolButtonClick(RecordToolButton); });
        ShowPageButtons();
    });
    connect(AnalyseToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { AnalyseToolButtonClick(AnalyseToolButton); });
        ShowPageButtons();
    });
    connect(AbortButton, &QPushButton::clicked, ctx, [this] { Safe([&] { AbortButtonClick(); }); });
    connect(GetDataTimer, &QTimer::timeout, ctx, [this] { Safe([&] { GetDataTimerTimer(); }); });
    connect(MultiFileCheckBox, &QCheckBox::clicked, ctx, [this] { Safe([&] { MultiFileCheckBoxClick(); }); });
    connect(MFSettingsButton, &QPushButton::clicked, ctx, [this] { Safe([&] { MFSettingsButtonClick(); }); });
    connect(FileDetailsButton, &QPushButton::clicked, ctx, [this] { Safe([&] { FileDetailsButtonClick(); }); });
    connect(GHDesignItem, &QAction::triggered, ctx, [this] { Safe([&] { GHDesignItemClick(); }); });
    ConnectAnalysePage();
}

// ---- the state machine -----------------------------------------------------------

void TMainForm::SetAcqState(int32_t newState)
{
    if (newState == AcqState) return;
    switch (AcqState) {
    case 1:
        if (SiblingMode)
            SiblingLeaveSetup();
        else
            CloseSetup();
        break;
    case 2: ControllerThread->StopTest(); break;
    default: break;
    }
    AcqState = newState;
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    switch (newState) {
    case 1:
        Data->Mode = 0;
        for (TCardSetupFrame* f : CardSetupFrames) f->Initiate();
        SysTimePanel->setText(QString());
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        QApplication::processEvents();
        SetupFrame1->update();
        if (SiblingMode) {
            SiblingEnterSetup();
            break;
        }
        if (sd) sd->SetupChanged = 0;
        SetupFrameInitiate();
        break;
    case 2: {
        if (Daq) Daq->DataSet = Data;
        for (TChannelData* ch : Data->Channels) {
            ch->ValidCount = 0;
            if (ch->Buffer && ch->Buffer->RawBlock) std::memset(ch->Buffer->RawBlock, 0, size_t(ch->Buffer->Bytes));
        }
        SamplingTypeComboBoxChange();
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        if (auto* g = CurrentFrame ? dynamic_cast<TScopeGraph*>(CurrentFrame->ActiveGraph) : nullptr) {
            g->Zoom = 1;
            ZoomGuard = true;
            ShowZoomFactor();
            ZoomGuard = false;
        }
        LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
        Data->DisplayBlocked = 0;
        SetDisplayChannels();
        LockActiveModules(true);
        kv::GlobalCalcArray->ReviewIndex = -1;
        UpdateTimeAxis();
        ControllerThread->StartTest();
        TrigSetupFrame1->Initiate();
        MathSetupFrame1->Initiate();
        if (MathSetupFrame1->MathItem) MathSetupFrame1->MathItem->Prepare();
        break;
    }
    case 3: StartRecordingState(); break;
    default: break;
    }
}

void TMainForm::StartRecordingState()
{
    TStoreEngine& store = *GlobalStoreEngine;
    const std::string name = Data->FileName;
    const bool existedBefore = FileThere(name);
    bool created = false;
    LastRecordFailure.clear();
    store.TakeFailure();
    RecordError.clear();
    try {
        if (!Daq) throw Exception("No acquisition driver");
        Data->UpdateUsedChannels(false);
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame); f && f->Fresh) f->Initiate();
        Data->Mode = 2;
        GlobalFileNameData->Folder = FileDirLabel->text().toStdString();
        // The name the user confirmed in the dialogs is the one stored into;
        // a new one is made only when none was given.
        if (Data->FileName.empty()) Data->FileName = GlobalFileNameData->MakeFileName();
        store.FileName = Data->FileName;
        store.DataSet = Data;
        store.StartStoring();
        created = true;
        Data->Storing = 1;
        LockRecordActions(true);
        EnableButton(MeasureToolButton, false);
        EnableButton(RecordToolButton, false);
        EnableButton(AnalyseToolButton, false);
        Data->BlockSize = 400;
        Data->WriteSetup(*store.GetStoreStream("CHSETUP"));
        kv::GlobalTrigger->WriteToStream(*store.GetStoreStream("TRIGGER"));
        if (!DisplayFramesList.empty()) DisplayFramesList.front()->WriteToStream(*store.GetStoreStream("D_SCOPE"));
        if (!GlobalHeaderData->General.AskAtEnd) GlobalHeaderData->StoreToStream(store.GetStoreStream("GLHEADER"));
        store.FlushStore();
        Daq->DataSet = Data;
        Daq->Initiate();
        ShowStoringState();
        GetDataTimer->start();
        MarkStoring(1);
    } catch (...) {
        // The start is undone: no half-made file, nothing left set, and the
        // error told once.
        LastRecordFailure = CurrentErrorText();
        GetDataTimer->stop();
        try {
            if (Daq) Daq->Clear();
        } catch (...) {
        }
        if (store.IsStoring()) {
            try {
                store.StopStoring();
            } catch (...) {
            }
        }
        std::error_code ec;
        if (created || (!existedBefore && FileThere(name))) fs::remove(store.FileName.empty() ? name : store.FileName, ec);
        Data->Mode = 0;
        Data->Storing = 0;
        AcqState = 0;
        Recording = 0;
        LockRecordActions(false);
        EnableButton(MeasureToolButton, true);
        EnableButton(RecordToolButton, true);
        EnableButton(AnalyseToolButton, true);
        {
            RoadSwitch road(this);
            SetDown(MeasureToolButton, true);
            ChangeMainMenu(MeasureToolButton, 1);
        }
        // Told once the window is back on the channel page; a remote REC
        // answers it to its peer instead (a box would hold the reply).
        if (RemoteStarting) {
            AppExceptionHandler(Exception(LastRecordFailure));
        } else {
            TellFailure("The recording cannot start: " + LastRecordFailure, false);
        }
    }
}

void TMainForm::LockRecordActions(bool lock)
{
    if (lock) {
        // What would leave or disturb the recording: the setup and system
        // commands. Exit stays: closing is refused with its own message.
        RecordLockedActions.clear();
        std::vector<QAction*> all = {NewsetupItem, LoadsetupMenuItem};
        for (QAction* a : RecentMenus) all.push_back(a);
        for (QAction* a : SystemPopupMenu->actions())
            if (!a->isSeparator()) all.push_back(a);
        for (QAction* a : all)
            if (a && a->isEnabled()) {
                a->setEnabled(false);
                RecordLockedActions.push_back(a);
            }
        return;
    }
    for (QAction* a : RecordLockedActions) a->setEnabled(true);
    RecordLockedActions.clear();
}

void TMainForm::ShowStoringState()
{
    const std::string text = CardStateLine(GetDriverState());
    if (!text.empty()) StoringInfoPanel->setText(QString::fromStdString(text + " "));
}

bool TMainForm::RecordingEnded()
{
    return Daq && Daq->RecordingFinished();
}

void TMainForm::FinishStoring(bool withHeaderDialog)
{
    TStoreEngine& store = *GlobalStoreEngine;
    std::exception_ptr failure;
    try {
        if (withHeaderDialog && GlobalHeaderData->General.AskAtEnd && !RemoteRecord) {
            if (ShowGlobalHeaderDialog(true, true)) {
                if (TVirtualStream64* s = store.GetStoreStream("GLHEADER")) {
                    s->SetPosition(0);
                    GlobalHeaderData->StoreToStream(s);
                    s->FlushEntry();
                }
            }
        }
        if (TVirtualStream64* s = store.GetStoreStream("CHSETUP")) {
            s->SetPosition(0);
            Data->WriteSetup(*s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever failed above, the file is closed and the driver stopped.
    try {
        if (store.IsStoring()) store.StopStoring();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    LastStoredFile = store.FileName;
    MarkStoring(2);
    Data->Storing = 0;
    HeaderAnswered = false;
    try {
        if (Daq) Daq->Clear();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            HandleUncaughtException();
            RecordCutShort("Recording failed");
        }
    }
}

void TMainForm::RecordCutShort(const std::string& why)
{
    if (!LastRecordFailure.empty()) return;
    // An error reported during the recording is the reason, and the log
    // has its line already.
    if (!RecordError.empty()) {
        LastRecordFailure = why + ": " + RecordError;
        return;
    }
    LastRecordFailure = why;
    const std::string file = GlobalStoreEngine && !GlobalStoreEngine->FileName.empty() ? GlobalStoreEngine->FileName
                                                                                        : Data->FileName;
    LogError("Recording " + file + " cut short: " + why);
}

void TMainForm::RecordingDone()
{
    Recording = 0;
    LockRecordActions(false);
}

// ---- the tool buttons ------------------------------------------------------------

void TMainForm::RecordToolButtonClick(QObject* sender)
{
    if (!CheckCardSettings()) return;
    ChangeMainMenu(DisplaySetup2, 0);
    Data->UpdateUsedChannels(false);
    if (Data->UsedChannels.Count() == 0) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QString::fromStdString(MsgStrings().GetMsg("NoChannelSelected")));
        MeasurePage = 0;
        ChangeMeasureMenu(1);
        return;
    }
    GlobalFileNameData->Folder = FileDirLabel->text().toStdString();
    const std::string name = GlobalFileNameData->MakeFileName();
    Data->FileName = name;
    GlobalStoreEngine->FileName = name;
    GlobalHeaderData->DataFileName = name;
    bool skipCheck = false;
    if (GlobalHeaderData->General.AskAtStart) {
        skipCheck = !HeaderAnswered;
        if (!ShowGlobalHeaderDialog(false, false)) {
            ChangeMainMenu(MeasureToolButton, 1);
            return;
        }
    }
    if (FileThere(Data->FileName) && !NeverAskOverwrite && !skipCheck) {
        std::unique_ptr<TFileExistsForm> own;
        TFileExistsForm* dlg = FileExistsForm;
        if (!dlg) {
            own = std::make_unique<TFileExistsForm>(this);
            own->ProgramFolder = ProgramFolder_;
            dlg = own.get();
        }
        dlg->SetDataSet(Data);
        const int result = ExecFileExistsDialog ? ExecFileExistsDialog(*dlg) : dlg->exec();
        if (result != QDialog::Accepted) {
            ChangeMainMenu(MeasureToolButton, 1);
            return;
        }
        NeverAskOverwrite = dlg->AlwaysOverwriteCheckBox->isChecked();
        GlobalStoreEngine->FileName = Data->FileName;
        GlobalFileNameData->FixedName = Data->FileName;
    }
    ChangeMainMenu(sender, 2);
    RecordStarted = AcqState == 3;
}

void TMainForm::GetDataTimerTimer()
{
    for (int i = 0; i < Data->Groups.Count() && i < int(CardAcqFrames.size()); ++i)
        if (CardAcqFrames[size_t(i)]) CardAcqFrames[size_t(i)]->UpdateInfo();
    ShowStoringState();
    if (!RecordingEnded()) return;
    RoadSwitch road(this);
    EnableButton(MeasureToolButton, true);
    EnableButton(RecordToolButton, true);
    EnableButton(AnalyseToolButton, true);
    RecordToolButton->setText(QStringLiteral("Rearm"));
    GetDataTimer->stop();
    // A record cut short (a full disk, a file-size limit) is not shown as
    // if it were whole, and no rearm runs into the same wall.
    LastRecordFailure = GlobalStoreEngine->TakeFailure();
    // So is one where a card did not bring its whole record, whatever
    // stopped it (judged before the driver is cleared).
    std::string incomplete;
    if (LastRecordFailure.empty() && Daq && Daq->RecordIncomplete(incomplete)) RecordCutShort(incomplete);
    const bool cut = !LastRecordFailure.empty();
    FinishStoring(true);
    if (RemoteRecord || cut) {
        if (cut) DirRefresh = 1;   // the cut file is listed all the same
        SetDown(MeasureToolButton, true);
        ChangeMainMenu(MeasureToolButton, 1);
    } else {
        RecordStarted = false;
        if (AutoRearm) {
            DirRefresh = 1;
            SetAcqState(0);
            RecordToolButtonClick(RecordToolButton);
        }
        if (!RecordStarted) {
            DirRefresh = 1;
            ChangeMainMenu(AnalyseToolButton, 10);
            AnalysePage = 0;
            // The file just stored, also when a rearm chose another name
            // and was then cancelled.
            OpenForAnalysis(LastStoredFile);
            UpdateTimeAxis();
            SetScreenClick(CursorsToolButton->property("Tag").toInt());
            SetCaption();
        }
    }
    // A rearmed recording keeps its flag.
    if (AcqState != 3) RecordingDone();
    // Last, when remote control already sees the end: the box's own event
    // loop answers its RECF meanwhile.
    if (cut)
        TellFailure("The recording was cut short: " + LastRecordFailure + "\n\nThe file " + LastStoredFile +
                        " is closed and keeps every block stored before.",
                    true);
}

void TMainForm::AbortButtonClick()
{
    if (RecordingBusy()) RecordCutShort("Recording aborted");
    RoadSwitch road(this);
    EnableButton(MeasureToolButton, true);
    EnableButton(RecordToolButton, true);
    EnableButton(AnalyseToolButton, true);
    GetDataTimer->stop();
    QApplication::processEvents();
    if (Daq) Daq->Clear();
    TStoreEngine& store = *GlobalStoreEngine;
    if (store.IsStoring()) {
        try {
            store.StopStoring();
        } catch (...) {
            // The file goes anyway.
        }
        std::error_code ec;
        fs::remove(store.FileName, ec);
    }
    MarkStoring(2);
    Data->Storing = 0;
    Data->Mode = 0;
    MainMode_ = 0;
    MeasurePage = 0;
    StoringInfoPanel->setText(QStringLiteral("Stopped "));
    ChangeMainMenu(MeasureToolButton, 1);
    SetupMenu();
    SetCaption();
    RecordingDone();
}

void TMainForm::EndRecordingForExit()
{
    if (!RecordingBusy()) return;
    RecordCutShort("Recording ended because the program was closed");
    RoadSwitch road(this);
    GetDataTimer->stop();
    // The threads end first; what was stored stays, in a closed file.
    FinishStoring(false);
    Data->Mode = 0;
    AcqState = 0;
    RecordingDone();
}

void TMainForm::AnalyseToolButtonClick(QObject* sender)
{
    HourGlass hourglass;
    // Taken before the browser's worker starts: it names its files in the
    // same reader.
    const std::string file = LoadEngine2->FileName;
    ChangeMainMenu(sender, 10);
    AnalysePage = 0;
    ChangeAnalyseMenu(1);
    if (!file.empty()) {
        const size_t slash = file.find_last_of("/\\");
        if (slash != std::string::npos) DirObject->SetExpandDir(file.substr(0, slash + 1));
        SelectBrowserItem(FileNameWithoutFolder(file));
    }
    ShowButton(RecordToolButton, false);
}

void TMainForm::MeasureToolButtonClick(QObject* sender)
{
    HourGlass hourglass;
    ChangeMainMenu(sender, 1);
}

// ---- checks and card frames ---------------------------------------------------------

bool TMainForm::CheckCardSettings(std::string* refusal)
{
    Data->UpdateUsedChannels(false);
    bool interlaced = false, plain = false, ok = true;
    const auto refuse = [&](const char* text) {
        if (refusal)
            *refusal = text;
        else
            QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromLatin1(text));
        ok = false;
    };
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    for (int i = 0; sd && ok && i < sd->CardCount && i < TCommonDaq::MaxCards; ++i) {
        TScopeCard* card = sd->ScopeCard(i);
        if (!card || !card->Group || card->Group->GetActiveCount() < 1) continue;
        if (card->Group->GetSampleRate() > 100000000) {
            interlaced = true;
            if (card->ChannelsOnCard == 4 && card->Group->Count() >= 4 &&
                ((*card->Group)[1]->Used || (*card->Group)[3]->Used))
                refuse("Only channel 0 and 2 are allowed in interlaced (>100 Mhz) mode. "
                       "Lower the sample rates or deselect the channels/");
        } else {
            plain = true;
        }
    }
    if (ok && interlaced && plain)
        refuse("Some of the cards are running in interlaced (>100 Mhz) and some in non "
               "interlace mode. Please use only one mode.");
    Data->UpdateUsedChannels(true);
    return ok;
}

void TMainForm::CardRateChanged(TCardSetupFrame* sender)
{
    if (auto* sd = dynamic_cast<TScopeDaq*>(Daq); sd && sender) sd->SetCardRate(sender->Card);
    RefreshCardFrames();
}

void TMainForm::RefreshCardFrames()
{
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->SetMaxRL(false);
        f->ChannelPaintBoxPaint();
    }
    ScalePaintBox->Repaint();
}

float TMainForm::GetMaxPostTime()
{
    float m = Data->MaxPostTrigTime();
    for (TCardSetupFrame* f : CardSetupFrames)
        if (f->Group) m = std::max(m, float(f->MaxRecordLength) - f->Group->GetPreTrigTime());
    return m;
}

void TMainForm::MaxRecordLengthCheckBoxClick()
{
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->UseMaxRecordLength = MaxRecordLengthCheckBox->isChecked() ? 1 : 0;
        f->SetMaxRL(false);
    }
}

void TMainForm::AutoRearmCBClick()
{
    AutoRearm = AutoRearmCB->isChecked() ? 1 : 0;
}

void TMainForm::AcqScalePaintBoxPaint(TPaintBox* sender, TCanvas& canvas)
{
    const bool setup = sender == ScalePaintBox;
    const double post = setup ? GetMaxPostTime() : Data->MaxPostTrigTime();
    PaintPrePostScale(canvas, sender->width(), sender->height(), Data->MaxPreTrigTime(), post, setup ? "MAX" : "POST");
}

void TMainForm::BoardClick(TCardSetupFrame* sender)
{
    Guarded("MainForm.BoardClick", [&] {
        PopupCardFrame = sender;
        ChOnOffPopupMenu->popup(QCursor::pos());
    });
}

void TMainForm::AssignTriggerChannel()
{
    try {
        kv::GlobalTrigger->SourceChannel = LiveScopeData->Channels.GetChannel(kv::GlobalTrigger->ChannelID.V[1]);
    } catch (...) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Trigger channel can't be assigned"));
    }
}

void TMainForm::TrigSetupFrame1SourceComboBoxChange()
{
    TrigSetupFrame1->SourceComboBoxChange();
}

void TMainForm::TrigSetupFrame1TrigBoardComboBoxChange()
{
    TrigSetupFrame1->TrigBoardComboBoxChange();
}

void TMainForm::TrigSetupFrame1NormPanelClick()
{
    Guarded("MainForm.TrigStupFrameNormPanelClick", [&] { TrigSetupFrame1->NormPanelClick(); });
}

// ---- storing settings --------------------------------------------------------------

void TMainForm::ShowNextFileName()
{
    GlobalFileNameData->Folder = FileDirLabel->text().toStdString();
    if (GlobalFileNameData->MultiFile)
        FileNameEdit->setText(
            QString::fromStdString(CutFileExtension(FileNameWithoutFolder(GlobalFileNameData->MakeFileName()))));
}

void TMainForm::MultiFileCheckBoxClick()
{
    GlobalFileNameData->MultiFile = MultiFileCheckBox->isChecked();
    MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    FileNameEdit->setEnabled(!GlobalFileNameData->MultiFile);
    ShowNextFileName();
}

void TMainForm::MFSettingsButtonClick()
{
    std::unique_ptr<TMultiFileFrm> own;
    TMultiFileFrm* dlg = MultiFileFrm;
    if (!dlg) {
        own = std::make_unique<TMultiFileFrm>(this);
        dlg = own.get();
    }
    dlg->WorkingCopy().Assign(*GlobalFileNameData);
    dlg->Init();
    const int result = ExecMultiFileDialog ? ExecMultiFileDialog(*dlg) : dlg->exec();
    if (result == QDialog::Accepted) GlobalFileNameData->Assign(dlg->WorkingCopy());
    ShowNextFileName();
}

void TMainForm::FileDetailsButtonClick()
{
    ShowGlobalHeaderDialog(true, false);
}

void TMainForm::GHDesignItemClick()
{
    Guarded("MainUnit.GlobalHeaderDesign1Click", [&] {
        ChangeMainMenu(DisplaySetup2, 0);
        // The header copy is also the measure mode's snapshot of the
        // header: entering Measure later keeps the new design.
        RunGlobalHeaderDesigner(HeaderDesignerHost(), this, ExecHeaderDesigner);
    });
}

// ---- snapshots --------------------------------------------------------------------

void TMainForm::SaveMeasureSnapshot()
{
    TriggerSnapshot->Clear();
    kv::GlobalTrigger->WriteToStream(*TriggerSnapshot);
    FrameSnapshot->Clear();
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    if (f) f->WriteToStream(*FrameSnapshot);
}

void TMainForm::RestoreMeasureSnapshot()
{
    TriggerSnapshot->SetPosition(0);
    FrameSnapshot->SetPosition(0);
    if (TriggerSnapshot->GetSize() > 0) kv::GlobalTrigger->ReadFromStream(*TriggerSnapshot);
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    if (f && FrameSnapshot->GetSize() > 0) {
        f->ReadFromStream(*FrameSnapshot);
        if (auto* sf = dynamic_cast<TDisplayMScopeFrame*>(f)) {
            sf->Graph(1)->C1Line->Position = 2500.0f;
            sf->Graph(1)->C2Line->Position = 7500.0f;
        }
    }
}

// ---- the rest of the storing page ---------------------------------------------------

void TMainForm::SetremonteMode(bool on)
{
    Guarded("MainForm.SetremonteMode", [&] {
        RemoteMode = on;
        SettingsPanel->setFixedHeight(on ? 2 : 63);
    });
}

void TMainForm::MainNotebookPageChanged()
{
    Guarded("MainForm.MainNotebookPageChanged", [&] {
        if (!OverviewView) return;
        OverviewView->setVisible(MainPageName() == "Display" && MainMode_ == 10);
        if (OverviewView->isVisible()) Overview->Paint();
    });
}

void TMainForm::GrtProtocol(std::unique_ptr<remote::TProtocol>& protocol)
{
    Guarded("MainForm.GrtProtocol", [&] {
        if (RemoteControl) protocol = std::make_unique<remote::TScopeServerProto>(*RemoteControl);
    });
}

TGHDesignerHost TMainForm::HeaderDesignerHost()
{
    return {GlobalHeaderData, HeaderSnapshot.get(), GlobalHeaderDesignFile};
}

void TMainForm::LoadProgress(int32_t progress)
{
    const int32_t groups = std::max(1, Data->Groups.Count());
    const int32_t pos = int32_t(Round(double(progress) / groups + double(CurrentGroupIndex) / groups * 100.0));
    if (pos == LoadProgressBar->value()) return;
    if (QApplication::overrideCursor() && LoadProgressBar->value() > 0 && progress == 0)
        QApplication::restoreOverrideCursor();
    else if (!QApplication::overrideCursor() && LoadProgressBar->value() == 0 && progress >= 1)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadProgressBar->setValue(pos);
}

} // namespace kv
