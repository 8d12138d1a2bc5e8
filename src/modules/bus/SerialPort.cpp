/*
 * Drives one serial line at 9600 baud, 8N1, through one of two back ends. Open tries libserialport
 * first and falls back to a raw termios descriptor only when the library does not know the device;
 * later calls branch on whichever handle is set. Writes and reads run against a steady-clock
 * deadline, and a write also waits for the driver's output queue to empty. The free functions at
 * the end turn a port name into a device path and a failed open into a text for the user.
 */
#include "modules/bus/SerialPort.h"

#include <libserialport.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace kv {

namespace {

// The library hands over an allocated string, so the text is copied before that string is freed.
// Ask directly after the failing call, since a later one can replace the reason.
std::string SpReason()
{
    char* msg = sp_last_error_message();
    std::string text = msg ? msg : "unknown error";
    if (msg)
        sp_free_error_message(msg);
    return text;
}

std::string SpError(const char* what) { return std::string(what) + ": " + SpReason(); }

int RemainingMs(std::chrono::steady_clock::time_point end)
{
    // The cast drops fractions, so less than 1 ms left already counts as run out. The result is
    // never negative, because poll() takes a negative time-out as "wait without end".
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A write is complete when the line has sent it: the driver's output queue is
// empty. At 9600 baud a command takes about a millisecond a byte, and the
// reply's time-out must not run while it is still going out.
bool WaitSent(int fd, std::chrono::steady_clock::time_point end)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;   // nothing queued, or a terminal that cannot tell
        // The queue is looked at before the clock, so an empty queue counts as sent even when the
        // deadline has just passed.
        if (RemainingMs(end) == 0)
            return false;
        ::usleep(1000);
    }
}

} // namespace

// At most one of the two handles is set, and neither when the port is closed. A failed open puts
// its own handle back to the unset value, which IsOpen and Close rely on.
struct TSerialPort::Impl {
    sp_port* sp = nullptr;   // libserialport handle, or
    int fd = -1;             // a terminal driven through termios

    // False has two meanings here. With error left empty the library does not know the device and
    // Open goes on to termios; with a text in error the device is known but unusable, and Open
    // gives up.
    bool OpenLib(const std::string& device, std::string& error, int& code)
    {
        if (sp_get_port_by_name(device.c_str(), &sp) != SP_OK) {
            sp = nullptr;
            return false;
        }
        if (sp_open(sp, SP_MODE_READ_WRITE) != SP_OK) {
            // Code and reason are taken before the port is freed, as the cleanup could overwrite
            // them.
            code = sp_last_error_code();
            error = SpReason();
            sp_free_port(sp);
            sp = nullptr;
            return false;
        }
        // TIOCEXCL makes further opens of the terminal fail with EBUSY, except for privileged
        // processes.
        int handle = -1;
        if (sp_get_port_handle(sp, &handle) == SP_OK && handle >= 0)
            ::ioctl(handle, TIOCEXCL);
        sp_port_config* config = nullptr;
        // The port's present settings are the starting point, and the changes reach the device
        // together in the last call. The chain stops at the first failure, so a step that fails
        // before that call leaves the device as it was.
        bool ok = sp_new_config(&config) == SP_OK && sp_get_config(sp, config) == SP_OK
            && sp_set_config_baudrate(config, 9600) == SP_OK && sp_set_config_bits(config, 8) == SP_OK
            && sp_set_config_parity(config, SP_PARITY_NONE) == SP_OK
            && sp_set_config_stopbits(config, 1) == SP_OK
            && sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE) == SP_OK
            && sp_set_config(sp, config) == SP_OK;
        if (config)
            sp_free_config(config);
        if (!ok) {
            code = sp_last_error_code();
            error = "cannot be set to 9600 baud, 8N1: " + SpReason();
            sp_close(sp);
            sp_free_port(sp);
            sp = nullptr;
            return false;
        }
        return true;
    }

    bool OpenTermios(const std::string& device, std::string& error, int& code)
    {
        // O_NONBLOCK keeps the open from waiting for a carrier signal and lets read and write
        // return at once, so that poll() does the waiting within the deadline. O_NOCTTY keeps the
        // device from becoming the process's controlling terminal.
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            code = errno;
            error = std::strerror(code);
            return false;
        }
        termios t{};
        if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
            code = ENOTTY;
            error = "not a serial device";
            ::close(fd);
            fd = -1;
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        // CSIZE is the mask of the character size bits and must be cleared before CS8 is set.
        // CLOCAL ignores the modem lines and CREAD switches the receiver on.
        t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        // With both at 0, read() returns at once with what is there, or 0 for nothing. A result of
        // 0 therefore does not by itself mean that the line is gone.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            code = errno;
            error = std::string("cannot be set to 9600 baud, 8N1: ") + std::strerror(code);
            ::close(fd);
            fd = -1;
            return false;
        }
        return true;
    }
};

