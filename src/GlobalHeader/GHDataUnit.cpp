#include "GlobalHeader/GHDataUnit.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHResources.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

std::string WorkingFolder()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string FolderPart(const std::string& fileName)
{
    const size_t k = fileName.find_last_of("/\\");
    return k == std::string::npos ? std::string() : fileName.substr(0, k + 1);
}

std::string NamePart(const std::string& fileName)
{
    const size_t k = fileName.find_last_of("/\\");
    return k == std::string::npos ? fileName : fileName.substr(k + 1);
}

std::string WithoutLast4(const std::string& s) { return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string(); }

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty() || EndsWithDelim(folder)) return folder + name;
    return folder + kPathDelim + name;
}

} // namespace

// ---- engine ----------------------------------------------------------------

TGHLoadEngine::TGHLoadEngine()
{
    General.Description = WorkingFolder();
}

TGHLoadEngine::~TGHLoadEngine()
{
    for (TDesignObject* o : ObjectList) o->OwnerList = nullptr;
    ObjectList.clear();
    FreeComponents();
}

TDesignObject* TGHLoadEngine::CreateField(uint8_t kind)
{
    switch (kind) {
    case gkInput: return new TInputObject(this);
    case gkSelection: return new TSelectionObject(this);
    case gkMemo: return new TMemoObject(this);
    case gkDir: return new TDirObject(this);
    case gkFileName: return new TFileNameObject(this);
    case gkDivision: return new TDivisionObject(this);
    case gkSound: return new TSoundObject(this);
    default: return nullptr;
    }
}

void TGHLoadEngine::Append(TDesignObject* o)
{
    o->OwnerList = &ObjectList;
    ObjectList.push_back(o);
}

void TGHLoadEngine::AddObject(uint8_t kind)
{
    if (!FieldParent || kind == gkNone) return;
    const char* key = nullptr;
    switch (kind) {
    case gkInput: key = "Input"; break;
    case gkSelection: key = "Selection"; break;
    case gkMemo: key = "Comments"; break;
    case gkDivision: key = "Info"; break;
    case gkSound: key = "SoundEntry"; break;
    default: return;
    }
    TDesignObject* o = CreateField(kind);
    int32_t lines = 1;
    if (auto* m = dynamic_cast<TMemoObject*>(o)) {
        m->SetMemoLines(5);
        lines = 5;
        m->OnResize = [this](TDesignObject* sender, int32_t& h) { ResizeMemo(sender, h); };
    }
    o->PlaceOnComponent(FieldParent, ContentHeight, MsgStrings().GetMsg(key), lines, dmDesign);
    Append(o);
    ObjectList.back()->SetActive();
    ContentHeight += o->Height;
    ResizeSubForm();
}

uint8_t TGHLoadEngine::DeleteObject()
{
    uint8_t result = gkNone;
    const int32_t index = GetSelectedIndex();
    if (ObjectList.empty() || index < 0) return result;
    TDesignObject* o = ObjectList[size_t(index)];
    const int32_t top = o->GetAktualTop();
    const uint8_t kind = o->Kind;
    if (!o->Delete()) return result;   // leaves the list as it goes
    if (!ObjectList.empty())
        ObjectList[std::min(size_t(index), ObjectList.size() - 1)]->SetActive();
    result = kind;
    if (kind == gkFileName) {
        NameObject = nullptr;
        NameSettings = nullptr;
    }
    if (kind == gkDir) {
        SetDesignHostWidth(DirParent, 0);
        DirObject = nullptr;
        return result;
    }
    int32_t running = top;
    for (size_t i = size_t(index); i < ObjectList.size(); ++i) {
        ObjectList[i]->SetAktualTop(running);
        running += ObjectList[i]->Height;
    }
    ContentHeight = running;
    ResizeSubForm();
    return result;
}

int32_t TGHLoadEngine::GetSelectedIndex() const
{
    int32_t result = -1;
    for (size_t i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->Active) result = int32_t(i);
    return result;
}

namespace {

// Exchanges the selected field with its neighbour in direction dir (+1 down,
// -1 up), jumping over the folder-tree field, which never moves.
void MoveSelected(TDesignObjectList& list, int32_t index, int dir)
{
    if (index < 0) return;
    const int32_t n = int32_t(list.size());
    TDesignObject* sel = list[size_t(index)];
    if (sel->Kind == gkDir) return;
    int32_t j = index + dir;
    if (j < 0 || j >= n) return;
    if (list[size_t(j)]->Kind == gkDir) j += dir;
    if (j < 0 || j >= n) return;
    TDesignObject* other = list[size_t(j)];
    const int32_t upper = std::min(sel->GetAktualTop(), other->GetAktualTop());
    TDesignObject* movesUp = dir > 0 ? other : sel;
    TDesignObject* movesDown = dir > 0 ? sel : other;
    movesUp->SetAktualTop(upper);
    movesDown->SetAktualTop(upper + movesUp->Height);
    std::swap(list[size_t(index)], list[size_t(j)]);
}

} // namespace

void TGHLoadEngine::MoveObjectsUp()
{
    MoveSelected(ObjectList, GetSelectedIndex(), -1);
}

