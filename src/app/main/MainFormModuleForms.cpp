/*
 * Opens the module service dialogs over the main window and supplies them with what they need of
 * it. Each opener builds a fresh TModuleFormHost, runs its dialog modally and returns when it
 * closes. The fill-rack opener also rearranges the setup page around its dialog and puts it back
 * afterwards.
 */
#include "app/main/MainFormModuleForms.h"

#include <QFrame>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "modules/service/FillRackForm.h"
#include "modules/service/ScanChannelsForm.h"
#include "modules/service/TerminalForm.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

// The bus pointer and the settings are taken once, while the driver, data set and panel position
// are asked for at each use. The callbacks hold a reference to the form, so the host must not
// outlive it.
TModuleFormHost ModuleFormHost(TMainForm& form)
{
    TModuleFormHost host;
    host.Bus = form.Modules.get();
    host.Driver = [&form]() -> TCommonDaq* { return form.Session.Driver(); };
    host.DataSet = [&form]() -> TGData* { return form.Session.Data; };
    host.Settings.UseVyrp = form.Settings.UseVyrp;
    host.Settings.UseRmx = form.Settings.UseRmx;
    host.Settings.UseAlgodue = form.Settings.UseAlgodue;
    host.Settings.EnableAlgoDue = form.Settings.EnableAlgoDue;
    host.Settings.RmxSleep = form.Settings.RmxSleep;
    host.SetDisplay = [&form] { form.SetupScreen->SetupFrameSetDisplay(); };
    host.SetupPanelRect = [&form] {
        QFrame* p = form.ui_.DummySetupPanel;
        return p ? QRect(p->mapToGlobal(QPoint(0, 0)), p->size()) : QRect();
    };
    return host;
}

void OpenScanChannelsForm(TMainForm& form)
{
    Guarded("MainForm.VoskTestScan3Click", [&] {
        TScanChannelsForm scan(ModuleFormHost(form), &form);
        scan.exec();
    });
}

void OpenTerminalForm(TMainForm& form)
{
    Guarded("MainForm.VoskTerminal1Click", [&] {
        TTerminalForm terminal(ModuleFormHost(form), &form);
        terminal.exec();
    });
}

void OpenFillRackForm(TMainForm& form, TFillRackMode mode, int32_t channelIndex)
{
    Guarded("MainForm.FillRackMenuItemClick", [&] {
        form.SetupScreen->StopModuleCheck();
        // An index outside the channel list leaves CurrentModule as it was.
        if (mode == TFillRackMode::OneChannel && form.Session.Data && channelIndex >= 0 && channelIndex < form.Session.Data->Channels.Count())
            form.Modules->CurrentModule = form.Session.Data->Channels[channelIndex]->GetModule();
        // The storing settings shrink to one pixel to make room for the dummy panel, whose screen
        // rectangle the dialog gets through SetupPanelRect. The old height is kept for the way
        // back.
        const int settingsHeight = form.SetupScreen->StoringSettingsHeight();
        form.SetupScreen->SetStoringSettingsHeight(1);
        if (form.ui_.DummySetupPanel)
            form.ui_.DummySetupPanel->setFixedHeight(ScaledPixels(100));
        {
            // The inner block destroys the dialog before the page is restored and the module check
            // starts again.
            TFillRackForm fill(ModuleFormHost(form), mode, channelIndex, &form);
            fill.exec();
        }
        form.SetupScreen->SetStoringSettingsHeight(settingsHeight);
        if (form.ui_.DummySetupPanel)
            form.ui_.DummySetupPanel->setFixedHeight(1);
        form.SetupScreen->StartModuleCheck();
    });
}

} // namespace kv
