// The hardware setup dialog over real drivers (the stand-in card libraries)
// and a real loopback live-data server: type switching, what each driver
// found, the settings OK writes (read back by configparser), Cancel, the
// network client's connection and speed test, the server toggle, and the
// server list with its probe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "DaqObjects/BoardSetupRules.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/NIScopeDaq.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/SpectrumM2iCns.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/SpectrumPage.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "DaqObjects/forms/BoardSetupUnit.h"
#include "DaqObjects/forms/ServersUnit.h"
#include "BoardSetupRig.h"
#include "FormsApp.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/DynLib.h"
#include "platform/IniFile.h"
#include "simhw/nidaq32/SimNi.h"
#include "simhw/spcm_win32/SimSpcm.h"

using namespace kv;
namespace fs = std::filesystem;

using namespace kvtest;

TEST(BoardSetupTexts, RatesAndMemory)
{
    // The unit is chosen before the number is shortened, and the fraction is dropped: 999999 must
    // stay "999 ks/s" and must not turn into "1 Ms/s" or "1000 ks/s".
    struct { int32_t rate; const char* text; } rates[] = {
        {1000000, "1 Ms/s"}, {500000, "500 ks/s"}, {10000000, "10 Ms/s"}, {999999, "999 ks/s"}, {2500000, "2 Ms/s"},
    };
    for (const auto& r : rates) EXPECT_EQ(SpectrumRateText(r.rate), r.text) << r.rate;
    EXPECT_EQ(SpectrumMemoryText(int64_t(64) << 20), "64 MB");
    EXPECT_EQ(SpectrumMemoryText(int64_t(1536) << 10), "2 MB");   // 1.5 rounds to even
    // 100 blocks of 10240 bytes are 1024000 bytes, or 1000 KB of 1024 bytes; over 2000 ms that
    // makes 500 KB per second.
    EXPECT_EQ(TransferSpeed(100, 10240, 2000.0), 500);
    EXPECT_EQ(TransferSpeed(3, 10240, 0.0), 0);
}

TEST(BoardSetup, TypesShowWhatTheirDriversFound)
{
    Stands st;
    ASSERT_TRUE(st.Ok());
    SimSpcmCard card;
    card.SerialNo = 4711;
    ASSERT_EQ(st.addCard(0, &card), 0);
    st.niDevice(1, 36);
    st.niDevice(2, 36);
    MainHost host;
    Write(host.ini, kIni);
    host.ChangeDaq();
    TBoardSetupForm form(host, nullptr);
    form.Setup.Load();
    form.show();   // activation: the simulated card is current
    EXPECT_EQ(host.changeDaq, 1);
    EXPECT_TRUE(form.PagePanel(kDaqSimulated)->isVisible());
    EXPECT_EQ(Control<QComboBox>(&form, "TestChNoComboBox")->currentText(), "8");
    form.grab().save(Scratch("boardsetup_nohw.png").string().c_str());
    // The type that is already current is not made again.
    form.Daq0PanelClick(0);
    EXPECT_EQ(host.changeDaq, 1);

    form.Daq0PanelClick(2);
    EXPECT_EQ(host.changeDaq, 2);
    ASSERT_TRUE(form.PagePanel(kDaqNational)->isVisible());
    EXPECT_FALSE(form.PagePanel(kDaqSimulated)->isVisible());
    EXPECT_EQ(Control<QLabel>(&form, "NiCardLabel")->text(), "AT-MIO-16E-10 (2 cards)");
    EXPECT_TRUE(Control<QFrame>(&form, "DeviceInfoPanel")->isVisible());
    EXPECT_EQ(Control<QLabel>(&form, "AIChLabel")->text(), "16 NRSE");
    EXPECT_EQ(Control<QLabel>(&form, "MaxRateLabel")->text(), "100000 s/s");
    EXPECT_EQ(Control<QLabel>(&form, "AIResLabel")->text(), "12 bits");
    EXPECT_EQ(Control<QLabel>(&form, "AOChLabel")->text(), "2");
    EXPECT_EQ(Control<QLabel>(&form, "AOResLabel")->text(), "12 bits");
    EXPECT_EQ(Control<QLabel>(&form, "NICardsCountLabel")->text(), "2");
    form.grab().save(Scratch("boardsetup_ni.png").string().c_str());
    EXPECT_TRUE(form.TypePanel(kDaqNational)->Lowered());
    EXPECT_FALSE(form.TypePanel(kDaqSimulated)->Lowered());

    form.Daq0PanelClick(6);
    ASSERT_TRUE(form.PagePanel(kDaqSpectrum)->isVisible());
    // The registered card is found by the M2i driver, so type 6 ends with that class; the
    // fall-back at the end of the test gives the other one.
    EXPECT_NE(dynamic_cast<TSpectrumM2iDaq*>(host.daq.get()), nullptr);
    EXPECT_EQ(Control<QLabel>(&form, "SpectrumTypeLabel")->text(), "Found");
    // Row 0 holds the column titles, so one card gives two rows and no card gives one.
    ASSERT_EQ(Control<QTableWidget>(&form, "SpectrumGrid")->rowCount(), 2);
    const char* header[6] = {" ID", " Name", " Sample rate", " AI channels", " AI resolution", " Memory size"};
    const char* row[6] = {"4711", "M2i.3026", "10 Ms/s", "4", "14", "64 MB"};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(Control<QTableWidget>(&form, "SpectrumGrid")->item(0, c)->text(), header[c]);
        EXPECT_EQ(Control<QTableWidget>(&form, "SpectrumGrid")->item(1, c)->text(), row[c]) << c;
    }
    form.grab().save(Scratch("boardsetup_spectrum.png").string().c_str());

    // Without M2i cards the older cards' driver is asked; it finds none.
    st.spcmReset();
    // The detour over type 0 is needed: a click on the type that already has its driver makes no
    // new one, so the M2i driver found before the reset would stay.
    form.Daq0PanelClick(0);
    form.Daq0PanelClick(6);
    EXPECT_NE(dynamic_cast<TSpectrumDaq*>(host.daq.get()), nullptr);
    EXPECT_EQ(Control<QLabel>(&form, "SpectrumTypeLabel")->text(), "Not found");
    EXPECT_EQ(Control<QTableWidget>(&form, "SpectrumGrid")->rowCount(), 1);
}

