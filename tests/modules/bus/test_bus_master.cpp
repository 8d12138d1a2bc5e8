// The bus master's transport against the simulated rack: replies in pieces,
// noise, markers, time-outs, the drain, framed replies and a port that does
// not open; and the hex helpers every command builder uses.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdlib>

#include "modules/bus/BusFixture.h"
#include "modules/bus/BusText.h"
#include "modules/bus/SerialPort.h"
#include "support/Watchdog.h"

using namespace kv;
using namespace kvtest;

TEST(BusText, HexHelpers)
{
    EXPECT_EQ(TVoskModules::ByteToHex2(10), "0A");
    EXPECT_EQ(TVoskModules::ByteToHex2(254), "FE");
    EXPECT_EQ(TVoskModules::ByteToHex2(0), "00");
    EXPECT_EQ(TVoskModules::IntToHexN(4095, 3), "FFF");
    EXPECT_EQ(TVoskModules::IntToHexN(4096, 3), "1000");
    EXPECT_EQ(TVoskModules::IntToHexN(18, 5), "00012");
    EXPECT_EQ(TVoskModules::HexDigit('a'), 10);
    EXPECT_EQ(TVoskModules::HexDigit('F'), 15);
    EXPECT_EQ(TVoskModules::HexDigit('g'), 0);
    EXPECT_EQ(TVoskModules::HexDigit('\r'), 0);
}

TEST(BusText, HexFieldNeverCountsTheFinalCharacter)
{
    struct Case {
        const char* text;
        int pos, count, value;
    } cases[] = {
        {"!0A1F\r", 2, 2, 0x0A}, {"!0A1F\r", 4, 2, 0x1F},
        {"!0A1F\r", 5, 2, 0xF},   // the CR at 6 is not a digit of the field
        {"!0A", 2, 2, 0},         // "A" is the last character: only "0" counts
        {"!5", 2, 2, 5},          // the first digit needs only to be reached
        {"!5", 3, 2, 0},          // past the end
        {"", 1, 4, 0},
        {"!zz\r", 2, 2, 0},       // no hex digits: zeros
        {"!12345678\r", 2, 8, 0x1234567},   // at most 7 digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVoskModules::HexField(c.text, c.pos, c.count), c.value) << c.text << " @" << c.pos;
}

TEST(SerialPortPaths, ComNamesMapToDevices)
{
    ::unsetenv("KV_COM3");
    EXPECT_EQ(ComPortDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevicePath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(ComPortDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    ::setenv("KV_COM3", "/dev/ttyUSB1", 1);
    EXPECT_EQ(ComPortDevicePath("COM3"), "/dev/ttyUSB1");
    ::unsetenv("KV_COM3");
    for (const char* bad : {"COM0", "COM", "COMx", "LPT1", "", "COM99999999"})
        EXPECT_EQ(ComPortDevicePath(bad), "") << bad;
}

TEST(SerialPortPaths, PortThatDoesNotOpenShowsTheBoxAndStaysSilent)
{
    TVoskModules bus;
    std::vector<std::string> boxes;
    bus.Ui.MessageBox = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + "|" + text);
    };
    bus.PortName = "/nonexistent/ttyKV";
    bus.OpenComPort();
    EXPECT_FALSE(bus.PortOpen());
    EXPECT_TRUE(bus.HasPortHandle());   // the invalid value
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error|Unable to open /nonexistent/ttyKV: No such file or directory");
    // A command on it is a silent line: no answer, and nothing more shown.
    bus.TimeOut = 30;
    bus.SendComand("??00\r");
    EXPECT_EQ(bus.Answer, "");
    EXPECT_EQ(bus.LastCommand, "??00");
    EXPECT_EQ(boxes.size(), 1u);
    bus.CloseComPort();
    EXPECT_FALSE(bus.HasPortHandle());
}

TEST(SerialPortPaths, OpenFailuresNameTheDeviceAndTheReason)
{
    TVoskModules bus;
    std::vector<std::string> boxes;
    bus.Ui.MessageBox = [&](const std::string& text, const std::string&) { boxes.push_back(text); };
    ::setenv("KV_COM9", "/dev/ttyKV-missing", 1);
    bus.PortName = "COM9";
    bus.OpenComPort();
    bus.PortName = "/dev/null";
    bus.OpenComPort();
    bus.PortName = "COM";
    bus.OpenComPort();
    ::unsetenv("KV_COM9");
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Unable to open COM9 (/dev/ttyKV-missing): No such file or directory",
                         "Unable to open /dev/null: not a serial device",
                         "Unable to open COM: no serial device has that name"}));
    // A refused access says what the user must do.
    const std::string denied = PortOpenFailureText("COM1", "/dev/ttyKV-missing", "Permission denied", EACCES);
    EXPECT_EQ(denied, "Unable to open COM1 (/dev/ttyKV-missing): Permission denied. To use the port, the user must "
                      "be a member of the group \"dialout\" (sudo usermod -aG dialout $USER, then log in again).");
}

