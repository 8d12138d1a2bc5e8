// The one channel setup form opened and closed a hundred times, as the main
// window reuses it, over a rack whose module goes away half-way; run under
// AddressSanitizer by tools/test.sh.
#include <gtest/gtest.h>

#include "modules/forms/SetupFormRig.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

TEST_F(SetupFormTest, OpenedAndClosedAHundredTimesWhileTheModuleGoes)
{
    SimModule sim;
    sim.Type = 0;
    sim.Range = 2;
    amps->Put(0, sim);
    TChannelData* amp = rig->Channel(0);
    amp->GetModule()->ModuleType = 0;
    amp->GetModule()->Address = 0;
    amp->GetModule()->Range = 2;
    amp->SetdefaultDaqUnit(0);
    TChannelData* plain = rig->Channel(1);
    plain->GetModule()->ModuleType = -2;   // VYRN-V
    plain->GetModule()->Range = 1;
    plain->SetdefaultDaqUnit(-2);
    rig->daq.Level = [] { return 1.0; };
    int restarts = 0;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        if (i == 50)
            amps->Remove(0);
        const bool second = i % 10 == 9;
        if (second)
            plain->CardGain = 2.0;   // the next type change restarts the card
        Open(second ? 1 : 0);
        Tick();
        if (second) {
            const int before = form->Logic().Restarts;
            Choose("NModulesComboBox", 1 + (i / 10) % 17);
            restarts += form->Logic().Restarts - before;
            Choose("GainsComboBox", 0);
        } else if (i % 4 == 0 || i % 8 == 3) {
            Choose("RangeComboBox", (i / 4) % 6);
        }
        Tick();
        switch (i % 8) {
        case 3: Click("CancelButton"); break;
        case 6: form->close(); break;
        default: Click("OkButton"); break;
        }
        ASSERT_FALSE(form->isVisible());
    }
    EXPECT_GE(restarts, 9);
    // Texts that were never typed keep following the module types.
    EXPECT_TRUE(amp->DefaultTexts);
    EXPECT_EQ(amp->Quantity, ModuleQuantityText(amp->GetModule()->ModuleType));
    EXPECT_EQ(amp->Unit, ModuleChannelUnitText(amp->GetModule()->ModuleType));
    EXPECT_TRUE(plain->DefaultTexts);
    EXPECT_EQ(plain->Quantity, ModuleQuantityText(plain->GetModule()->ModuleType));
    EXPECT_EQ(plain->Unit, ModuleChannelUnitText(plain->GetModule()->ModuleType));
    // The module that went away is kept.
    EXPECT_EQ(amp->GetModule()->ModuleType, 0);
    EXPECT_TRUE(reports.empty()) << reports.front();
}
