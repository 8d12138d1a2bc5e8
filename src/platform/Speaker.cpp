/*
 * Finds a Linux input device that can sound a tone and plays one on it by writing input events.
 * FindToneDevice yields a path, preferring a by-path name and otherwise probing the event devices;
 * DeviceTone opens that path, starts the tone, sleeps and silences it. The two share no state, and
 * the empty path of a failed search makes DeviceTone return false.
 */
#include "platform/Speaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kv {

namespace {

// A folder that cannot be opened gives an empty list, so a missing by-path folder just means no
// match there.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool TestBit(const unsigned char* bits, int bit)
{
    // Bit 18, for example, is bit 2 of byte 2.
    return (bits[bit / CHAR_BIT] >> (bit % CHAR_BIT)) & 1;
}

// Whether the event device at path says it takes SND_TONE.
bool TakesTone(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // Rounded up so that bit EV_MAX itself fits: bits 0 to 31 take (31 + 8) / 8 = 4 bytes.
    unsigned char types[(EV_MAX + CHAR_BIT) / CHAR_BIT] = {};
    unsigned char sounds[(SND_MAX + CHAR_BIT) / CHAR_BIT] = {};
    const bool tone = ::ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && TestBit(types, EV_SND) &&
                      ::ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), sounds) >= 0 && TestBit(sounds, SND_TONE);
    ::close(fd);
    return tone;
}

bool WriteTone(int fd, int value)
{
    input_event ev {};
    timeval now {};
    ::gettimeofday(&now, nullptr);
    ev.input_event_sec = now.tv_sec;
    ev.input_event_usec = now.tv_usec;
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = value;
    for (;;) {
        const ssize_t n = ::write(fd, &ev, sizeof ev);
        if (n == ssize_t(sizeof ev)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

} // namespace

std::string FindToneDevice(const std::string& inputFolder)
{
    // The driver's own entry names it; its order among several is the
    // folder's, sorted, so the choice does not change between calls.
    const std::string byPath = inputFolder + "/by-path";
    std::vector<std::string> named = Entries(byPath);
    std::sort(named.begin(), named.end());
    for (const std::string& n : named)
        if (n.find("pcspkr") != std::string::npos) return byPath + "/" + n;
    // Otherwise any event device that takes a tone, in the order of its number.
    std::vector<std::pair<long, std::string>> events;
    for (const std::string& n : Entries(inputFolder)) {
        // Skips a bare "event", which has no number to sort by.
        if (n.rfind("event", 0) != 0 || n.size() == 5) continue;
        char* end = nullptr;
        const long number = std::strtol(n.c_str() + 5, &end, 10);
        // Digits must run to the end of the name, so "event3x" is left out.
        if (*end == '\0') events.emplace_back(number, n);
    }
    // Sorting by number puts event2 before event10; by text it would come after.
    std::sort(events.begin(), events.end());
    for (const auto& e : events) {
        const std::string path = inputFolder + "/" + e.second;
        if (TakesTone(path)) return path;
    }
    return {};
}

bool DeviceTone(const std::string& device, int frequency, int durationMs)
{
    if (device.empty()) return false;
    const int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool sounded = WriteTone(fd, frequency);
    if (sounded) {
        // With a duration of 0 or less the tone is silenced straight away.
        if (durationMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
        WriteTone(fd, 0);
    }
    ::close(fd);
    // Tells only whether the tone started; the result of the silencing write is not part of it.
    return sounded;
}

} // namespace kv
