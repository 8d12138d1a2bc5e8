#pragma once
// The Excel automation interface on LibreOffice Calc. Each application
// object is one Calc of its own: a bridge process (CalcBridge.py on
// Debian's python3-uno) that starts soffice.bin with a private profile and
// pipe name in a folder of its own, and speaks a small framed protocol with
// us over a socket. Both processes end with us: Quit or the last reference
// ends them (a shown workbook keeps its Calc until the program ends), and
// the kernel kills them if the program dies.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ExportObjects/ExcelAutomation.h"

namespace kv {

struct TCalcOptions {
    // Where Debian puts soffice.bin.
    std::string ProgramFolder = "/usr/lib/libreoffice/program";
    // The interpreter python3-uno belongs to.
    std::string Python = "/usr/bin/python3";
    // Whether Calc may open windows; unset: where a display exists and the
    // installed LibreOffice has its desktop parts.
    std::optional<bool> Windows;
    std::chrono::milliseconds StartLimit{100000};
    // The longest any one request may take (a paste of a full sheet).
    std::chrono::milliseconds CallLimit{120000};
};

// Starts a Calc. Raises when LibreOffice or python3-uno is not installed or
// Calc does not start.
std::shared_ptr<TExcelApplication> CreateCalcApplication(const TCalcOptions& options = {});

// Whether LibreOffice Calc is installed where the options look for it
// (its soffice.bin); nothing is started.
bool CalcInstalled(const TCalcOptions& options = {});

// Whether a Calc started with these options opens windows.
bool CalcShowsWindows(const TCalcOptions& options);

// The processes and folder of a Calc application object (-1 / empty when
// ended or not a Calc), for the checks that nothing is left behind.
struct TCalcProcesses {
    int Bridge = -1;
    int Office = -1;
    std::string Folder;
};
TCalcProcesses CalcProcesses(const TExcelApplication& app);

// Keeps the Calc of app running after its last reference goes (a workbook
// left open for the user); ended at program exit, its changed workbooks
// saved to their files first.
void KeepCalcApplication(const TExcelApplication& app);

// Ends every Calc still running (program exit does it as well).
void EndCalcApplications();

} // namespace kv
