#pragma once
// The receiver of the sibling product's events: a state change and an
// error text. They arrive on the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TEventSink {
public:
    static constexpr int32_t kStateChanged = 201;
    static constexpr int32_t kError = 205;

    TEventSink(std::function<void()> OnChange, std::function<void(const std::string&)> OnError);
    // One event by its dispatch id; the first argument of an error is its
    // text. Always 0.
    int32_t Invoke(int32_t DispId, const std::vector<std::string>& Args);

private:
    std::function<void()> onChange_;
    std::function<void(const std::string&)> onError_;
};

} // namespace kv
