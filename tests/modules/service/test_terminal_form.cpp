// The bus terminal over the simulated rack: the address setting by button,
// free commands, the live-data loops and how the form ends them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "modules/bus/VoskModules.h"
#include "modules/service/ServiceFixture.h"
#include "modules/service/TerminalForm.h"

using namespace kv;
using namespace kvtest;

TEST_F(ServiceFixture, TerminalSetAddressRepeatsUntilTheModuleAnswers)
{
    // The module answers the third set-address command (its button pressed).
    rack.OnText([&](const std::string& c) {
        // The command is already in the log when this responder runs, so the count includes it:
        // the calls see 1, 2 and 3, and the third gets the reply. That is why exactly three
        // commands are expected below.
        if (c == "##05SETD" && rack.LogCount("##05SETD") >= 3)
            return Say(RackModel::Status(5, SimModule{}));
        return Silent();
    });
    TTerminalForm form(host);
    form.show();
    form.AddressSpinEdit->setValue(5);
    auto* set = form.findChild<QPushButton*>("SetAddressButton");
    // The click returns when the repeating has ended. The button's checked state stands for the
    // wait: a reply releases it, and in the second half of the test a user's click does.
    set->click();
    EXPECT_EQ(rack.LogCount("##05SETD"), 3u);
    EXPECT_FALSE(set->isChecked());
    EXPECT_EQ(form.findChild<QLineEdit*>("InputStringEdit")->text(), "##05SETD");   // what was sent
    EXPECT_EQ(form.findChild<QLineEdit*>("CodedEdit")->text(), "!050000000");
    for (const char* b : {"GetConfigButton", "SendButton", "RmxCheckButton", "RmxSetSpeedButton"})
        EXPECT_TRUE(form.findChild<QPushButton*>(b)->isEnabled()) << b;
    // Busy has to be back at 0 on both ways out, by a reply here and by the user's release below.
    EXPECT_EQ(bus.Busy.load(), 0);
    form.grab().save(QString::fromStdString(PngPath("terminal_form.png")));

    // Released by the user during the wait: the wait ends without a reply.
    rack.OnText([](const std::string&) { return Silent(); });
    // 200 is 12 * 16 + 8, so C8 in hex. The command carries it in upper case, the label in lower
    // case.
    form.AddressSpinEdit->setValue(200);
    EXPECT_EQ(form.findChild<QWidget*>("HexLabel")->property("text").toString(), "Hex: c8");
    onEvents = [&] {
        // The isChecked() test keeps this from clicking twice: the first click releases the
        // button, and another one would start the wait anew. The count staying at 2 shows that no
        // command follows the release.
        if (rack.LogCount("##C8SETD") == 2 && set->isChecked())
            set->click();
    };
    set->click();
    EXPECT_EQ(rack.LogCount("##C8SETD"), 2u);
    // The reply of the first run, !050000000, must be gone and not stay behind as if it were the
    // answer for address 200.
    EXPECT_EQ(form.findChild<QLineEdit*>("CodedEdit")->text(), "");
    EXPECT_EQ(bus.Busy.load(), 0);
    form.accept();
    EXPECT_EQ(bus.CurrentModule, nullptr);
    EXPECT_EQ(bus.CurrentRmx, &bus.ScratchRmx());
}

TEST_F(ServiceFixture, TerminalFreeCommandsAndShortReplies)
{
    rack.OnText([](const std::string& c) { return c == "??07" ? Say("!0700000000\r") : Say("!\r"); });
    // The handler sees the body of a framed command without its framing. 01R63 gets a proper frame
    // back, 01R00 just two raw bytes.
    rack.OnFrame([](const std::string& b) {
        return b == "01R63" ? Say(SimRack::Frame("F123456789")) : b == "01R00" ? Say("\x02\x03") : Silent();
    });
    // Runs the logic without a window. FormShow and FormClose are called by hand, and the controls
    // are reached by name through C().
    TTerminal t(host);
    t.FormShow();
    t.C("InputStringEdit").Text = "??07";
    t.SendButtonClick();
    // The carriage return that ends the reply is not shown.
    EXPECT_EQ(t.C("CodedEdit").Text, "!0700000000");
    t.C("InputStringEdit").Text = "xx";
    t.SendButtonClick();
    EXPECT_EQ(t.C("CodedEdit").Text, "!");
    // A framed command on the analyser page; a reply shorter than a frame
    // shows nothing.
    t.Page = TTerminal::pgAlgoDue;
    t.C("InputStringEdit").Text = "01R63";
    t.SendButtonClick();
    EXPECT_EQ(t.C("CodedEdit").Text, "F123456789");
    t.C("InputStringEdit").Text = "01R00";
    t.SendButtonClick();
    // The text of the previous reply is cleared, and the empty reports list below shows that a
    // short reply raises no message either.
    EXPECT_EQ(t.C("CodedEdit").Text, "");
    t.FormClose();
    EXPECT_TRUE(reports.empty());
}

