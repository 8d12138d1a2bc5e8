#pragma once
// The global header: the ordered list of its fields with the header
// settings (TGHLoadEngine), and the stream "GLHEADER" / the file "Data.gh"
// with the default design (TghData). The list and the streams need no
// display; fields get controls only when the engine has host controls.
#include <cstdint>
#include <functional>
#include <string>

#include "GlobalHeader/DesignDirObject.h"
#include "GlobalHeader/DesignObjects.h"
#include "GlobalHeader/GHFileNameSettings.h"

class QWidget;

namespace kv {

class TStream64;
class TMemoryStream64;

struct TGeneralSettings {
    std::string Description;
    std::string HeaderText;
    bool AskAtStart = false;
    bool AskAtEnd = false;
};

constexpr const char* kGlobalHeaderTag = "Global_Header_V1.00";
constexpr int32_t kGlobalHeaderTagLength = 19;
// Bound on the field count read from a stream.
constexpr int32_t kMaxHeaderFields = 100000;
// The data-file extension the header's file name gets.
constexpr const char* kDataFileExt = ".KVd";

class TGHLoadEngine : public TDesignObjectOwner {
public:
    TGHLoadEngine();
    ~TGHLoadEngine() override;
    TGHLoadEngine(const TGHLoadEngine&) = delete;
    TGHLoadEngine& operator=(const TGHLoadEngine&) = delete;

    bool ShowDirAndName = true;
    uint8_t DisplayMode = dmDesign;
    QWidget* DirParent = nullptr;
    QWidget* FieldParent = nullptr;
    TGeneralSettings General;
    std::string DataFileName;
    int32_t ContentHeight = 0;
    TDesignObjectList ObjectList;
    TDirObject* DirObject = nullptr;
    TFileNameObject* NameObject = nullptr;
    TGHFileNameData* NameSettings = nullptr;

    // What "Set as default" and folder changes tell the main window: the new
    // data folder (it stores it and refills its Analyse tree), and that the
    // folders changed. SettingsFileName is Setup.ini (or the "/I" file); when
    // set, "Set as default" writes [General] DataDir into it.
    std::string SettingsFileName;
    std::function<void(const std::string& folder)> OnDataDirChanged;
    std::function<void()> OnFoldersChanged;

    // Layout and designer operations.
    void AddObject(uint8_t kind);
    // The kind of the field deleted, gkNone when none was.
    uint8_t DeleteObject();
    int32_t GetSelectedIndex() const;
    void MoveObjectsUp();
    void MoveObjectsDown();
    void RedrawAllObjects(uint8_t mode);
    void SetMaxSubFormHeight(int32_t height);
    void ResizeMemo(TDesignObject* sender, int32_t& height);
    // The fields' host scrolls over ContentHeight (a scroll box's content
    // takes that height).
    void ResizeSubForm();

    void RemoveAllVisibleParts();
    void FreeAllObjects();
    void SetGeneral(const std::string& description, bool askAtStart, bool askAtEnd);
    std::string GetHeaderText() const { return General.HeaderText; }
    void SetHeaderText(const std::string& text) { General.HeaderText = text; }
    void SetDirObject(TDirObject* dir);
    void SetNameObject(TFileNameObject* name);
    void SetSaveTo(const std::string& fileName);
    std::string GetSaveTo() const;

    // Reports and returns.
    void OnChangeDir();
    // Reports and returns.
    void OnChangeName();
    void StoreDataDir();
    void NewFolder();

protected:
    // A new field of the kind, owned by the engine; null for an unknown kind.
    TDesignObject* CreateField(uint8_t kind);
    void Append(TDesignObject* o);
};

class TghData : public TGHLoadEngine {
public:
    // Reports and returns.
    void LoadFromStream(TStream64* s);
    void LoadSettingsFromStreamV100(TStream64& s);
    void StoreToStream(TStream64* s);
    void StoreSettingsToStream(TStream64& s);
    void ClearValues();
    void CreateDefaultObjects();
};

// The main window's first activation: the header design from dataGhFile
// when it exists, else the default header; the folder tree's root is the data
// folder; then the header goes into the working copy.
void LoadGlobalHeaderDesign(TghData& header, const std::string& dataGhFile, const std::string& dataFolder,
                            TMemoryStream64& workingCopy);
// Leaving Measure mode: the working copy is emptied and the header written.
void StoreHeaderToWorkingCopy(TghData& header, TMemoryStream64& workingCopy);
// Entering Measure mode: controls removed, fields freed, header reloaded
// from the start of the working copy.
void ReloadHeaderFromWorkingCopy(TghData& header, TMemoryStream64& workingCopy);

} // namespace kv
