#pragma once
// The hardware setup's page of the Spectrum type, which its two drivers
// (M2i cards, the older cards) fill: the cards found, one row each, and the
// input options of Setup.ini's [Spectrum] section.
#include <cstdint>
#include <functional>
#include <string>

#include "DaqObjects/HardwarePage.h"

namespace kv {

class TCommonDaq;

THardwarePage SpectrumHardwarePage();
// " 10 Ms/s" style: whole megasamples from 1 MHz, else kilosamples.
std::string SpectrumRateText(int32_t MaxRate);
// Bytes as rounded megabytes: "64 MB".
std::string SpectrumMemoryText(int64_t Bytes);
// The row of each card of Daq (its ID as CardId gives it for the card's
// index), "Found"; or "Not found" and why, when Daq found none.
void FillSpectrumCards(THardwarePage& Page, const TCommonDaq& Daq, const std::function<int64_t(int32_t)>& CardId);

} // namespace kv
