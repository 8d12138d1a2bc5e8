#pragma once
// The hardware types of [General] DaqType. The numbers are what Setup.ini
// stores and the hardware setup dialog's type panels carry; any other
// number means no driver.
#include <cstdint>

namespace kv {

enum TDaqType : int32_t {
    kDaqSimulated = 0,   // the simulated card
    kDaqNational = 2,    // National Instruments boards
    kDaqSpectrum = 6,    // Spectrum M2i cards, else the older Spectrum cards
    kDaqNetwork = 3323,  // live data of another instance (the network client)
};

} // namespace kv