// Needs a real UART (a pty sends at once): KV_TEST_UART=/dev/ttyS0. The
// bytes really go out on that line.
TEST(SerialPortLine, WriteReturnsOnlyOnceTheLineHasSentTheBytes)
{
    const char* device = std::getenv("KV_TEST_UART");
    if (!device || !*device)
        GTEST_SKIP() << "no KV_TEST_UART";
    TSerialPort port;
    ASSERT_TRUE(port.Open(device)) << port.ErrorText();
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string bytes(200, '#');
    ASSERT_TRUE(port.Write(bytes.data(), bytes.size(), 2000)) << port.ErrorText();
    int queued = -1;
    ASSERT_EQ(::ioctl(fd, TIOCOUTQ, &queued), 0);
    EXPECT_EQ(queued, 0);
    ::close(fd);
}

// The machine's own UART (KV_TEST_UART, else /dev/ttyS0), with nothing on
// the line: every wait ends. A read of 0 ms is a poll; libserialport takes a
// time-out of 0 for "for ever", so a silent line held the caller for good.
TEST(SerialPortLine, EveryWaitOnASilentUartEnds)
{
    const char* named = std::getenv("KV_TEST_UART");
    const std::string device = named && *named ? named : "/dev/ttyS0";
    TSerialPort port;
    if (!port.Open(device))
        GTEST_SKIP() << "no usable UART at " << device << ": " << port.ErrorText();
    EXPECT_TRUE(port.UsesLibSerialPort()) << device << " is a real port, not a terminal";
    kvtest::Watchdog watchdog;
    watchdog.Arm(20, "a wait on the silent line " + device);
    char buffer[64];
    for (int ms : {0, -5, 30})
        EXPECT_EQ(port.ReadSome(buffer, sizeof buffer, ms), 0) << ms << " ms";
    TVoskModules bus;
    bus.PortName = device;
    bus.OpenComPort();
    ASSERT_TRUE(bus.PortOpen());
    bus.TimeOut = 60;
    bus.SendComand("");
    bus.SendComand("??00\r", replies::Status(0));
    EXPECT_EQ(bus.Answer, "");
    bus.CloseComPort();
    watchdog.Disarm();
}

class BusMaster : public BusFixture {};

TEST_F(BusMaster, ReplyInPiecesIsTakenWhole)
{
    rack.OnText([](const std::string&) { return Reply{{0, "!A"}, {30, "C"}, {30, "K\r"}}; });
    bus.TimeOut = 500;
    bus.SendComand("##05P\r");
    EXPECT_EQ(bus.Answer, "!ACK\r");
    EXPECT_EQ(bus.LastCommand, "##05P");
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"##05P"});
    EXPECT_EQ(bus.RxCount, 0);
}

TEST_F(BusMaster, MarkersNoiseAndMissingCarriageReturn)
{
    struct Case {
        const char* sent;
        const char* answer;
    } cases[] = {
        {"!ACK\r", "!ACK\r"},
        {"\x01\xff noise!0500\r", "!0500\r"},   // bytes before the marker are dropped
        {"?05\r", "?05\r"},
        {">+1.000\r", ">+1.000\r"},
        {"junk\r!NOACK\r", "!NOACK\r"},         // a CR before any marker ends nothing
        {"!ACK", ""},                           // no CR within the time-out
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string sent = c.sent;
        rack.OnText([sent](const std::string&) { return Say(sent); });
        bus.TimeOut = 120;
        bus.SendComand("??05\r");
        EXPECT_EQ(bus.Answer, c.answer) << "sent " << sent;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(BusMaster, TimeOutBoundsTheWaitAndAReplyEndsItEarly)
{
    // A module that answers only after the time-out: the rack sends the reply
    // once the bus master has given the command up, so the command ends
    // unanswered and the reply comes after it, for whatever reads next.
    rack.OnText([](const std::string&) { return Reply{{200, "!LATE\r", true}}; });
    bus.TimeOut = 150;
    bus.SendComand("??07\r");
    EXPECT_EQ(bus.Answer, "");
    bus.TimeOut = 5000;
    bus.SendComand("");
    EXPECT_EQ(bus.Answer, "!LATE\r");
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"??07"});

    // A reply ends the wait: with a time-out of ten minutes the command comes
    // back with its reply (a wait to the time-out trips the watchdog).
    rack.OnText([](const std::string&) { return Reply{{20, "!ACK\r"}}; });
    bus.TimeOut = 600000;
    Watchdog dog;
    dog.Arm(60, "a command whose reply came");
    bus.SendComand("??07\r");
    dog.Disarm();
    EXPECT_EQ(bus.Answer, "!ACK\r");
}

