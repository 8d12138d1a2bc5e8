// A program that starts a Calc with a new workbook, prints
// "<bridge pid> <soffice pid> <folder>", waits for a line on its input and
// then ends as its argument says: "abort" aborts, "exit" returns from main
// while its Calc is still referenced, "kept" returns after handing its Calc
// to the keeper (a workbook left open for the user), "kill" waits for the
// test to kill it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "ExportObjects/ExcelCalc.h"

namespace {
std::shared_ptr<kv::TExcelApplication> held;
}

int main(int argc, char** argv)
{
    const std::string how = argc > 1 ? argv[1] : "exit";
    try {
        held = kv::CreateCalcApplication();
        held->WorkBooks()->Add();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    const kv::TCalcProcesses p = kv::CalcProcesses(*held);
    std::cout << p.Bridge << " " << p.Office << " " << p.Folder << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (how == "abort")
        std::abort();
    if (how == "kept") {
        kv::KeepCalcApplication(*held);
        held.reset();
    }
    return 0;
}