TEST(BoardSetup, TypeWithoutItsLibraryLeavesNoDriverAndAnEmptyCardName)
{
    MainHost host;
    Write(host.ini, kIni);
    const fs::path empty = Scratch("nolibs");
    fs::create_directories(empty);
    ::setenv("KV_LIBRARY_PATH", empty.c_str(), 1);
    host.ChangeDaq();
    TBoardSetupForm form(host, nullptr);
    form.Setup.Load();
    form.show();
    form.Daq0PanelClick(2);
    // The page of the type is shown although the host is left without a driver, so the code behind
    // the page has to cope with a null driver.
    EXPECT_EQ(host.daq, nullptr);
    EXPECT_TRUE(form.PagePanel(kDaqNational)->isVisible());
    EXPECT_EQ(Control<QLabel>(&form, "NiCardLabel")->text(), "Not found");
    EXPECT_FALSE(Control<QFrame>(&form, "DeviceInfoPanel")->isVisible());
    // A second click tries again: there is still no driver of the type.
    form.Daq0PanelClick(2);
    EXPECT_EQ(host.changeDaq, 3);
    form.Setup.Cancel();
    form.Setup.Finish();
    // The text is the card name followed by two spaces; without a driver the name is empty and
    // just the spaces remain.
    EXPECT_EQ(host.storingInfo, "  ");
    // Going from the simulated driver to none counts as a change of driver, so Cancel still has
    // the dependents rebuilt. They would otherwise go on with the driver that was replaced.
    EXPECT_EQ(host.rebuilds, 1);
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
}

