#include "GlobalHeader/DesignObjects.h"

#include <algorithm>

#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHFileNameSettings.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

// ---- owner -----------------------------------------------------------------

TDesignObjectOwner::~TDesignObjectOwner() { FreeComponents(); }

void TDesignObjectOwner::InsertComponent(TDesignObject* o) { components_.push_back(o); }

void TDesignObjectOwner::RemoveComponent(TDesignObject* o)
{
    auto it = std::find(components_.begin(), components_.end(), o);
    if (it != components_.end()) components_.erase(it);
}

void TDesignObjectOwner::FreeComponents()
{
    std::vector<TDesignObject*> all;
    all.swap(components_);
    for (TDesignObject* o : all) delete o;
}

// ---- texts -----------------------------------------------------------------

int32_t DesignObjectHeight(int32_t lines) { return lines == 0 ? 40 : 16 * lines + 43; }

namespace {

bool NeedsQuotes(const std::string& s)
{
    for (unsigned char c : s)
        if (c <= 32 || c == '"' || c == ',') return true;
    return false;
}

bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

} // namespace

std::string LinesToCommaText(const std::vector<std::string>& lines)
{
    if (lines.size() == 1 && lines[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ',';
        const std::string& l = lines[i];
        if (!NeedsQuotes(l)) {
            out += l;
            continue;
        }
        out += '"';
        for (char c : l) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> CommaTextToLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t p = 0;
    const size_t n = text.size();
    auto at = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(text[i]) : 0; };
    while (p < n && IsBlank(at(p))) ++p;
    while (p < n && at(p) != 0) {
        std::string s;
        if (at(p) == '"') {
            ++p;
            while (p < n) {
                if (at(p) == '"') {
                    if (at(p + 1) == '"') {
                        s += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += text[p++];
            }
        } else {
            const size_t b = p;
            while (p < n && at(p) > ' ' && at(p) != ',') ++p;
            s = text.substr(b, p - b);
        }
        lines.push_back(s);
        while (p < n && IsBlank(at(p))) ++p;
        if (at(p) == ',') {
            if (p + 1 >= n) lines.emplace_back();
            do {
                ++p;
            } while (p < n && IsBlank(at(p)));
        }
    }
    return lines;
}

std::string LinesToText(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> TextToLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && text[p] != '\0') {
        const size_t b = p;
        while (p < n && text[p] != '\0' && text[p] != '\r' && text[p] != '\n') ++p;
        lines.push_back(text.substr(b, p - b));
        if (p < n && text[p] == '\r') ++p;
        if (p < n && text[p] == '\n') ++p;
    }
    return lines;
}

// ---- base field ------------------------------------------------------------

TDesignObject::TDesignObject(TDesignObjectOwner* owner, uint8_t kind) : Kind(kind), owner_(owner)
{
    if (owner_) owner_->InsertComponent(this);
}

TDesignObject::~TDesignObject()
{
    view_.reset();
    if (OwnerList) {
        auto it = std::find(OwnerList->begin(), OwnerList->end(), this);
        if (it != OwnerList->end()) OwnerList->erase(it);
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TDesignObject::AdjustBounds()
{
    if (view_) view_->AdjustBounds();
}

void TDesignObject::PlaceOnComponent(QWidget* parent, int32_t top, const std::string& caption, int32_t lines,
                                     uint8_t mode)
{
    view_.reset();
    Placed = true;
    Caption = caption;
    DisplayMode = mode;
    Height = DesignObjectHeight(lines);
    top_ = top;
    placedLines_ = lines;
    host_ = parent;
    if (auto* f = dynamic_cast<TFileNameObject*>(this)) f->NameSettings->SetFileNameRef(f);
    CreateView();
}

void TDesignObject::CreateView()
{
    if (!host_) return;
    view_ = CreateDesignObjectView(*this, host_);
    view_->AdjustBounds();
}

void TDesignObject::SaveDesObj(TStream64& s)
{
    WriteSectionStart(s, "DesObj");
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, Caption);
    WriteSectionEnd(s, "DesObj");
}

void TDesignObject::LoadDesObj(TStream64& s)
{
    if (!FindSectionStart(s, "DesObj")) return;
    int32_t version = 0;
    s.ReadValue(version);
    if (version >= 1) Caption = ReadStringFromStream64(s);
    FindSectionEnd(s, "DesObj");
}

void TDesignObject::SaveToStream(TStream64& s)
{
    WithLogName("TDesignObject.SaveToStream", [&] { SaveDesObj(s); });
}

void TDesignObject::LoadFromReader(TStream64& s)
{
    WithLogName("TDesignObject.LoadFromReader", [&] { LoadDesObj(s); });
}

void TDesignObject::RemoveVisiblePart()
{
    if (!Placed) return;
    Placed = false;
    DeActivatate();
    view_.reset();
    host_ = nullptr;
}

void TDesignObject::SetActive()
{
    if (Active) return;
    if (OwnerList)
        for (TDesignObject* o : *OwnerList) o->DeActivatate();
    Active = true;
    if (DisplayMode == dmDesign && view_) view_->ShowActive(true);
}

void TDesignObject::DeActivatate()
{
    Active = false;
    if (view_) view_->ShowActive(false);
}

bool TDesignObject::Delete()
{
    if (!Active) return false;
    RemoveVisiblePart();
    delete this;
    return true;
}

void TDesignObject::SetAktualTop(int32_t top)
{
    top_ = top;
    if (view_) view_->SetTop(top);
}

void TDesignObject::SetCaption(const std::string& text)
{
    Caption = text;
    if (Placed && view_) view_->ShowCaption(text);
}

int32_t TDesignObject::GetObjectsIndex() const
{
    if (!OwnerList) return -1;
    for (size_t i = 0; i < OwnerList->size(); ++i)
        if ((*OwnerList)[i]->GetAktualTop() == top_) return static_cast<int32_t>(i);
    return -1;
}

void TDesignObject::SetFocus()
{
    SetActive();
    if (view_) view_->FocusCaption();
}

void TDesignObject::CaptionEditChanged(const std::string& text) { Caption = text; }

void TDesignObject::CaptionEditEnter()
{
    Guarded("TDesignObject.CaptionEditKeyPress", [&] {
        if (!OwnerList) return;
        auto it = std::find(OwnerList->begin(), OwnerList->end(), this);
        if (it == OwnerList->end() || it + 1 == OwnerList->end()) return;
        (*(it + 1))->SetFocus();
    });
}

// ---- input -----------------------------------------------------------------

void TInputObject::SaveToStream(TStream64& s)
{
    WithLogName("TInputObject.SaveToStream", [&] {
        SaveDesObj(s);
        WriteSectionStart(s, "InpObj");
        s.WriteValue<int32_t>(1);
        WriteStringToStream64(s, Value);
        WriteSectionEnd(s, "InpObj");
    });
}

void TInputObject::LoadFromReader(TStream64& s)
{
    WithLogName("TInputObject.LoadFromStream", [&] {
        LoadDesObj(s);
        if (!FindSectionStart(s, "InpObj")) return;
        int32_t version = 0;
        s.ReadValue(version);
        if (version >= 1) Value = ReadStringFromStream64(s);
        FindSectionEnd(s, "InpObj");
    });
}

// ---- selection -------------------------------------------------------------

namespace {
TListEditorFunc gListEditor;
}

void SetSelectionListEditor(TListEditorFunc f) { gListEditor = std::move(f); }

TSelectionObject::TSelectionObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkSelection) {}

void TSelectionObject::SaveToStream(TStream64& s)
{
    WithLogName("TSelectionObject.SaveToWriter", [&] {
        SaveDesObj(s);
        WriteSectionStart(s, "SelObj");
        s.WriteValue<int32_t>(1);
        s.WriteValue<uint8_t>(1);
        WriteStringToStream64(s, LinesToText(Items));
        s.WriteValue<int32_t>(ItemIndex);
        WriteSectionEnd(s, "SelObj");
    });
}

void TSelectionObject::LoadFromReader(TStream64& s)
{
    WithLogName("TSelectionObject.LoadFromReader", [&] {
        LoadDesObj(s);
        if (!FindSectionStart(s, "SelObj")) return;
        int32_t version = 0;
        s.ReadValue(version);
        if (version >= 1) {
            uint8_t hasList = 0;
            s.ReadValue(hasList);
            std::vector<std::string> items = Items;
            if (hasList == 1) items = TextToLines(ReadStringFromStream64(s));
            int32_t index = ItemIndex;
            s.ReadValue(index);
            // The index comes from a file: it must name an entry of the list.
            if (index < -1 || index >= static_cast<int32_t>(items.size()))
                throw EReadError(Format("Invalid selection index %d in stream", {index}));
            Items = std::move(items);
            ItemIndex = index;
        }
        FindSectionEnd(s, "SelObj");
    });
}

void TSelectionObject::ComboBoxChange(int32_t index)
{
    ItemIndex = (index >= 0 && index < static_cast<int32_t>(Items.size())) ? index : -1;
}

void TSelectionObject::SetItems(std::vector<std::string> items)
{
    Items = std::move(items);
    if (ItemIndex >= static_cast<int32_t>(Items.size())) ItemIndex = -1;
    if (view_) view_->Refresh();
}

void TSelectionObject::SelectionButtonClick()
{
    Guarded("TSelectionObject.SelectionButtonClick", [&] {
        if (!gListEditor) return;
        std::vector<std::string> items = Items;
        if (gListEditor(Caption, items)) SetItems(std::move(items));
    });
}

// ---- memo ------------------------------------------------------------------

void TMemoObject::SaveToStream(TStream64& s)
{
    WithLogName("TMemoObject.SaveToWriter", [&] {
        SaveDesObj(s);
        WriteSectionStart(s, "MemObj");
        s.WriteValue<int32_t>(1);
        WriteStringToStream64(s, Value);
        s.WriteValue<int32_t>(Lines);
        WriteSectionEnd(s, "MemObj");
    });
}

void TMemoObject::LoadFromReader(TStream64& s)
{
    WithLogName("TMemoObject.LoadFromReader", [&] {
        LoadDesObj(s);
        if (!FindSectionStart(s, "MemObj")) return;
        int32_t version = 0;
        s.ReadValue(version);
        if (version >= 1) {
            std::string value = ReadStringFromStream64(s);
            int32_t lines = Lines;
            s.ReadValue(lines);
            // Sizes the frame: a count from a file is kept within the spin range.
            if (lines < 0 || lines > kMaxMemoLines)
                throw EReadError(Format("Invalid memo line count %d in stream", {lines}));
            Value = std::move(value);
            Lines = lines;
        }
        FindSectionEnd(s, "MemObj");
    });
}

void TMemoObject::LineSpinEditChange(int32_t lines)
{
    Guarded("TMemoObject.LineSpinEditChange", [&] {
        if (lines < 1 || lines > kMaxMemoLines) return;
        const int32_t newHeight = 16 * lines + 43;
        int32_t delta = newHeight - Height;
        Lines = lines;
        placedLines_ = lines;
        if (OwnerList) {
            auto it = std::find(OwnerList->begin(), OwnerList->end(), this);
            if (it != OwnerList->end())
                for (++it; it != OwnerList->end(); ++it) (*it)->SetAktualTop((*it)->GetAktualTop() + delta);
        }
        Height = newHeight;
        if (view_) view_->SetHeight(newHeight);
        if (OnResize) OnResize(this, delta);
    });
}

// ---- file name -------------------------------------------------------------

TFileNameObject::TFileNameObject(TDesignObjectOwner* owner)
    : TDesignObject(owner, gkFileName), NameSettings(std::make_unique<TGHFileNameData>())
{
}

TFileNameObject::~TFileNameObject() = default;

void TFileNameObject::SaveToStream(TStream64& s)
{
    WithLogName("TFileNameObject.SaveToStream", [&] {
        SaveDesObj(s);
        WriteSectionStart(s, "FlnObj");
        s.WriteValue<int32_t>(1);
        WriteSectionEnd(s, "FlnObj");
    });
}

void TFileNameObject::LoadFromReader(TStream64& s)
{
    WithLogName("TFileNameObject.LoadFromStream", [&] {
        LoadDesObj(s);
        NameSettings->SetFileNameRef(this);
        if (!FindSectionStart(s, "FlnObj")) return;
        int32_t version = 0;
        s.ReadValue(version);
        FindSectionEnd(s, "FlnObj");
    });
}

void TFileNameObject::ClearInput() { NameSettings->SetFileNameRef(nullptr); }

void TFileNameObject::SetNameText(const std::string& text)
{
    nameText_ = text;
    if (view_) view_->Refresh();
    if (OnNameChange) OnNameChange();
}

void TFileNameObject::NameEditChanged(const std::string& text)
{
    nameText_ = text;
    if (OnNameChange) OnNameChange();
}

void TFileNameObject::ShowExists(bool exists)
{
    exists_ = exists;
    if (view_) view_->Refresh();
}

void TFileNameObject::BrowseResult(const std::string& fullName)
{
    std::string name = fullName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.find('.') != std::string::npos) name = name.size() >= 4 ? name.substr(0, name.size() - 4) : "";
    SetNameText(name);
}

// ---- division --------------------------------------------------------------

void TDivisionObject::PlaceOnComponent(QWidget* parent, int32_t top, const std::string& caption, int32_t lines,
                                       uint8_t mode)
{
    view_.reset();
    Placed = true;
    Caption = caption;
    DisplayMode = mode;
    Height = 20;
    top_ = top;
    placedLines_ = lines;
    host_ = parent;
    CreateView();
}

} // namespace kv