TEST_F(BusMaster, EmptyCommandSendsNothingAndDrains)
{
    bus.TimeOut = 60;
    rack.Send("stale bytes without a marker");
    bus.SendComand("");
    EXPECT_EQ(bus.Answer, "");
    EXPECT_TRUE(rack.Log().empty());
    // Late bytes of an earlier command stay in the buffer until the next one.
    EXPECT_GT(bus.RxCount, 0);
    rack.Table("??01", "!0100\r");
    bus.SendComand("??01\r");
    EXPECT_EQ(bus.Answer, "!0100\r");
}

TEST_F(BusMaster, BusyWordClearedByACompleteReply)
{
    rack.Table("??02", "!0200\r");
    bus.Busy = 2;
    bus.TimeOut = 100;
    bus.SendComand("??03\r");   // no reply
    EXPECT_EQ(bus.Busy.load(), 2);
    bus.SendComand("??02\r");
    EXPECT_EQ(bus.Busy.load(), 0);
}

TEST_F(BusMaster, EndlessNoiseIsBoundedAndNeverAReply)
{
    // A line that streams garbage for the whole wait.
    rack.OnText([](const std::string&) {
        Reply r;
        for (int i = 0; i < 40; ++i)
            r.push_back({2, std::string(4000, 'x')});
        return r;
    });
    bus.TimeOut = 300;
    bus.SendComand("??09\r");
    EXPECT_EQ(bus.Answer, "");
    EXPECT_LE(bus.RxBuffer.size(), TVoskModules::kMaxRxBuffer);
    bus.TimeOut = 200;
    bus.SendComand("");   // let the rest of the noise go
}

TEST(AnalyserFrames, CheckByteGolden)
{
    const std::string f = BuildADFrame("\x02" "01R63" "\x03");
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x57);
    EXPECT_EQ(f, SimRack::Frame("01R63"));
    EXPECT_TRUE(CheckADFrame(f));
    std::string bad = f;
    bad.back() = 0x56;
    EXPECT_FALSE(CheckADFrame(bad));
    EXPECT_FALSE(CheckADFrame("\x02\x03\x01"));   // 3 bytes: too short
    // Without an ETX the bytes up to the last but one are checked.
    EXPECT_TRUE(CheckADFrame(std::string("\x02" "AB") + char(0x02 ^ 'A' ^ 'B')));
}

TEST_F(BusMaster, FramedCommandAndReply)
{
    rack.OnFrame([](const std::string& body) {
        if (body == "01R63")
            return Reply{{0, "\x01zz"}, {20, SimRack::Frame("F1234567890")}};
        return Silent();
    });
    bus.TimeOut = 500;
    bus.SendADComand("\x02" "01R63" "\x03");
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"01R63"});   // the check byte was right
    EXPECT_EQ(bus.Answer, SimRack::Frame("F1234567890"));
    EXPECT_EQ(bus.LastCommand, "\x02" "01R63" "\x03");
}

TEST_F(BusMaster, DamagedFrameIsPassedOver)
{
    std::string bad = SimRack::Frame("01R63BAD");
    bad.back() ^= 0x55;
    // Only a damaged frame: no answer.
    rack.OnFrame([bad](const std::string&) { return Say(bad); });
    bus.TimeOut = 150;
    bus.SendADComand("\x02" "01R63" "\x03");
    EXPECT_EQ(bus.Answer, "");
    // A good frame after a damaged one is still taken: the damaged one did
    // not end the wait.
    rack.OnFrame([bad](const std::string&) { return Reply{{0, bad}, {20, SimRack::Frame("F0000000001")}}; });
    bus.TimeOut = 500;
    bus.SendADComand("\x02" "01R63" "\x03");
    EXPECT_EQ(bus.Answer, SimRack::Frame("F0000000001"));
    // An ETX as the very last byte received is not yet a frame: the check
    // byte that follows it completes it.
    rack.OnFrame([](const std::string&) {
        std::string f = SimRack::Frame("X");
        return Reply{{0, f.substr(0, f.size() - 1)}, {40, f.substr(f.size() - 1)}};
    });
    bus.SendADComand("\x02" "01R00" "\x03");
    EXPECT_EQ(bus.Answer, SimRack::Frame("X"));
}

TEST_F(BusMaster, CloseAndReopen)
{
    bus.CloseComPort();
    EXPECT_FALSE(bus.HasPortHandle());
    bus.TimeOut = 30;
    bus.SendComand("??01\r");
    EXPECT_EQ(bus.Answer, "");
    bus.OpenComPort();
    ASSERT_TRUE(bus.PortOpen()) << (boxes.empty() ? "" : boxes.back());
    rack.Table("??01", "!0100\r");
    bus.TimeOut = 300;
    bus.SendComand("??01\r");
    EXPECT_EQ(bus.Answer, "!0100\r");
}
