#include "ExportObjects/AtiExportUnit.h"

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"

namespace kv {

std::unique_ptr<TAtiLibrary> LoadAtiLibrary(std::string& error)
{
    error = MsgStrings().GetMsg("RecallATIError");
    return nullptr;
}

TAtiExport::TAtiExport(TAtiLibraryLoader loader) : loader_(std::move(loader)) {}

TAtiExport::~TAtiExport() = default;

void TAtiExport::Initiate()
{
    Guarded("AtiExport.Initiate.", [&] {
        Module.reset();
        LoadError.clear();
        if (loader_)
            Module = loader_(LoadError);
    });
}

} // namespace kv