TEST_F(ServiceFixture, TerminalExitEndsTheLiveDataWithinASecond)
{
    SimRmx rmx;
    // Both devices sit at address 4, so one address setting serves both passes of the loop.
    model.AddRmx(4, rmx);
    model.AddAnalyser(4, "D12345678901", 10);
    for (const char* page : {"RMXGetDataSpeedButton", "AlgoDueGetDataSpeedButton"}) {
        TTerminalForm form(host);
        form.show();
        form.AddressSpinEdit->setValue(4);
        // Exit once the loop has run a while; the modal run must return.
        std::chrono::steady_clock::time_point exitAt{};
        size_t logAtExit = 0;
        // The lambda writes to locals of this pass by reference. They outlive it because exec()
        // below does not return before the form is closed.
        QTimer::singleShot(300, &form, [&] {
            exitAt = std::chrono::steady_clock::now();
            logAtExit = rack.Log().size();
            form.findChild<QPushButton*>("ExitButton")->click();
        });
        // Clicked from a zero timer, so the live-data loop starts inside exec(). The Exit click
        // then has to get through while that loop is running, as it would for a user.
        QTimer::singleShot(0, &form, [&] { form.findChild<QPushButton*>(page)->click(); });
        const int result = form.exec();
        const auto returned = std::chrono::steady_clock::now();
        EXPECT_EQ(result, QDialog::Accepted) << page;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - exitAt).count(), 1000) << page;
        // More than three log entries prove that the loop was really polling when Exit came.
        // Without this a loop that never started would pass the time limit.
        EXPECT_GT(logAtExit, 3u) << page;
        // The loop has stopped: the log no longer grows.
        const size_t after = rack.Log().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One extra entry is tolerated; a loop still running would add more during the 100 ms.
        EXPECT_LE(rack.Log().size(), after + 1) << page;
        EXPECT_FALSE(form.Logic().RmxRunning());
        EXPECT_FALSE(form.Logic().AlgoDueRunning());
        if (std::string(page) == "RMXGetDataSpeedButton") {
            EXPECT_NE(form.Logic().C("SpeedLabel").Text.find("Speed:: "), std::string::npos);
        }
    }
    // Checked after the last form is destroyed, so the pointer must be back on the bus master's
    // own record.
    EXPECT_EQ(bus.CurrentAlgoDue, &bus.ScratchAlgoDue());
}

TEST_F(ServiceFixture, GetConfigWithoutAReplySaysSoOnEveryPage)
{
    // Nothing on the line, then a module at address 3.
    TTerminalForm form(host);
    form.show();
    form.AddressSpinEdit->setValue(2);
    auto* coded = form.findChild<QLineEdit*>("CodedEdit");
    // Page index, the button to press there and the exact text expected in the memo. The wording
    // differs by page, so a message from the wrong page fails too.
    const struct {
        int page;
        const char* button;
        const char* memo;
    } pages[] = {
        {0, "GetConfigButton", "No reply from address 2: no module answered."},
        {1, "RmxCheckButton", "No reply from address 2: no remote module answered."},
        {2, "ReadADSNButton", "No reply from address 2: no power analyser answered."},
    };
    for (const auto& p : pages) {
        form.MTypePageControl->setCurrentIndex(p.page);
        form.findChild<QPushButton*>(p.button)->click();
        EXPECT_EQ(coded->text(), "") << p.button;
        EXPECT_EQ(form.UncodedMemo->toPlainText().toStdString(), p.memo) << p.button;
        if (p.page == 0)
            form.grab().save(QString::fromStdString(PngPath("terminal_no_reply.png")));
    }
    SimModule amp;
    amp.serial = "654321";
    model.Add(3, amp);
    form.MTypePageControl->setCurrentIndex(0);
    // The button that gave the no-reply text now finds a module, and the memo must show its data
    // in place of the old message.
    form.AddressSpinEdit->setValue(3);
    form.findChild<QPushButton*>("GetConfigButton")->click();
    EXPECT_NE(coded->text(), "");
    EXPECT_TRUE(form.UncodedMemo->toPlainText().contains("Address 3 (3 hex)")) << form.UncodedMemo->toPlainText().toStdString();
    form.accept();
}