TSerialPort::TSerialPort() : impl_(std::make_unique<Impl>()) {}

TSerialPort::~TSerialPort() { Close(); }

bool TSerialPort::Open(const std::string& device)
{
    // The old device is given up first, so after a failed open the port is closed even if it was
    // open before.
    Close();
    error_.clear();
    code_ = 0;
    if (device.empty()) {
        error_ = "no such port";
        return false;
    }
    // libserialport refuses a device it cannot find in the system's port list
    // (a pseudo-terminal has none); such a terminal is opened directly.
    if (!impl_->OpenLib(device, error_, code_)) {
        // A text means that the library found the device but could not use it; termios is not
        // tried then.
        if (!error_.empty())
            return false;
        if (!impl_->OpenTermios(device, error_, code_))
            return false;
    }
    Flush(true, true);
    return true;
}

void TSerialPort::Close()
{
    // What is still queued for the line goes: closing a serial device waits
    // until its output has drained, which a line held by flow control or a
    // slow device would make a long wait.
    Flush(false, true);
    // Exclusive use ends with this handle, also when another one stays open.
    if (impl_->sp) {
        int handle = -1;
        if (sp_get_port_handle(impl_->sp, &handle) == SP_OK && handle >= 0)
            ::ioctl(handle, TIOCNXCL);
        sp_close(impl_->sp);
        sp_free_port(impl_->sp);
        impl_->sp = nullptr;
    }
    if (impl_->fd >= 0) {
        ::ioctl(impl_->fd, TIOCNXCL);
        ::close(impl_->fd);
        impl_->fd = -1;
    }
}

bool TSerialPort::IsOpen() const { return impl_->sp || impl_->fd >= 0; }

bool TSerialPort::UsesLibSerialPort() const { return impl_->sp != nullptr; }

bool TSerialPort::Write(const char* data, size_t count, int timeoutMs)
{
    // Nothing to send succeeds exactly when a port is open.
    if (count == 0)
        return IsOpen();
    // One deadline covers both handing the bytes to the driver and waiting until they have gone
    // out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (impl_->sp) {
        // The library takes a time-out of 0 as no limit, so 0 and negative values become 1 ms.
        int r = sp_blocking_write(impl_->sp, data, count, static_cast<unsigned>(timeoutMs > 0 ? timeoutMs : 1));
        if (r < 0) {
            error_ = SpError("write");
            return false;
        }
        if (static_cast<size_t>(r) != count)
            return false;
        int handle = -1;
        if (sp_get_port_handle(impl_->sp, &handle) == SP_OK && handle >= 0
            && !WaitSent(handle, end)) {
            error_ = "write: the line did not send the bytes in time";
            return false;
        }
        return true;
    }
    if (impl_->fd < 0)
        return false;
    size_t done = 0;
    // The driver may take only part of the data. If it accepts 256 of 300 bytes, done becomes 256
    // and the next write offers the other 44.
    while (done < count) {
        ssize_t w = ::write(impl_->fd, data + done, count - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        // EAGAIN (queue full) and EINTR are not failures: the loop waits for room and tries again
        // until the deadline.
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            error_ = std::string("write: ") + std::strerror(errno);
            return false;
        }
        int left = RemainingMs(end);
        if (left == 0)
            return false;
        pollfd p{impl_->fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    if (!WaitSent(impl_->fd, end)) {
        error_ = "write: the line did not send the bytes in time";
        return false;
    }
    return true;
}

int TSerialPort::ReadSome(char* buffer, size_t max, int timeoutMs)
{
    if (max == 0)
        return 0;
    // A negative value would turn into a huge unsigned wait in the library call.
    if (timeoutMs < 0)
        timeoutMs = 0;
    if (impl_->sp) {
        // A wait of 0 is a poll: libserialport takes a time-out of 0 as
        // "wait for ever", and a silent line would never give the thread back.
        int r = timeoutMs == 0 ? sp_nonblocking_read(impl_->sp, buffer, max)
                               : sp_blocking_read_next(impl_->sp, buffer, max, static_cast<unsigned>(timeoutMs));
        if (r < 0) {
            error_ = SpError("read");
            return -1;
        }
        return r;
    }
    if (impl_->fd < 0)
        return -1;
    // The deadline is fixed before the loop, so a wait interrupted by a signal goes on with the
    // time left instead of starting afresh.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{impl_->fd, POLLIN, 0};
        int n = ::poll(&p, 1, RemainingMs(end));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = std::string("read: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0)
            return 0;
        ssize_t r = ::read(impl_->fd, buffer, max);
        if (r > 0)
            return static_cast<int>(r);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (RemainingMs(end) == 0)
                return 0;
            continue;
        }
        // End of file or a hang-up (the other side went away): nothing to
        // read; behave as a silent line for the rest of the wait.
        if (p.revents & (POLLHUP | POLLERR)) {
            // On a hung-up line poll() returns at once, so a caller that reads in a loop would
            // spin. A poll() without descriptors is a plain sleep that uses up the rest of the
            // wait.
            int left = RemainingMs(end);
            if (left > 0)
                ::poll(nullptr, 0, left);
            return 0;
        }
        if (r < 0) {
            error_ = std::string("read: ") + std::strerror(errno);
            return -1;
        }
        return 0;
    }
}

