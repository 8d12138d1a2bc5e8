#include "ExportObjects/ExcelAutomation.h"

#include "platform/Exception.h"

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
    throw Exception("Excel.Application is not available on this platform");
}

void BindExcelFactory(TExcelFactory f) { factory() = f ? std::move(f) : TExcelFactory(CreateExcelApplication); }

const TExcelFactory& ExcelFactory() { return factory(); }

} // namespace kv
