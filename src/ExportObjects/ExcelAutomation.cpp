#include "ExportObjects/ExcelAutomation.h"

#include "ExportObjects/ExcelCalc.h"

namespace kv {

namespace {

TExcelFactory& factory()
{
    static TExcelFactory f = CreateExcelApplication;
    return f;
}

} // namespace

std::shared_ptr<TExcelApplication> CreateExcelApplication()
{
    return CreateCalcApplication();
}

void BindExcelFactory(TExcelFactory f) { factory() = f ? std::move(f) : TExcelFactory(CreateExcelApplication); }

const TExcelFactory& ExcelFactory() { return factory(); }

} // namespace kv
