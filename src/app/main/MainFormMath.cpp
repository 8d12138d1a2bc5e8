// The math channels computed on live data, and the value log.
#include "MathObjects/ScopeMathUnit.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"

namespace kv {

void TMainForm::NewDataHandler()
{
    if (!Data || Data->Mode != 1 || !MathList) return;
    // In list order: a formula reads the values of the channels before it
    // from this record and of those after it from the previous one.
    for (auto& item : *MathList)
        if (item) item->Calculate();
}

void TMainForm::PrepareMathItems()
{
    if (!MathList) return;
    for (auto& item : *MathList)
        if (item) {
            item->Prepare();
            item->ClearHistory();
        }
}

void TMainForm::StopLogging()
{
    // The value log comes with the math list.
    Logging = 0;
}

} // namespace kv
