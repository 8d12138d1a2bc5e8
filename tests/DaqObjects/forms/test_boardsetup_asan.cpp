// The hardware setup dialog under the address checker: drivers replaced
// while it is open are freed at once, and what depends on the driver object
// (here a stand-in for the math setup frame that keeps a pointer to it)
// follows the new one after Cancel as after OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BoardSetupRig.h"
#include "DaqObjects/forms/BoardSetupUnit.h"

using namespace kvtest;

namespace {

class DependentHost : public MainHost {
public:
    void RebuildDriverDependents() override
    {
        MainHost::RebuildDriverDependents();
        mathFrameDriver = CurrentDaq();
    }
    // What the math setup frame does with its driver on the next tick.
    int32_t UseDependents() const { return mathFrameDriver ? mathFrameDriver->ChannelCount : -1; }
    TCommonDaq* mathFrameDriver = nullptr;
};

} // namespace

TEST(BoardSetupAsan, DriversReplacedInTheDialogLeaveNothingBehind)
{
    Stands st;
    ASSERT_TRUE(st.Ok());
    SimSpcmCard card;
    st.addCard(0, &card);
    st.niDevice(1, 36);
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        DependentHost host;
        Write(host.ini, kIni);
        host.ChangeDaq();
        host.RebuildDriverDependents();
        QTimer::singleShot(0, [&] {
            auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            for (TPushPanel* p : {form->TypePanel(kDaqSpectrum), form->TypePanel(kDaqNetwork), form->TypePanel(kDaqNational), form->TypePanel(kDaqSimulated),
                                  form->TypePanel(kDaqSpectrum)})
                QTest::mouseClick(p, Qt::LeftButton);
            QTest::mouseClick(ok ? static_cast<QWidget*>(form->OkButton) : form->CancelButton, Qt::LeftButton);
        });
        HardwareSetup2Click(host, nullptr);
        ASSERT_NE(host.CurrentDaq(), nullptr);
        EXPECT_EQ(host.mathFrameDriver, host.CurrentDaq());
        EXPECT_EQ(host.UseDependents(), host.CurrentDaq()->ChannelCount);
        EXPECT_EQ(host.storingInfo, "M2i.3026  ");
    }
}