TEST(BoardSetup, OkWritesExactlyItsKeysAndCancelWritesNone)
{
    Stands st;
    MainHost host;
    Write(host.ini, kIni);
    host.simCount = 48;
    host.ChangeDaq();
    // Two records of the file: the parsed keys are compared after OK to list what changed, the raw
    // bytes after Cancel, where not even the layout may differ.
    const auto before = IniKeys(host.ini);
    const std::string bytes = ReadAll(host.ini);
    {
        // Cancel after the dialog made another driver: nothing written, the
        // dependents rebuilt for the new driver object.
        TBoardSetupForm form(host, nullptr);
        form.Setup.Load();
        form.show();
        EXPECT_EQ(Control<QComboBox>(&form, "TestChNoComboBox")->currentText(), "48");
        form.Daq0PanelClick(6);
        Control<QCheckBox>(&form, "Trig50OhmCB")->setChecked(true);
        form.Setup.Cancel();
        form.Setup.Finish();
        EXPECT_EQ(ReadAll(host.ini), bytes);
        EXPECT_EQ(host.rebuilds, 1);
        // The name in front depends on the driver made for type 6, so just the two closing spaces
        // are compared. The text must have at least two characters, as substr throws when the
        // start lies past the end.
        EXPECT_EQ(host.storingInfo.substr(host.storingInfo.size() - 2), "  ");
    }
    {
        // Cancel without a new driver rebuilds nothing.
        TBoardSetupForm form(host, nullptr);
        form.Setup.Load();
        form.show();
        form.Setup.Cancel();
        // The host is shared by the three dialogs of this test, so the 1 is still the rebuild of
        // the first.
        EXPECT_EQ(host.rebuilds, 1);
    }
    TBoardSetupForm form(host, nullptr);
    form.Setup.Load();
    form.show();
    form.Daq0PanelClick(0);
    // Entry 5 of the list stands for 64 channels. The host takes the number at once, while the
    // settings file later gets the entry's index, 5.
    Control<QComboBox>(&form, "TestChNoComboBox")->setCurrentIndex(5);
    EXPECT_EQ(host.simCount, 64);
    Control<QCheckBox>(&form, "Trig50OhmCB")->setChecked(true);
    Control<QCheckBox>(&form, "DiffInputCB")->setChecked(true);
    form.UseRmxCB->setChecked(false);
    form.FullControlCB->setChecked(true);
    const int made = host.changeDaq;
    form.Setup.Confirm();
    EXPECT_EQ(host.changeDaq, made + 1);   // OK makes the driver afresh
    EXPECT_EQ(host.rebuilds, 2);
    EXPECT_EQ(host.measureMenu, 0);
    EXPECT_EQ(host.bus, (std::array<bool, 3>{true, false, false}));
    EXPECT_TRUE(host.link.FullControl);
    const auto after = IniKeys(host.ini);
    // Kept in the order std::sort gives, since the two lists are compared entry by entry.
    // Spectrum/TrigOut and Spectrum/Channels50Ohm belong here although the test does not touch
    // their controls: OK writes them together with the ticked ones. A new setting written by OK
    // must be added at its sorted place.
    const std::vector<std::string> expected = {
        "General/NoOfTestChannels",      "RS485/UseRmx",         "Spectrum/Channels50Ohm", "Spectrum/DiffInput",
        "Spectrum/Trig50Ohm",            "Spectrum/TrigOut",     "TCP/IP transfer/AutoConnect",
        "TCP/IP transfer/ClientHost",    "TCP/IP transfer/FullControl",
    };
    std::vector<std::string> changed = Changed(before, after);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(after.at("General/NoOfTestChannels"), "5");
    EXPECT_EQ(after.at("General/DaqType"), "0");
    EXPECT_EQ(after.at("Spectrum/Trig50Ohm"), "1");
    EXPECT_EQ(after.at("TCP/IP transfer/ClientHost"), "");   // the simulated card has no host
    EXPECT_EQ(after.at("TCP/IP transfer/AutoConnect"), "0");
    // Not among the changed keys, so OK has to leave it as it was in the file.
    EXPECT_EQ(after.at("General/ComPort"), "2");
}

