#include "app/commands/ValueLogUnit.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Codec.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

TValueLog::~TValueLog()
{
    Stop();
}

std::string TValueLog::HeaderLine(const TMathList& list)
{
    std::string s;
    for (const auto& c : list)
        if (c && c->Shown)
            s += c->GetName() + " [" + c->GetUnit() + "]\t";
    return s;
}

std::string TValueLog::ValueLine(const TMathList& list)
{
    std::string s;
    for (const auto& c : list)
        if (c && c->Shown)
            s += Format("%8.5f", {c->Value}) + "\t";
    return s;
}

void TValueLog::write(const std::string& line)
{
    // Unbuffered: a full disk shows at the line that did not fit.
    const std::string bytes = Utf8ToCp1252(line) + "\r\n";
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
        // The part of the line that went out is taken back: the log ends
        // with its last whole line.
        if (::ftruncate(fd_, size_) != 0) {
            // the file keeps the part; it is closed all the same
        }
        ::close(fd_);
        fd_ = -1;
        throw EInOutError("Cannot write to the log file \"" + FileName + "\" (" + reason + "). Logging stopped.");
    }
    size_ += int64_t(bytes.size());
}

void TValueLog::Start(const TMathList& list)
{
    Stop();
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    fd_ = fd;
    size_ = 0;
    write(HeaderLine(list));
}

void TValueLog::WriteLine(const TMathList& list)
{
    if (fd_ >= 0)
        write(ValueLine(list));
}

void TValueLog::Stop()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace kv
