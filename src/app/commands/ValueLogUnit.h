#pragma once
// The measured-value log: a tab-separated text file with one header line
// naming the shown math channels and one line of their values per live
// record. The file is opened before logging counts as on, and the first
// failed write ends logging, so the file never holds a partial session
// without the user being told.
#include <cstdint>
#include <string>

#include "MathObjects/ScopeMathUnit.h"

namespace kv {

class TValueLog {
public:
    TValueLog() = default;
    ~TValueLog();
    TValueLog(const TValueLog&) = delete;
    TValueLog& operator=(const TValueLog&) = delete;

    std::string FileName;
    bool Logging() const { return fd_ >= 0; }

    // Creates (overwrites) the file and writes the header line. Raises
    // EFCreateError or EInOutError with the reason; logging is then off.
    void Start(const TMathList& list);
    // One line of the shown channels' values. A failed write ends logging
    // and raises EInOutError once; later calls write nothing.
    void WriteLine(const TMathList& list);
    // Closes the file; nothing while not logging.
    void Stop();

    // The lines as they go to the file (without the line end).
    static std::string HeaderLine(const TMathList& list);
    static std::string ValueLine(const TMathList& list);

private:
    void write(const std::string& line);
    int fd_ = -1;
    int64_t size_ = 0;   // bytes of whole lines written
};

} // namespace kv
