#pragma once
// The figures a benchmark gives to scripts: key=value, each on a line of its
// own, printed once when the program ends. Google Benchmark runs a case
// several times while it sizes the iterations; the last run's value stands.
#include <cstdio>
#include <map>
#include <string>

namespace kvbench {

class TFigures {
public:
    static TFigures& Shared()
    {
        static TFigures figures;
        return figures;
    }
    void Set(const std::string& key, double value) { values_[key] = value; }
    ~TFigures()
    {
        for (const auto& [key, value] : values_)
            std::printf("%s=%.4g\n", key.c_str(), value);
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> values_;
};

inline void PrintFigure(const std::string& key, double value)
{
    TFigures::Shared().Set(key, value);
}

} // namespace kvbench