void TGHLoadEngine::MoveObjectsDown()
{
    MoveSelected(ObjectList, GetSelectedIndex(), +1);
}

void TGHLoadEngine::RedrawAllObjects(uint8_t mode)
{
    DisplayMode = mode;
    if (!FieldParent) return;
    for (TDesignObject* o : ObjectList) o->RemoveVisiblePart();
    int32_t top = 0;
    for (TDesignObject* o : ObjectList) {
        const bool dirOrName = o->Kind == gkDir || o->Kind == gkFileName;
        if (dirOrName && !ShowDirAndName) continue;
        const int32_t lines = o->Kind == gkMemo ? static_cast<TMemoObject*>(o)->Lines : 1;
        o->PlaceOnComponent(o->Kind == gkDir ? DirParent : FieldParent, top, o->Caption, lines, mode);
        top += o->Height;
    }
    ContentHeight = top;
    if (mode == dmDesign && !ObjectList.empty()) ObjectList.back()->SetActive();
    ResizeSubForm();
    if (NameObject) NameObject->OnNameChange = [this] { OnChangeName(); };
}

void TGHLoadEngine::SetMaxSubFormHeight(int32_t /*height*/)
{
    int32_t sum = 0;
    for (TDesignObject* o : ObjectList) sum += o->Height;
    ContentHeight = sum;
    ResizeSubForm();
}

void TGHLoadEngine::ResizeSubForm()
{
    if (FieldParent) SetDesignHostContentHeight(FieldParent, ContentHeight);
}

void TGHLoadEngine::ResizeMemo(TDesignObject* /*sender*/, int32_t& height)
{
    ContentHeight += height;
    ResizeSubForm();
}

void TGHLoadEngine::RemoveAllVisibleParts()
{
    for (TDesignObject* o : ObjectList) o->RemoveVisiblePart();
}

void TGHLoadEngine::FreeAllObjects()
{
    RemoveAllVisibleParts();
    TDesignObjectList all;
    all.swap(ObjectList);
    for (TDesignObject* o : all) {
        o->OwnerList = nullptr;
        delete o;
    }
    DirObject = nullptr;
    NameObject = nullptr;
    NameSettings = nullptr;
}

void TGHLoadEngine::SetGeneral(const std::string& description, bool askAtStart, bool askAtEnd)
{
    General.Description = description;
    General.AskAtStart = askAtStart;
    General.AskAtEnd = askAtEnd;
}

void TGHLoadEngine::SetDirObject(TDirObject* dir)
{
    DirObject = dir;
    if (!dir) return;
    dir->FolderBitmap = DirBitmap();
    dir->OnChangeDir = [this](TDirObject*) { OnChangeDir(); };
    dir->OnSetDefault = [this](TDirObject*) { StoreDataDir(); };
    dir->OnNewFolder = [this](TDirObject*) { NewFolder(); };
}

void TGHLoadEngine::SetNameObject(TFileNameObject* name)
{
    NameObject = name;
    NameSettings = name ? name->NameSettings.get() : nullptr;
}

void TGHLoadEngine::SetSaveTo(const std::string& fileName)
{
    if (!DirObject || !NameObject) return;
    DirObject->SetExpandDir(FolderPart(fileName));
    NameSettings->Folder = DirObject->GetSelectedDir();
    NameObject->SetNameText(WithoutLast4(NamePart(fileName)));
}

std::string TGHLoadEngine::GetSaveTo() const
{
    std::string folder;
    if (DirObject && DirObject->Selected()) {
        folder = DirObject->GetSelectedDir();
        if (!EndsWithDelim(folder)) folder += kPathDelim;
    }
    if (NameObject && !NameObject->NameText().empty()) return folder + NameObject->NameText() + kDataFileExt;
    return folder + "data" + kDataFileExt;
}

void TGHLoadEngine::OnChangeDir()
{
    Guarded("GHLoadEngine.OnChangeDir", [&] {
        if (NameSettings && DirObject) NameSettings->Folder = DirObject->GetSelectedDir();
        OnChangeName();
    });
}

void TGHLoadEngine::OnChangeName()
{
    Guarded("GHLoadEngine.OnChangeName", [&] {
        if (!NameObject || !NameSettings) return;
        const std::string file = JoinFolder(NameSettings->Folder, NameObject->NameText() + kDataFileExt);
        std::error_code ec;
        const bool exists = std::filesystem::exists(std::filesystem::path(file), ec);
        NameObject->ShowExists(exists && !NameSettings->AtEnd);
    });
}

void TGHLoadEngine::StoreDataDir()
{
    Guarded("TGHLoadEngine.StoreDataDir", [&] {
        if (!DirObject) return;
        const std::string folder = DirObject->RootFolder;
        if (OnDataDirChanged) OnDataDirChanged(folder);
        if (OnFoldersChanged) OnFoldersChanged();
        if (!SettingsFileName.empty()) TIniFile(SettingsFileName).WriteString("General", "DataDir", folder);
    });
}

void TGHLoadEngine::NewFolder()
{
    if (OnFoldersChanged) OnFoldersChanged();
}

// ---- GLHEADER --------------------------------------------------------------