TEST(BoardSetup, NetworkClientConnectsTestsSpeedAndOkKeepsTheConnection)
{
    Stands st;
    ServerHost serverHost;
    TLiveData server(&serverHost);
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The real
    // number exists once the server listens, which is why the client port is set after
    // StartServer.
    server.SetServerPort(0);
    server.StartServer();
    MainHost host;
    Write(host.ini, kIni);
    host.link.SetClientPort(server.ListeningPort());
    host.ChangeDaq();
    TBoardSetupForm form(host, nullptr);
    form.Setup.SpeedTestMs = 300;
    form.Setup.Load();
    form.show();
    ASSERT_TRUE(form.TypePanel(kDaqNetwork)->isVisible());
    form.Daq3323PanelClick();
    EXPECT_EQ(host.clients, 1);
    ASSERT_TRUE(form.TCPPanel->isVisible());
    EXPECT_EQ(form.TCPStatusPanel->text(), "NOT connected");
    EXPECT_FALSE(form.TestButton->isEnabled());
    form.ServerEdit->setText("127.0.0.1");
    QTest::mouseClick(form.ConnectButton, Qt::LeftButton);
    EXPECT_EQ(form.TCPStatusPanel->text(), "Connected to 127.0.0.1");
    EXPECT_EQ(form.ConnectButton->Caption->text(), "Disconnect");
    EXPECT_TRUE(form.TcpIpInfoLabel->isVisible());
    // The four lines answer the four captions checked next, in the same order: version, card name,
    // running, channels. The -1 is the value the link holds in ReportedChannelCount as well.
    EXPECT_EQ(form.TcpIpInfoLabel->text(), "6.5.2 b02\nUnknown\nNo\n-1");
    EXPECT_EQ(form.TcpIpCapLabel->text(), "Version:\nCard name:\nAcq. running:\nMax channels:");
    EXPECT_EQ(host.link.ClientHost, "127.0.0.1");
    EXPECT_EQ(host.link.ReportedChannelCount, -1);
    EXPECT_FALSE(form.ServerEdit->isEnabled());
    EXPECT_TRUE(form.TestButton->isEnabled());
    QTest::mouseClick(form.TestButton, Qt::LeftButton);
    EXPECT_GT(host.link.TestReplies, 0);
    const std::string speed = form.SpeedLabel->text().toStdString();
    ASSERT_EQ(speed.rfind("Transfer speed: ", 0), 0u) << speed;
    // 16 is the length of "Transfer speed: ", so atoi starts right behind the prefix and stops at
    // the first character that is no digit. The prefix is asserted first, which also makes the
    // offset valid.
    EXPECT_GT(std::atoi(speed.c_str() + 16), 0) << speed;
    form.grab().save(Scratch("boardsetup_tcp.png").string().c_str());
    // Network clients are counted apart from the other drivers, so the sum is compared to notice a
    // new driver of either kind.
    const int made = host.changeDaq + host.clients;
    // Unlike the simulated card, which OK makes afresh, a connected client has to stay: a new one
    // would begin without the connection.
    form.Setup.Confirm();
    EXPECT_EQ(host.changeDaq + host.clients, made);   // kept
    // OK kept the driver object, so this pointer into the host can be used for the rest of the
    // test, as long as no other type is chosen.
    auto* c = dynamic_cast<TTcpIpDaq*>(host.daq.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->ClientConnected());
    const auto keys = IniKeys(host.ini);
    EXPECT_EQ(keys.at("General/DaqType"), "3323");
    EXPECT_EQ(keys.at("TCP/IP transfer/AutoConnect"), "1");
    EXPECT_EQ(keys.at("TCP/IP transfer/ClientHost"), "127.0.0.1");
    // Disconnect returns the controls to their first state.
    form.ConnectButtonClick();
    EXPECT_FALSE(c->ClientConnected());
    EXPECT_EQ(form.TCPStatusPanel->text(), "NOT connected");
    EXPECT_FALSE(form.TcpIpInfoLabel->isVisible());
    EXPECT_FALSE(form.SpeedLabel->isVisible());
    EXPECT_TRUE(form.ServerEdit->isEnabled());
    // A host without a server: reported, still not connected.
    ReportCollector reports;
    form.ServerEdit->setText("127.0.0.1");
    c->TimeOut = 500;
    host.link.SetClientPort(1);
    // The client has a port of its own besides the one in the link; both are moved away from the
    // running server.
    c->Port = 1;
    form.ConnectButtonClick();
    EXPECT_EQ(reports.Messages().size(), 1u);
    EXPECT_EQ(form.TCPStatusPanel->text(), "NOT connected");
    form.Setup.Cancel();
}

