#include "ExportObjects/ExcelAutomation.h"

#include "ExportObjects/ExcelCalc.h"

namespace kv {

namespace {

TExcelFactory& factory()
{
    static TExcelFactory f = CreateExcelApplication;
    return f;
}

// A factory other than this platform's own was bound (tests).
bool& bound()
{
    static bool b = false;
    return b;
}

} // namespace

std::shared_ptr<TExcelApplication> CreateExcelApplication()
{
    return CreateCalcApplication();
}

void BindExcelFactory(TExcelFactory f)
{
    bound() = bool(f);
    factory() = f ? std::move(f) : TExcelFactory(CreateExcelApplication);
}

const TExcelFactory& ExcelFactory() { return factory(); }

bool ExcelAvailable() { return bound() || CalcInstalled(); }

} // namespace kv
