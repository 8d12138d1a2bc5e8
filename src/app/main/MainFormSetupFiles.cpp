// Screen buttons, full screen and the setup files.
#include <QApplication>
#include <QToolBar>
#include <QToolButton>

#include "DaqObjects/CommonDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "recall/FileNameData.h"
#include "recall/RecentFiles.h"

namespace kv {
namespace {

struct HourGlass {
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TMainForm::SetScreenClick(int32_t tag)
{
    HourGlass hourglass;
    if (MainMode_ == 0 || MainMode_ == 1) {
        if (!CheckCardSettings()) return;
        ChangeMeasureMenu(tag);
    }
    if (MainMode_ == 10 && AnalysePage == 1 && !OpenSelectedBrowserFile()) {
        for (QToolButton* b : {DisplayScopeButton, TriggerToolButton, CursorsToolButton, MeasureDataToolButton, ExportToolButton})
            if (b->property("Tag").toInt() == tag) SetDown(b, false);
        return;
    }
    if (MainMode_ == 10) ChangeAnalyseMenu(tag);
    if (tag > 1 && tag < 6 && !DisplayFramesList.empty()) {
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(DisplayFramesList.front()->Current)) {
            f->Graph(1)->ScreenKind = uint8_t(tag - 2);
            if (!IsTickRunning()) f->Graph(1)->Paint();
        }
    }
}

void TMainForm::ScreenChanged(int n)
{
    Guarded("MainForm.SetScreenClick", [&] {
        if (MainMode_ >= 2) {
            ChangeAnalyseMenu(2);
            SetScreen(n);
            return;
        }
        if (MeasurePage == 2) {
            SetScreen(n);
            return;
        }
        SetupEditable = 1;
        ChangeMeasureMenu(2);
        if (MeasurePage != 1) SetScreen(n);
    });
}

void TMainForm::ChannelsToolButtonClick()
{
    Guarded("MainForm.ChannelsToolButtonClick", [&] {
        HourGlass hourglass;
        if (MainMode_ < 2) {
            ChangeMeasureMenu(1);
            return;
        }
        if (MainMode_ == 10 && AnalysePage == 1 && !OpenSelectedBrowserFile()) {
            SetDown(ChannelsToolButton, false);
            return;
        }
        ChangeAnalyseMenu(12);
    });
}

void TMainForm::ToggleFullScreen(bool on)
{
    setUpdatesEnabled(false);
    FullScreen = on;
    MainCoolBar->setVisible(!on);
    MenuOptionsPanel->setVisible(!on);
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
    MainCoolBar->setVisible(!on);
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
        VoskPanel->move((EmptyPanel->width() - VoskPanel->width()) / 2, (EmptyPanel->height() - VoskPanel->height()) / 2);
    });
}

void TMainForm::LoadSetup(bool interactive)
{
    Guarded("MainForm.LoadSetup", [&] {
        SetCaption();
        if (interactive && !SiblingMode) {
            StopModuleCheck();
            if (Daq) Daq->Clear();
        }
        ReadSetupFile();
        if (!SiblingMode && Settings.UseVyrp && DaqType != 0) {
            for (TChannelData* ch : Data->Channels) {
                TVoskModule* m = ch->GetModule();
                if (!m || m->ModuleType <= -1) continue;
                m->ReadSerialRequest = 1;
                Modules->CurrentModule = m;
                m->ClearCalibration();
                Modules->SendModuleSettings(2, true);
                const double f = Modules->ModuleScaleFactor(ch->Index);
                if (ch->RangeDivisor != f && Daq) ch->RangeDivisor = f;
                if (!Modules->Answer.empty()) {
                    Modules->ReadSerialNumbers();
                    Modules->WriteSensorMemory();
                }
                if (m->RemoteMode == 0) LockModule(m, true);
            }
        }
        if (interactive) {
            // The interactive road (menu, recent files, remote control) comes
            // with the setup files.
            if (MeasurePage != 1) ChangeMeasureMenu(1);
        }
    });
}

void TMainForm::ReadSetupFile()
{
    TDisplayFrame* frame = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current;
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(frame)) {
        f->Graph(1)->Channels.clear();
        f->Fresh = 1;
    }
    if (Overview) Overview->Active = 0;
    TMultiStream64 c;
    c.Open(SetupFileName, fmOpenRead);
    if (TVirtualStream64* s = c.GetStream("CHSETUP")) {
        s->SetPosition(0);
        Data->ReadSetup(*s, true);
        Data->UpdateUsedChannels(false);
    }
    if (TVirtualStream64* s = c.GetStream("TRIGGER")) {
        s->SetPosition(0);
        kv::GlobalTrigger->ReadFromStream(*s);
    }
    if (TVirtualStream64* s = c.GetStream("D_SCOPE"); s && frame) {
        s->SetPosition(0);
        frame->ReadFromStream(*s);
    }
    if (TVirtualStream64* s = c.GetStream("SETTINGS")) {
        s->SetPosition(0);
        if (FindSectionStart(*s, "GenSet")) {
            int32_t version = 0;
            s->ReadValue(version);
            s->ReadValue(AutoRearm);
            GlobalFileNameData->ReadFromStream(s);
            FindSectionEnd(*s, "GenSet");
        }
    }
    c.Close();
    InitChannelFormats();
    UpdateStoringControls();
}

void TMainForm::LoadRecentFile(int32_t tag)
{
    Guarded("MainForm.LoadRecentFile", [&] {
        if (tag < 0 || tag >= int32_t(RecentFiles->Files.size()) || RecentFiles->Files[size_t(tag)].empty()) return;
        SetupFileName = RecentFiles->Files[size_t(tag)];
        LoadSetup(true);
        RecentFiles->AddRecentFile(SetupFileName);
        RecentFiles->UpdateRecentMenu();
    });
}

} // namespace kv
