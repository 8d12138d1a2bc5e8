#pragma once
// The setup screen's rules without its window: the rows it shows, the live
// value bar of a row (its geometry and its picture), the zero buttons, the
// copy and paste of a channel's setup, the range choice of a channel and
// the names of the next data file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

namespace kv {

class TChannelData;
class TCommonDaq;
class TGData;
class TVoskModule;

constexpr int32_t kMaxChannelRows = 64;
// Rows for a data set of n channels: one per channel, at most 64.
int32_t ChannelRowCount(int32_t channels);

// What one row's value bar shows, for a box of W x H pixels.
struct TChannelBar {
    double Lo = 0, Hi = 0;       // the input range's ends, Lo < Hi
    double Low = 0, High = 0;    // the last block's lowest and highest value
    double K = 0;                // pixels per unit
    bool Overload = false;
    int32_t X1 = 0, X2 = 0;      // the bar, when the live refresh runs
    int32_t ZeroX = 0;
    std::string LoText, HiText, Title;
};
// Computes the bar and stores the displayed low and high in the channel.
TChannelBar ComputeChannelBar(TChannelData& ch, int32_t W, int32_t H);
// Draws the bar into picture (its size is the box's): frame, overload strip,
// the bar while running, scale line, zero mark and texts.
void PaintChannelBar(QImage& picture, const TChannelBar& bar, bool running);

// The zero button: left sets the offset so that the last block's mean reads
// 0 and marks the module zeroed; right clears both.
void ZeroChannel(TChannelData& ch, bool left);
// "Zero all AUTO channels" / "Reset all AUTO channels": the same for every
// channel whose module zeroes itself; the indices of the channels changed.
std::vector<int32_t> ZeroAutoChannels(TGData& data, bool reset);

// Pastes the copied channel's units, scale and offset into target; with a
// module on both sides of the same type its range and filter too, which are
// then sent (send). Without a module the module type and range follow.
void CopyChannelSetup(const TChannelData& copied, TChannelData& target,
                      const std::function<void(TVoskModule& module)>& send);

// A range chosen from a channel's range list. Without a module the card's
// input range of the entry (0.5 for an entry of -1.0); with one the module's
// range, sent (send), and the offset rescaled by the old over the new factor.
// True when the channel has a module.
bool ApplyChannelRange(TChannelData& ch, const TCommonDaq* daq, int32_t index,
                       const std::function<void(TVoskModule& module)>& send);

// ---- file names ---------------------------------------------------------------
// The text with the path separator appended unless it already ends with one;
// an empty text stays empty.
std::string AddTrailingBackslash(const std::string& text);
// The folder of a file name ("" without one) and the name without folder and
// without its last four characters (the extension).
std::string FileFolder(const std::string& fileName);
std::string FileStem(const std::string& fileName);
// The data file a folder and a typed name stand for.
std::string DataFileName(const std::string& folder, const std::string& name);

} // namespace kv
