// After the scan and terminal forms have gone, a module check that reads
// serial numbers (which uses the current remote-module record) touches no
// freed record.
#include <gtest/gtest.h>

#include "modules/bus/VoskModules.h"
#include "modules/service/ScanChannelsForm.h"
#include "modules/service/ServiceFixture.h"
#include "modules/service/TerminalForm.h"

using namespace kv;
using namespace kvtest;

TEST_F(ServiceFixture, ModuleCheckAfterTheFormsUsesNoFreedRecord)
{
    SimModule m;
    m.serial = "777777";
    model.Add(0, m);
    {
        TScanChannelsForm scan(host);
        scan.Logic().LastAddress = 0;
        scan.show();
        RunUntil([&] { return scan.Logic().StopFlag == 1; }, 5000);
        scan.hide();
    }
    TVoskModule record;
    bus.CurrentModule = &record;
    bus.ModuleCheck(0);
    EXPECT_EQ(record.SerialNumber, "777777");
    {
        TTerminalForm terminal(host);
        terminal.show();
        terminal.accept();
    }
    record = TVoskModule();
    bus.CurrentModule = &record;
    bus.ModuleCheck(0);
    EXPECT_EQ(record.SerialNumber, "777777");
}
