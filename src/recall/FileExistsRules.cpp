/*
 * Splits the data set's file name into folder and bare name, and puts it together again whenever
 * the name or the choice changes, so the data set follows each edit at once. Each rebuild also
 * looks the file up on disk, which decides the red text and whether Ok is enabled.
 */
#include "recall/FileExistsRules.h"

#include <filesystem>

#include "Objects/Utils.h"
#include "recall/FileNameData.h"

namespace kv {

// "/data/run1.KVd" gives the folder "/data" and the name "run1". The last four characters go
// whatever they are; a shorter name leaves the text empty.
void TFileExistsRules::CopyFileName()
{
    if (!FileName) return;
    const std::string& f = *FileName;
    const size_t k = f.find_last_of("/\\");
    FileDir = k == std::string::npos ? std::string() : f.substr(0, k);
    const std::string name = k == std::string::npos ? f : f.substr(k + 1);
    NameText = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

void TFileExistsRules::FormActivate()
{
    Guarded("FileExistsForm.FormActivate", [&] {
        CopyFileName();
        OverwriteRadioButtonClick();
    });
}

void TFileExistsRules::OverwriteRadioButtonClick()
{
    Guarded("FileExistsForm.OverwriteRadioButtonClick", [&] {
        FileNameEditChange();
        AlwaysOverwriteEnabled = Overwrite;
        NameEditEnabled = !Overwrite;
    });
}

void TFileExistsRules::FileNameEditChange()
{
    Guarded("FileExistsForm.FileNameEditChange", [&] {
        if (!FileName) return;
        *FileName = FileDir + "/" + NameText + kDataFileExtension;
        // With an error code a failed lookup counts as "does not exist" instead of throwing.
        std::error_code ec;
        const bool exists = std::filesystem::exists(std::filesystem::path(*FileName), ec);
        NameRed = exists && !Overwrite;
        OkEnabled = !NameRed;
    });
}

void TFileExistsRules::NameEdited(const std::string& text)
{
    NameText = text;
    FileNameEditChange();
}

void TFileExistsRules::ChooseOverwrite(bool overwrite)
{
    Overwrite = overwrite;
    OverwriteRadioButtonClick();
}

void TFileExistsRules::SetNameChosen(const std::string& chosen)
{
    if (!FileName || chosen.empty()) return;
    // Whatever extension the dialog gave, the name gets ".KVd".
    std::string name = chosen;
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    *FileName = name + kDataFileExtension;
    // Split first: FileNameEditChange rebuilds the file name from FileDir and NameText and would
    // otherwise bring back the old one.
    CopyFileName();
    FileNameEditChange();
}

} // namespace kv