void TghData::LoadFromStream(TStream64* s)
{
    Guarded("ghData.LoadFromStream", [&] {
        if (!s) return;
        FreeAllObjects();
        std::string tag;
        ReadCharsFromStream64(*s, tag, kGlobalHeaderTagLength);
        if (tag != kGlobalHeaderTag) return;
        LoadSettingsFromStreamV100(*s);
    });
}

void TghData::LoadSettingsFromStreamV100(TStream64& s)
{
    WithLogName("TghData.LoadSettingsFromStreamV100", [&] {
        if (!FindSectionStart(s, "Settin")) return;
        TGeneralSettings g;
        g.Description = ReadStringFromStream64(s);
        g.HeaderText = ReadStringFromStream64(s);
        uint8_t b = 0;
        s.ReadValue(b);
        g.AskAtStart = b != 0;
        b = 0;
        s.ReadValue(b);
        g.AskAtEnd = b != 0;
        FindSectionEnd(s, "Settin");
        General = g;
        if (!FindSectionStart(s, "ghObjs")) return;
        int32_t count = -1;
        s.ReadValue(count);
        // Each field takes at least its kind byte.
        if (count < 0 || count > kMaxHeaderFields || count > s.Remaining())
            throw EReadError(Format("Invalid field count %d in stream", {count}));
        for (int32_t i = 0; i < count; ++i) {
            uint8_t kind = 0;
            if (s.ReadValue(kind) != 1) throw EReadError("Stream read error");
            std::unique_ptr<TDesignObject> o(CreateField(kind));
            if (!o) throw EReadError(Format("Invalid global header field kind %d in stream", {int(kind)}));
            // A field that fails to read goes, and the reading ends with it:
            // the bytes after it are no field's start.
            o->LoadFromReader(s);
            if (kind == gkDir) SetDirObject(static_cast<TDirObject*>(o.get()));
            if (kind == gkFileName) SetNameObject(static_cast<TFileNameObject*>(o.get()));
            Append(o.release());
        }
        FindSectionEnd(s, "ghObjs");
    });
}

void TghData::StoreToStream(TStream64* s)
{
    if (s) StoreSettingsToStream(*s);
}

void TghData::StoreSettingsToStream(TStream64& s)
{
    Guarded("TghData.StoreSettingsToStream", [&] {
        WriteCharsToStream64(s, kGlobalHeaderTag, kGlobalHeaderTagLength);
        WriteSectionStart(s, "Settin");
        WriteStringToStream64(s, General.Description);
        WriteStringToStream64(s, General.HeaderText);
        s.WriteValue<uint8_t>(General.AskAtStart ? 1 : 0);
        s.WriteValue<uint8_t>(General.AskAtEnd ? 1 : 0);
        WriteSectionEnd(s, "Settin");
        WriteSectionStart(s, "ghObjs");
        s.WriteValue<int32_t>(int32_t(ObjectList.size()));
        for (TDesignObject* o : ObjectList) {
            s.WriteValue<uint8_t>(o->Kind);
            o->SaveToStream(s);
        }
        WriteSectionEnd(s, "ghObjs");
    });
}

void TghData::ClearValues()
{
    for (TDesignObject* o : ObjectList) o->Value.clear();
}

void TghData::CreateDefaultObjects()
{
    General.HeaderText = MsgStrings().GetMsg("DataHeader");
    auto* name = new TFileNameObject(this);
    name->Caption = MsgStrings().GetMsg("FileName");
    SetNameObject(name);
    Append(name);
    auto* dir = new TDirObject(this);
    SetDirObject(dir);
    Append(dir);
    auto* memo = new TMemoObject(this);
    memo->SetMemoLines(5);
    memo->Caption = MsgStrings().GetMsg("Comments");
    Append(memo);
}

// ---- main window's use -----------------------------------------------------

void LoadGlobalHeaderDesign(TghData& header, const std::string& dataGhFile, const std::string& dataFolder,
                            TMemoryStream64& workingCopy)
{
    Guarded("MainForm.LoadGlobalHeader", [&] {
        std::error_code ec;
        if (!dataGhFile.empty() && std::filesystem::is_regular_file(std::filesystem::path(dataGhFile), ec)) {
            TFileStream64 f(dataGhFile, fmOpenRead | fmShareDenyWrite);
            header.LoadFromStream(&f);
        } else {
            header.FreeAllObjects();
            header.CreateDefaultObjects();
        }
        if (header.DirObject) {
            header.DirObject->SetFolderName(dataFolder);
            header.DirObject->FolderBitmap = DirBitmap();
        }
        StoreHeaderToWorkingCopy(header, workingCopy);
    });
}

void StoreHeaderToWorkingCopy(TghData& header, TMemoryStream64& workingCopy)
{
    workingCopy.Clear();
    header.StoreToStream(&workingCopy);
}

void ReloadHeaderFromWorkingCopy(TghData& header, TMemoryStream64& workingCopy)
{
    header.RemoveAllVisibleParts();
    header.FreeAllObjects();
    workingCopy.SetPosition(0);
    header.LoadFromStream(&workingCopy);
}

} // namespace kv