void TSerialPort::Flush(bool input, bool output)
{
    // Without this test a call with neither queue chosen would fall through to the output case
    // below.
    if (!input && !output)
        return;
    if (impl_->sp) {
        sp_flush(impl_->sp, input && output ? SP_BUF_BOTH : input ? SP_BUF_INPUT : SP_BUF_OUTPUT);
    } else if (impl_->fd >= 0) {
        ::tcflush(impl_->fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
    }
}

std::string PortOpenFailureText(const std::string& portName, const std::string& device, const std::string& reason,
                                int errorCode)
{
    std::string text = "Unable to open " + portName;
    // An empty device is what ComPortDevicePath gives for a name it cannot resolve. Nothing was
    // opened then, so the reason is left out.
    if (device.empty()) {
        text += ": no serial device has that name";
        return text;
    }
    // COM3 on /dev/ttyUSB0 reads "Unable to open COM3 (/dev/ttyUSB0): ..."; a name that is itself
    // the path is not repeated.
    if (device != portName)
        text += " (" + device + ")";
    text += ": " + reason;
    if (errorCode == EACCES || errorCode == EPERM) {
        // The group is read from the device file; "dialout" stands only when the file cannot be
        // examined or its group has no name.
        std::string groupName = "dialout";
        struct stat st{};
        if (::stat(device.c_str(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid); g && g->gr_name && *g->gr_name)
                groupName = g->gr_name;
        text += ". To use the port, the user must be a member of the group \"" + groupName
            + "\" (sudo usermod -aG " + groupName + " $USER, then log in again).";
    }
    return text;
}

std::string ComPortDevicePath(const std::string& portName)
{
    if (!portName.empty() && portName[0] == '/')
        return portName;
    // At least one character must follow the prefix, and mixed case such as "Com1" is refused.
    if (portName.size() < 4 || (portName.compare(0, 3, "COM") != 0 && portName.compare(0, 3, "com") != 0))
        return {};
    int n = 0;
    for (size_t i = 3; i < portName.size(); ++i) {
        char c = portName[i];
        // The size test runs before the next digit is added, so n stays at 99999 or less and
        // cannot overflow. "COM12345" passes; "COM123456" is refused at its sixth digit, when n is
        // 12345.
        if (c < '0' || c > '9' || n > 9999)
            return {};
        n = n * 10 + (c - '0');
    }
    // COM0 has no device, as the numbering below would give -1.
    if (n < 1)
        return {};
    // The name is built from the number, so leading zeros vanish: "COM03" looks up KV_COM3 and
    // otherwise becomes /dev/ttyS2. A variable that is set but empty counts as unset.
    const std::string var = "KV_COM" + std::to_string(n);
    if (const char* env = std::getenv(var.c_str()); env && *env)
        return env;
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace kv
