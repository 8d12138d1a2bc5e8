#pragma once
// The table of hardware types: for each DaqType how its driver is made and
// probed, how a driver object of it is told, and how the hardware setup
// dialog shows it (its type panel and its page). The driver selection and
// the hardware setup dialog both go through it; beyond it nothing asks
// which class a driver is: the window, the dialogs and remote control ask
// the driver itself, through the driver interface.
//
// A new driver: its unit under DaqObjects (the driver, its page), a number
// in DaqType.h, and one row here (DaqFactory.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "DaqObjects/DaqType.h"
#include "DaqObjects/HardwarePage.h"

namespace kv {

class TCommonDaq;
class TGData;
class TLiveData;

// What a driver takes from the program when it is made.
struct TDaqContext {
    TGData* DataSet = nullptr;          // the data set the driver fills
    std::string SettingsFileName;       // the program's Setup.ini
    bool M2iEnabled = true;             // [Spectrum] M2iEnabled
    TLiveData* LiveData = nullptr;      // the network client's link
    // The drivers' plain message boxes (unset: the error output).
    std::function<void(const std::string&)> ShowMessage;
};

struct TDaqKind {
    TDaqType Type;
    // The driver selection makes this type's driver. The network client is
    // made only by the hardware setup dialog, into the place the selection
    // leaves empty for it.
    bool Selectable;
    // Makes the driver and lets it probe its hardware; none when it cannot
    // be made. A driver that found nothing is returned all the same.
    std::unique_ptr<TCommonDaq> (*Make)(const TDaqContext& Context);
    // Whether Daq (never none) is a driver of this type.
    bool (*Owns)(const TCommonDaq* Daq);
    // The caption of the type's panel in the hardware setup dialog.
    const char* Caption;
    // The panel shows only with [Demo features] TCP/IP transfer.
    bool Demo;
    // The type's page in the hardware setup dialog with nothing found; the
    // type's current driver fills in what it found.
    THardwarePage (*Page)();
};

// Owns for the rows: Daq is one of the driver classes.
template <class... TDriver>
bool IsDriverOf(const TCommonDaq* Daq)
{
    return ((dynamic_cast<const TDriver*>(Daq) != nullptr) || ...);
}

// The rows in the order of the dialog's type panels.
std::span<const TDaqKind> DaqKinds();
// A further row after the program's own (it takes the place of a row of
// its type); unregistered by type. Main thread, while no hardware setup
// dialog is open.
void RegisterDaqKind(const TDaqKind& Kind);
void UnregisterDaqKind(int32_t Type);
// The row of a type; none for a number without a driver.
const TDaqKind* FindDaqKind(int32_t Type);
// The driver of any type that has one, the network client's too.
std::unique_ptr<TCommonDaq> MakeDaq(int32_t Type, const TDaqContext& Context);
// The driver the driver selection makes for Type: none for a type without
// one and for the network client.
std::unique_ptr<TCommonDaq> SelectDaq(int32_t Type, const TDaqContext& Context);

} // namespace kv
