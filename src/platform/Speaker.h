#pragma once
// The PC speaker, in place of the port access the tone routine was made
// for: Linux drives it through its input device (the pcspkr driver), which
// takes EV_SND / SND_TONE events, the value the frequency in Hz and 0 for
// silence. Opening it for writing needs root or the device's group.
#include <string>

namespace kv {

// The tone device below inputFolder: an entry of its "by-path" folder whose
// name holds "pcspkr", else the first "event" device that reports the
// SND_TONE capability. Empty when there is none.
std::string FindToneDevice(const std::string& inputFolder = "/dev/input");

// Sounds frequency on device for durationMs (the call lasts that long), then
// silences it. False, with nothing sounded, when the device cannot be opened
// or does not take the event.
bool DeviceTone(const std::string& device, int frequency, int durationMs);

} // namespace kv