TEST(BoardSetup, ServerToggleRunsTheLiveDataServerOnLoopback)
{
    MainHost host;
    ServerHost serverHost;
    host.link.Host = &serverHost;
    Write(host.ini, kIni);
    host.ChangeDaq();
    TBoardSetupForm form(host, nullptr);
    form.Setup.Load();
    form.show();
    ASSERT_TRUE(form.TcpIpServerPanel->isVisible());
    EXPECT_FALSE(form.TcpIpServerPanel->Lowered());
    QTest::mouseClick(form.TcpIpServerPanel, Qt::LeftButton);
    ASSERT_TRUE(host.link.ServerActive());
    EXPECT_TRUE(form.TcpIpServerPanel->Lowered());
    // The toggle writes its key at once; neither OK nor Cancel has been pressed yet.
    EXPECT_EQ(IniKeys(host.ini).at("TCP/IP transfer/StartServer"), "1");
    EXPECT_TRUE(host.link.StartServerFlag);
    // Another program asks for the state.
    std::string reply;
    // The client blocks its thread while it waits, so it runs apart from the main thread, on which
    // the server was started. The lambda fills reply by reference, so it has to be finished before
    // the next check reads it.
    OffMainThread([&] {
        TBlockingClient c;
        c.Host = "127.0.0.1";
        c.Port = host.link.ListeningPort();
        c.Open(3000);
        c.Write(EncodePacket("TS", {}));
        TDataParser p;
        // Without a full frame in time reply stays empty, and the command check below stops the
        // test before anything is decoded.
        if (ReadFrame(c, p, 1000, 3000)) reply = p.Frame();
        c.Close();
    });
    ASSERT_EQ(TDataParser::GetCommand(reply), "TS");
    std::string version, card;
    int32_t channels = 0;
    bool running = true;
    DecodeReplyTS(TDataParser::GetData(reply), version, card, channels, running);
    EXPECT_EQ(version, "6.5.2 b02");
    EXPECT_EQ(card, "Unknown");
    // A press that leaves the panel is no click.
    QTest::mousePress(form.TcpIpServerPanel, Qt::LeftButton);
    EXPECT_TRUE(form.TcpIpServerPanel->Lowered());
    QTest::mouseRelease(form.TcpIpServerPanel, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_TRUE(host.link.ServerActive());
    QTest::mouseClick(form.TcpIpServerPanel, Qt::LeftButton);
    EXPECT_FALSE(host.link.ServerActive());
    EXPECT_FALSE(form.TcpIpServerPanel->Lowered());
    EXPECT_EQ(IniKeys(host.ini).at("TCP/IP transfer/StartServer"), "0");
}

TEST(BoardSetup, ServerListProbesTheListedHosts)
{
    App();
    ServerHost serverHost;
    TLiveData link(&serverHost);
    link.SetServerPort(0);
    link.StartServer();
    // One object serves as both ends: the list probes through the link's client port, which is
    // pointed at the link's own server.
    link.SetClientPort(link.ListeningPort());
    {
        // This platform lists no network computers.
        TServersForm form(link);
        form.show();
        EXPECT_EQ(form.ListView->topLevelItemCount(), 0);
        EXPECT_FALSE(form.OkButton->isEnabled());
        form.reject();
    }
    std::string name;
    bool probed = false;
    // Queued before SelectServer is called, since that call does not return until the dialog is
    // closed. The timer fires in the dialog's event loop, and the lambda finds the dialog as the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TServersForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->ListView->topLevelItemCount(), 1);
        QTreeWidgetItem* item = form->ListView->topLevelItem(0);
        // Column 3 is the last of the answers looked at, so its text ends the wait. qWait keeps
        // events running so that the probe can go on; 200 rounds of 20 ms give it about 4 seconds.
        for (int i = 0; i < 200 && item->text(3).isEmpty(); ++i) QTest::qWait(20);
        probed = item->text(1) == "OK" && item->text(2) == "6.5.2 b02" && item->text(3) == "No";
        EXPECT_TRUE(probed) << item->text(1).toStdString() << "|" << item->text(2).toStdString() << "|"
                            << item->text(3).toStdString();
        // A host that answered is not yet a choice: OK stays off until a row is the current one.
        EXPECT_FALSE(form->OkButton->isEnabled());
        form->ListView->setCurrentItem(item);
        EXPECT_TRUE(form->OkButton->isEnabled());
        form->ListViewDblClick();
    });
    // The last argument supplies the list of hosts in place of a search of the network, which
    // finds nothing on this platform.
    EXPECT_TRUE(SelectServer(link, nullptr, name, [](std::vector<std::string>& n) { n = {"127.0.0.1"}; }));
    EXPECT_TRUE(probed);
    EXPECT_EQ(name, "127.0.0.1");
}

