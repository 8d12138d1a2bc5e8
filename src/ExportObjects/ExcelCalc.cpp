#include "ExportObjects/ExcelCalc.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ExportObjects/CalcBridgeScript.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr uint32_t kMaxReply = 64u << 20;

std::string Seconds(milliseconds ms)
{
    return std::to_string((ms.count() + 999) / 1000);
}

// One Calc: the bridge process, its soffice and their folder.
class TCalcBridge {
public:
    explicit TCalcBridge(const TCalcOptions& options) : options_(options) {}
    ~TCalcBridge() { End(); }
    TCalcBridge(const TCalcBridge&) = delete;
    TCalcBridge& operator=(const TCalcBridge&) = delete;

    void Start();
    // Sends a request; the reply's values. Raises the bridge's error text.
    std::vector<std::string> Call(const std::vector<std::string>& request);
    // Quits Calc (changed workbooks that have a file saved first with
    // keepChanges), then makes sure that both processes have gone.
    void End(bool keepChanges = false);
    // The bridge has ended (by itself, e.g. when the user closed Calc).
    bool Exited();

    bool Windows = false;
    bool DisplayAlerts = true;
    std::vector<std::string> Books;   // workbook ids, in the order made
    pid_t BridgePid = -1;
    pid_t OfficePid = -1;
    std::string Folder;

private:
    void spawn(const std::vector<std::string>& args, int childSocket, int log);
    void sendFrame(const std::vector<std::string>& fields, Clock::time_point deadline);
    std::vector<std::string> readFrame(Clock::time_point deadline);
    bool readExact(char* to, size_t n, Clock::time_point deadline);
    [[noreturn]] void timedOut();
    [[noreturn]] void fail(const std::string& text);
    void killGroup();
    void reap(milliseconds limit);

    TCalcOptions options_;
    int sock_ = -1;
    bool ended_ = false;
    milliseconds limit_{0};   // of the wait under way, for its message
    std::string dead_;
};

// Every Calc alive (for the end of the program) and the ones kept running.
struct TCalcRegistry {
    std::mutex m;
    std::vector<std::weak_ptr<TCalcBridge>> live;
    std::vector<std::shared_ptr<TCalcBridge>> kept;
    ~TCalcRegistry() { EndAll(); }
    void EndAll()
    {
        std::vector<std::shared_ptr<TCalcBridge>> all, left;
        {
            std::lock_guard lock(m);
            for (auto& w : live)
                if (auto b = w.lock())
                    all.push_back(std::move(b));
            live.clear();
            left.swap(kept);
        }
        // The ones left open for the user first, keeping what was changed
        // in them; the rest are exports under way, ended as they stand.
        for (auto& b : left)
            b->End(true);
        for (auto& b : all)
            b->End();
    }
};

TCalcRegistry& Registry()
{
    static TCalcRegistry r;
    return r;
}

void TCalcBridge::spawn(const std::vector<std::string>& args, int childSocket, int log)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0)
        throw Exception("Cannot open /dev/null");
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setpgid(0, 0);   // its own group: terminal signals stay ours, and the group ends as one
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(devnull, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0 || ::dup2(childSocket, 3) < 0)
            ::_exit(127);
        if (::close_range(4, ~0u, 0) != 0)
            for (int fd = 4; fd < 1024; ++fd)
                ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(devnull);
    if (pid < 0)
        throw Exception(std::string("Cannot start the Calc bridge: ") + std::strerror(errno));
    BridgePid = pid;
}

// The folders of Calcs whose program died (it never removed them): the
// owner's process id is in the name.
void SweepDeadFolders(const fs::path& temp)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("kv-calc-", 0) != 0)
            continue;
        const pid_t owner = pid_t(std::atoi(name.c_str() + 8));
        struct stat st {};
        if (owner <= 0 || owner == ::getpid() || ::lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code rm;
            fs::remove_all(entry.path(), rm);
        }
    }
}

