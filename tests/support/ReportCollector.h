#pragma once
// Collects what the error reporter hands to the application's exception
// handler while it lives; the handler is unset again at its end. Reports may
// come from worker threads, so the texts are read as a copy.
#include <mutex>
#include <string>
#include <vector>

#include "Objects/Utils.h"

namespace kvtest {

class ReportCollector {
public:
    ReportCollector()
    {
        kv::SetApplicationExceptionHandler([this](const kv::Exception& e) {
            std::lock_guard lock(m_);
            messages_.push_back(e.Message);
        });
    }
    ~ReportCollector() { kv::SetApplicationExceptionHandler(nullptr); }
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    std::vector<std::string> Messages() const
    {
        std::lock_guard lock(m_);
        return messages_;
    }
    // Every text, each followed by a line break.
    std::string All() const
    {
        std::string s;
        for (const std::string& t : Messages()) s += t + "\n";
        return s;
    }
    void Clear()
    {
        std::lock_guard lock(m_);
        messages_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> messages_;
};

} // namespace kvtest