TEST(BoardSetup, HardwareSetupCommandThroughTheModalDialog)
{
    Stands st;
    SimSpcmCard card;
    st.addCard(0, &card);
    MainHost host;
    Write(host.ini, kIni);
    host.ChangeDaq();
    const std::string bytes = ReadAll(host.ini);
    // Spectrum chosen, then Cancel: the driver stays, no setting is written,
    // the dependents are rebuilt and the card name shown.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // Real mouse clicks, so the way from the panel and the button to the setup code is covered
        // too, unlike in the tests that call Daq0PanelClick and Cancel directly.
        QTest::mouseClick(form->TypePanel(kDaqSpectrum), Qt::LeftButton);
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    });
    HardwareSetup2Click(host, nullptr);
    EXPECT_EQ(host.emptyMode, 1);
    EXPECT_NE(dynamic_cast<TSpectrumM2iDaq*>(host.daq.get()), nullptr);
    EXPECT_EQ(host.rebuilds, 1);
    EXPECT_EQ(ReadAll(host.ini), bytes);
    std::string name;
    host.daq->GetCardName(name);
    EXPECT_EQ(host.storingInfo, name + "  ");
    // OK through the button.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->grab().save(Scratch("boardsetup_dialog.png").string().c_str());
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
    });
    HardwareSetup2Click(host, nullptr);
    // No type was clicked this time. The cancelled dialog left the Spectrum driver in the host
    // without writing its type, and OK now stores it.
    EXPECT_EQ(IniKeys(host.ini).at("General/DaqType"), "6");
    EXPECT_EQ(host.rebuilds, 2);
}

// Neither card library is there: the type chosen stays, with the driver it
// makes (one that found nothing, or none), and the page says "Not found"
// and why, whole. OK keeps the type in the settings; Cancel writes nothing.
TEST(BoardSetup, ACardTypeThatFindsNothingStaysChosen)
{
    const fs::path empty = Scratch("nolibs_chosen");
    fs::create_directories(empty);
    ::setenv("KV_LIBRARY_PATH", empty.c_str(), 1);
    const struct {
        int32_t type;
        bool ok;
        const char* png;
    } cases[] = {
        {kDaqSpectrum, true, "boardsetup_spectrum_not_found.png"},
        {kDaqNational, false, "boardsetup_ni_not_found.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh host and settings file for each type, so the second case does not start from the
        // type the first one left.
        MainHost host;
        Write(host.ini, kIni);
        host.ChangeDaq();
        const std::string before = ReadAll(host.ini);
        QTimer::singleShot(0, [&] {
            auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            QTest::mouseClick(form->TypePanel(c.type), Qt::LeftButton);
            form->grab().save(Scratch(c.png).string().c_str());
            // The driver's "Not found" and why: whole, below the page's heading.
            QFrame* page = form->PagePanel(c.type);
            QLabel* found = Control<QLabel>(form, c.type == kDaqSpectrum ? "SpectrumTypeLabel" : "NiCardLabel");
            EXPECT_TRUE(found->text().startsWith("Not found")) << found->text().toStdString();
            // The Spectrum driver it made: the loader's reason names the library looked for.
            if (c.type == kDaqSpectrum) {
                EXPECT_TRUE(found->text().startsWith("Not found (") && found->text().contains(".so"))
                    << found->text().toStdString();
            }
            // heightForWidth gives the height the wrapped text needs at the label's present width;
            // if that were more than the label has, the end of the reason would be cut off.
            EXPECT_LE(found->heightForWidth(found->width()), found->height()) << found->text().toStdString();
            for (QLabel* l : page->findChildren<QLabel*>()) {
                if (l != found && l->isVisibleTo(page)) {
                    EXPECT_FALSE(l->geometry().intersects(found->geometry())) << l->text().toStdString();
                }
            }
            QTest::mouseClick(c.ok ? form->OkButton : form->CancelButton, Qt::LeftButton);
        });
        HardwareSetup2Click(host, nullptr);
        EXPECT_EQ(host.daqType, c.type);
        // Covers both outcomes: no driver at all, or a driver that found nothing. Either way the
        // host keeps the type that was clicked, even after Cancel.
        EXPECT_FALSE(host.daq && host.daq->Found);
        EXPECT_TRUE(!host.daq || DriverOfType(host.daq.get(), c.type));
        std::string name;
        if (host.daq) host.daq->GetCardName(name);
        EXPECT_EQ(host.storingInfo, name + "  ");
        if (c.ok)
            EXPECT_EQ(IniKeys(host.ini).at("General/DaqType"), "6");
        else
            EXPECT_EQ(ReadAll(host.ini), before);
    }
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
}