void TCalcBridge::Start()
{
    Windows = CalcShowsWindows(options_);
    const fs::path temp = fs::temp_directory_path();
    SweepDeadFolders(temp);
    std::string tmpl = (temp / ("kv-calc-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw Exception(std::string("Cannot make a folder for Calc: ") + std::strerror(errno));
    Folder = tmpl;
    const std::string script = Folder + "/CalcBridge.py";
    {
        std::ofstream f(script, std::ios::binary);
        f.write(reinterpret_cast<const char*>(kCalcBridgeScript), std::streamsize(sizeof kCalcBridgeScript));
        if (!f)
            throw Exception("Cannot write " + script);
    }
    // Unique per process and start: no other Calc answers on it.
    static std::atomic<int> serial{0};
    const std::string name = fs::path(Folder).filename().string();
    const std::string pipe = "kv_calc_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + "_" +
                             name.substr(name.size() - 6);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw Exception(std::string("Cannot connect to the Calc bridge: ") + std::strerror(errno));
    sock_ = pair[0];
    // Out of the way of fds 0..3, which the child sets up.
    const int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    const int log = ::open((Folder + "/bridge.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (child < 0 || log < 0) {
        if (child >= 0)
            ::close(child);
        if (log >= 0)
            ::close(log);
        throw Exception("Cannot start the Calc bridge");
    }
    try {
        spawn({options_.Python, "-I", script, options_.ProgramFolder, Folder + "/profile", pipe, Windows ? "1" : "0"},
              child, log);
    } catch (...) {
        ::close(child);
        ::close(log);
        throw;
    }
    ::close(child);
    ::close(log);
    std::vector<std::string> hello;
    try {
        limit_ = options_.StartLimit;
        hello = readFrame(Clock::now() + limit_);
    } catch (const Exception& e) {
        throw Exception("LibreOffice Calc is not available: " + e.Message);
    }
    if (hello.size() >= 2 && hello[0] == "ok") {
        OfficePid = pid_t(std::atoi(hello[1].c_str()));
        return;
    }
    const std::string why = hello.size() >= 2 ? hello[1] : "no answer from the Calc bridge";
    fail(hello.size() >= 1 && hello[0] == "missing" ? why : "LibreOffice Calc is not available: " + why);
}

void TCalcBridge::timedOut()
{
    fail("LibreOffice Calc did not answer within " + Seconds(limit_) + " s");
}

void TCalcBridge::fail(const std::string& text)
{
    dead_ = text;
    killGroup();
    reap(milliseconds(2000));
    throw Exception(text);
}

bool TCalcBridge::readExact(char* to, size_t n, Clock::time_point deadline)
{
    while (n > 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            timedOut();
        pollfd p{sock_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        const ssize_t got = ::recv(sock_, to, n, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        to += got;
        n -= size_t(got);
    }
    return true;
}

std::vector<std::string> TCalcBridge::readFrame(Clock::time_point deadline)
{
    uint32_t size = 0;
    if (!readExact(reinterpret_cast<char*>(&size), 4, deadline))
        fail("LibreOffice Calc ended unexpectedly");
    if (size > kMaxReply)
        fail("The Calc bridge sent a reply of " + std::to_string(size) + " bytes");
    std::string body(size, '\0');
    if (size && !readExact(body.data(), size, deadline))
        fail("LibreOffice Calc ended unexpectedly");
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos + 4 <= body.size()) {
        uint32_t n = 0;
        std::memcpy(&n, body.data() + pos, 4);
        pos += 4;
        if (n > body.size() - pos)
            fail("The Calc bridge sent a damaged reply");
        fields.push_back(body.substr(pos, n));
        pos += n;
    }
    return fields;
}

void TCalcBridge::sendFrame(const std::vector<std::string>& fields, Clock::time_point deadline)
{
    std::string frame(4, '\0');
    for (const auto& f : fields) {
        const auto n = uint32_t(f.size());
        frame.append(reinterpret_cast<const char*>(&n), 4);
        frame += f;
    }
    const auto total = uint32_t(frame.size() - 4);
    std::memcpy(frame.data(), &total, 4);
    size_t done = 0;
    while (done < frame.size()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            timedOut();
        pollfd p{sock_, POLLOUT, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (r <= 0)
            continue;
        const ssize_t n = ::send(sock_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            fail("LibreOffice Calc ended unexpectedly");
        done += size_t(n);
    }
}

std::vector<std::string> TCalcBridge::Call(const std::vector<std::string>& request)
{
    if (ended_)
        throw Exception(dead_.empty() ? "LibreOffice Calc has been closed" : dead_);
    limit_ = options_.CallLimit;
    const auto deadline = Clock::now() + limit_;
    sendFrame(request, deadline);
    std::vector<std::string> reply = readFrame(deadline);
    if (!reply.empty() && reply[0] == "ok")
        return std::vector<std::string>(reply.begin() + 1, reply.end());
    throw Exception(reply.size() >= 2 ? reply[1] : "The Calc bridge sent a damaged reply");
}

bool TCalcBridge::Exited()
{
    if (ended_ || BridgePid <= 0)
        return true;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(BridgePid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == BridgePid;
}

void TCalcBridge::killGroup()
{
    // The group is still ours while its leader is not reaped.
    if (BridgePid > 0)
        ::kill(-BridgePid, SIGKILL);
}

void TCalcBridge::reap(milliseconds limit)
{
    if (sock_ >= 0) {
        ::close(sock_);
        sock_ = -1;
    }
    if (BridgePid > 0) {
        const auto deadline = Clock::now() + limit;
        while (!Exited() && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        // Whatever is left of the group (an office the bridge could not
        // end) goes with it.
        killGroup();
        int status = 0;
        while (::waitpid(BridgePid, &status, 0) < 0 && errno == EINTR) {
        }
        BridgePid = -1;
    }
    OfficePid = -1;
    ended_ = true;
    if (!Folder.empty()) {
        std::error_code ec;
        fs::remove_all(Folder, ec);
        Folder.clear();
    }
}

void TCalcBridge::End(bool keepChanges)
{
    if (ended_)
        return;
    if (sock_ >= 0 && dead_.empty() && !Exited()) {
        try {
            limit_ = milliseconds(15000);
            const auto deadline = Clock::now() + limit_;
            sendFrame(keepChanges ? std::vector<std::string>{"quit", "keep"} : std::vector<std::string>{"quit"},
                      deadline);
            readFrame(deadline);
        } catch (const std::exception&) {
            // Silent: ended by force below.
        }
    }
    reap(milliseconds(5000));
}

std::string ClipboardText()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Exception("No clipboard available");
    return QGuiApplication::clipboard()->text().toStdString();
}

using Bridge = std::shared_ptr<TCalcBridge>;

class TCalcRange : public TExcelRange {
public:
    TCalcRange(Bridge b, std::string sheet, TExcelCell first, TExcelCell last)
        : b_(std::move(b)), sheet_(std::move(sheet)), first_(first), last_(last)
    {
    }
    void Select() override
    {
        b_->Call({"select", sheet_, std::to_string(first_.Row), std::to_string(first_.Column),
                  std::to_string(last_.Row), std::to_string(last_.Column)});
    }

private:
    Bridge b_;
    std::string sheet_;
    TExcelCell first_, last_;
};

class TCalcSheet : public TExcelSheet {
public:
    TCalcSheet(Bridge b, std::string id) : b_(std::move(b)), id_(std::move(id)) {}
    void SetName(const std::string& name) override { b_->Call({"name", id_, name}); }
    void Select() override { b_->Call({"activate", id_}); }
    TExcelCell Cells(int32_t row, int32_t column) override { return {row, column}; }
    std::shared_ptr<TExcelRange> Range(TExcelCell first, TExcelCell last) override
    {
        return std::make_shared<TCalcRange>(b_, id_, first, last);
    }
    // The cells are written in bulk; numbers in the program's own notation
    // become numbers, as a paste into the program this stands in for does.
    void Paste() override { b_->Call({"paste", id_, std::string(1, DecimalSeparator()), ClipboardText()}); }
    void Delete() override { b_->Call({"delete", id_}); }

private:
    Bridge b_;
    std::string id_;
};

class TCalcSheets : public TExcelSheets {
public:
    TCalcSheets(Bridge b, std::string book) : b_(std::move(b)), book_(std::move(book)) {}
    // A new sheet goes after the last one.
    std::shared_ptr<TExcelSheet> Add() override
    {
        return std::make_shared<TCalcSheet>(b_, b_->Call({"addsheet", book_}).at(0));
    }

private:
    Bridge b_;
    std::string book_;
};

class TCalcWorkbook : public TExcelWorkbook {
public:
    TCalcWorkbook(Bridge b, std::string id) : b_(std::move(b)), id_(std::move(id)) {}
    std::shared_ptr<TExcelSheet> WorkSheets(const std::string& name) override
    {
        return std::make_shared<TCalcSheet>(b_, b_->Call({"sheet", id_, name}).at(0));
    }
    std::shared_ptr<TExcelSheets> WorkSheets() override { return std::make_shared<TCalcSheets>(b_, id_); }
    // Only the empty passwords and false flags that the exporter passes
    // mean anything here.
    void SaveAs(const std::string& fileName, std::optional<int32_t> fileFormat, const std::string&,
                const std::string&, bool, bool) override
    {
        b_->Call({"saveas", id_, fileName, fileFormat ? std::to_string(*fileFormat) : "",
                  b_->DisplayAlerts ? "0" : "1"});
    }

private:
    Bridge b_;
    std::string id_;
};

class TCalcWorkbooks : public TExcelWorkbooks {
public:
    explicit TCalcWorkbooks(Bridge b) : b_(std::move(b)) {}
    void Add() override { b_->Books.push_back(b_->Call({"new"}).at(0)); }
    std::shared_ptr<TExcelWorkbook> Open(const std::string& fileName, bool updateLinks) override
    {
        const std::string id = b_->Call({"open", fileName, updateLinks ? "1" : "0"}).at(0);
        b_->Books.push_back(id);
        return std::make_shared<TCalcWorkbook>(b_, id);
    }

private:
    Bridge b_;
};

class TCalcApplication : public TExcelApplication {
public:
    explicit TCalcApplication(Bridge b) : B(std::move(b)) {}
    void SetDisplayAlerts(bool on) override { B->DisplayAlerts = on; }
    std::shared_ptr<TExcelWorkbooks> WorkBooks() override { return std::make_shared<TCalcWorkbooks>(B); }
    std::shared_ptr<TExcelWorkbook> WorkBooks(int32_t index) override
    {
        if (index < 1 || size_t(index) > B->Books.size())
            throw Exception("No workbook " + std::to_string(index));
        return std::make_shared<TCalcWorkbook>(B, B->Books[size_t(index - 1)]);
    }
    // The sheets of the active workbook: the one made last.
    std::shared_ptr<TExcelSheet> WorkSheets(const std::string& name) override
    {
        if (B->Books.empty())
            throw Exception("No workbook");
        return TCalcWorkbook(B, B->Books.back()).WorkSheets(name);
    }
    void Quit() override { B->End(); }
    // Headless, there is nothing to show: the workbook is saved and Calc
    // ends with the last reference.
    void SetVisible(bool on) override
    {
        if (!on || !B->Windows)
            return;
        for (const auto& book : B->Books)
            B->Call({"show", book});
        KeepCalcApplication(*this);
    }

    Bridge B;
};

} // namespace

bool CalcInstalled(const TCalcOptions& options)
{
    return ::access((fs::path(options.ProgramFolder) / "soffice.bin").c_str(), X_OK) == 0;
}

bool CalcShowsWindows(const TCalcOptions& options)
{
    if (options.Windows)
        return *options.Windows;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!w || !*w))
        return false;
    // The headless build has no window-system plug-in.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(options.ProgramFolder, ec))
        if (entry.path().filename().string().rfind("libvclplug_", 0) == 0)
            return true;
    return false;
}

std::shared_ptr<TExcelApplication> CreateCalcApplication(const TCalcOptions& options)
{
    auto bridge = std::make_shared<TCalcBridge>(options);
    bridge->Start();
    {
        auto& r = Registry();
        std::lock_guard lock(r.m);
        std::erase_if(r.live, [](const std::weak_ptr<TCalcBridge>& w) { return w.expired(); });
        r.live.push_back(bridge);
    }
    return std::make_shared<TCalcApplication>(std::move(bridge));
}

TCalcProcesses CalcProcesses(const TExcelApplication& app)
{
    TCalcProcesses p;
    if (const auto* calc = dynamic_cast<const TCalcApplication*>(&app)) {
        p.Bridge = calc->B->BridgePid;
        p.Office = calc->B->OfficePid;
        p.Folder = calc->B->Folder;
    }
    return p;
}

void KeepCalcApplication(const TExcelApplication& app)
{
    const auto* calc = dynamic_cast<const TCalcApplication*>(&app);
    if (!calc)
        return;
    auto& r = Registry();
    std::vector<Bridge> gone;
    {
        std::lock_guard lock(r.m);
        // Calcs that the user has closed meanwhile are let go.
        for (auto it = r.kept.begin(); it != r.kept.end();) {
            if ((*it)->Exited()) {
                gone.push_back(std::move(*it));
                it = r.kept.erase(it);
            } else {
                ++it;
            }
        }
        if (std::find(r.kept.begin(), r.kept.end(), calc->B) == r.kept.end())
            r.kept.push_back(calc->B);
    }
    for (auto& b : gone)
        b->End();
}

void EndCalcApplications() { Registry().EndAll(); }

} // namespace kv
