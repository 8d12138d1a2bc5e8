#pragma once
// The values of the tuner's controls as one plain record, and the two passes
// over Setup.ini: loading them into the controls' current state and writing
// them back on Ok. No display is needed, so the file rules are tested alone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace kv {

class TIniFile;

// Field names follow the controls. Texts are what the fields show; radio
// groups hold the index of the selected button, -1 when none is selected.
struct TTunerValues {
    // "Add-on options"
    bool ADNilCheck = false;
    std::string SetupSampleRateEdit;
    bool UseMarlowinSetup = false;
    // "Memory management"
    std::string DBEdit, IBEdit, RBEdit;
    bool MemReloadUsedCheckBox = false;
    std::string MemReloadEdit;
    // "Export"
    bool TextExpSince = false;   // false: TextExpFixed is selected
    TDateTime TextExpEdit = 0;
    // "Storing"
    std::string StopCodeEdit;
    bool StopStoreBox = false;
    bool DbStoringCheckBox = false;
    bool RememberFilenameCheckBox = false;
    // "National Instruments"
    std::string NIBoard0Edit;
    int Board0Conn = -1;         // NI_DIFFOpt, NI_RSEOpt, NI_NRSEOpt
    // "Spectrum"
    std::array<std::string, 8> SpecEdit;
    bool SpectrumMakeLogCheckBox = false;
    std::string SpecStreamEdit;
    bool EnableM2iDriverCheckBox = false;
    bool TryM2iCompModeCheckBox = false;
    // "Modules"
    bool EnableDelayCB = false;
    int DelayEdit = 0;
    bool ForgetRMXCB = false;
    int RmxNames = -1;           // RMXNameCB1, RMXNameCB2, RMXNameCB3
    bool UseAlterDaqFiltersCheckBox = false;
    std::array<std::string, 5> AAFNameEdit;
    std::string AAFRangeCodeEdit;
    bool VYRPAdvancedCheckBox = false;
    bool UseVYRP10VOutCheckBox = false;
    bool UseAD10VforVYRPCheckBox = false;
};

// The request-delay spin field's range.
constexpr int kDelayMin = 0;
constexpr int kDelayMax = 100;

// The date the export page shows when the file holds none: 1900-01-01 00:00.
TDateTime DefaultTextExportSince();

// Loads every bound value from the file into v, which holds the controls'
// current state: where the file's value selects nothing (an unknown radio
// index, a delay that is off) the control keeps what it showed.
// ADNilCheck is never loaded.
void LoadTunerValues(const TIniFile& ini, TTunerValues& v);

// Writes every bound value in the order of Ok. A field that must be a whole
// number and does not read as one is skipped: its key keeps what the file
// held, and the key is in the result (in the order of Ok). A failed write
// raises EIniFileException and ends the pass there.
std::vector<std::string> WriteTunerValues(TIniFile& ini, const TTunerValues& v);

// Writes text as a whole number; false (nothing written) when it is none.
bool WriteWholeNumber(TIniFile& ini, const std::string& section, const std::string& key,
                      const std::string& text);

} // namespace kv
