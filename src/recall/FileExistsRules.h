#pragma once
// What the "Warning" dialog (the named data file exists) does, without its
// widgets. It edits the data set's file name in place.
#include <string>

namespace kv {

class TFileExistsRules {
public:
    // The data set's file name (TGData::FileName); set before each showing.
    std::string* FileName = nullptr;

    std::string FileDir;        // FileDirLabel
    std::string NameText;       // FileNameEdit
    bool Overwrite = true;      // "Overwrite" chosen, else "Use another name"
    bool AlwaysOverwrite = false;
    // What the controls show.
    bool NameRed = false;
    bool OkEnabled = true;
    bool AlwaysOverwriteEnabled = true;
    bool NameEditEnabled = false;

    void CopyFileName();
    void FormActivate();
    // Reports and returns.
    void OverwriteRadioButtonClick();
    // Reports and returns.
    void FileNameEditChange();
    void NameEdited(const std::string& text);
    void ChooseOverwrite(bool overwrite);
    // The save dialog's confirmed file: it becomes the name, with ".KVd".
    void SetNameChosen(const std::string& chosen);
};

} // namespace kv
