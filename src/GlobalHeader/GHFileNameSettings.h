#pragma once
// The link between the folder tree and the header's file-name field.
#include <string>

namespace kv {

class TFileNameObject;

class TGHFileNameData {
public:
    // The field whose name text is the file name (it holds the edit box's
    // text); set whenever that field is placed or read.
    TFileNameObject* FileNameRef = nullptr;
    // The fill-in dialog was opened after the recording: no overwrite warning.
    bool AtEnd = false;
    // The folder chosen in the folder tree.
    std::string Folder;

    void SetFileNameRef(TFileNameObject* ref) { FileNameRef = ref; }
};

} // namespace kv
