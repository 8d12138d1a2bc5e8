#pragma once
// The fields of the global header. Each field keeps its caption and value,
// writes and reads its own record inside "GLHEADER", and, when placed on a
// host control, gets a view (DesignObjectsView) that shows it in design mode
// or fill-in mode. Without a host nothing here touches a display.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace kv {

class TStream64;
class TDesignObject;
class TDesignObjectView;
class TGHFileNameData;

// Field kinds: the kind byte in the stream and the designer's button tags.
enum : uint8_t {
    gkInput = 1,
    gkSelection = 2,
    gkMemo = 3,
    gkDir = 4,
    gkFileName = 5,
    gkDivision = 6,
    gkSound = 7,
    gkNone = 8,   // no field: what deleting nothing answers
};

// Display modes of the fields: laid out in the designer, or filled in.
enum : uint8_t { dmDesign = 0, dmFillIn = 1 };

// The engine's ordered list; not owning.
using TDesignObjectList = std::vector<TDesignObject*>;

// Owner of fields: frees them when it goes, and is told when one is freed
// first (as a component owner is).
class TDesignObjectOwner {
public:
    virtual ~TDesignObjectOwner();
    void InsertComponent(TDesignObject* o);
    void RemoveComponent(TDesignObject* o);
    const std::vector<TDesignObject*>& Components() const { return components_; }

protected:
    void FreeComponents();

private:
    std::vector<TDesignObject*> components_;
};

// Colours (0x00BBGGRR): the dialogs' colour and the grey of design mode.
constexpr uint32_t kGHDialogColor = 13352377;
constexpr uint32_t kGHGreyColor = 12632256;

// Outer frame height for a line count: 40 for 0 lines, else 16 x lines + 43.
int32_t DesignObjectHeight(int32_t lines);

// The memo's lines in comma form and back (a one-line empty memo is "\"\"").
std::string LinesToCommaText(const std::vector<std::string>& lines);
std::vector<std::string> CommaTextToLines(const std::string& text);
// A string list's text: every item followed by CR LF; read back splitting at
// CR, LF or CR LF.
std::string LinesToText(const std::vector<std::string>& lines);
std::vector<std::string> TextToLines(const std::string& text);

class TDesignObject {
public:
    TDesignObject(TDesignObjectOwner* owner, uint8_t kind);
    virtual ~TDesignObject();
    TDesignObject(const TDesignObject&) = delete;
    TDesignObject& operator=(const TDesignObject&) = delete;

    bool Placed = false;
    uint8_t Kind;
    int32_t Height = 0;
    std::string Caption;
    bool Active = false;
    TDesignObjectList* OwnerList = nullptr;
    uint8_t DisplayMode = dmDesign;
    std::string Value;

    virtual void AdjustBounds();
    virtual void ClearInput() {}
    // Parent may be null: the field is then laid out (Placed, Height, top)
    // without controls.
    virtual void PlaceOnComponent(QWidget* parent, int32_t top, const std::string& caption,
                                  int32_t lines, uint8_t mode);
    virtual void SaveToStream(TStream64& s);
    virtual void LoadFromReader(TStream64& s);

    void RemoveVisiblePart();
    void SetActive();
    void DeActivatate();
    // Only for the selected field: removes the controls and frees the field
    // (it leaves OwnerList and its owner). Returns whether it did.
    bool Delete();
    int32_t GetAktualTop() const { return top_; }
    void SetAktualTop(int32_t top);
    void SetCaption(const std::string& text);
    int32_t GetObjectsIndex() const;
    void SetFocus();

    // Called by the view.
    void CaptionEditChanged(const std::string& text);
    void CaptionEditEnter();
    void InnerPanelClicked() { SetActive(); }

    TDesignObjectView* View() const { return view_.get(); }
    QWidget* Host() const { return host_; }
    int32_t PlacedLines() const { return placedLines_; }

protected:
    // The base record "DesObj".
    void SaveDesObj(TStream64& s);
    void LoadDesObj(TStream64& s);
    void CreateView();

    TDesignObjectOwner* owner_;
    std::unique_ptr<TDesignObjectView> view_;
    QWidget* host_ = nullptr;
    int32_t top_ = 0;
    int32_t placedLines_ = 0;
};

class TInputObject : public TDesignObject {
public:
    explicit TInputObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkInput) {}
    void SaveToStream(TStream64& s) override;
    void LoadFromReader(TStream64& s) override;
    void ValueEditChanged(const std::string& text) { Value = text; }
};

class TSelectionObject : public TDesignObject {
public:
    explicit TSelectionObject(TDesignObjectOwner* owner);
    void SaveToStream(TStream64& s) override;
    void LoadFromReader(TStream64& s) override;

    std::vector<std::string> Items;
    int32_t ItemIndex = -1;

    // The combo box's index (-1 for a typed text not in the list).
    void ComboBoxChange(int32_t index);
    // "...": the list editor gets the items and the caption; on OK its list
    // replaces Items (and the combo box's list).
    void SelectionButtonClick();
    void SetItems(std::vector<std::string> items);
};

// The list editor the selection field opens (the designer supplies it):
// edits items in place, returns true on OK.
using TListEditorFunc = std::function<bool(const std::string& caption, std::vector<std::string>& items)>;
void SetSelectionListEditor(TListEditorFunc f);

using TGHResizeEvent = std::function<void(TDesignObject* sender, int32_t& height)>;

class TMemoObject : public TDesignObject {
public:
    explicit TMemoObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkMemo) { Value.clear(); }
    void SaveToStream(TStream64& s) override;
    void LoadFromReader(TStream64& s) override;

    int32_t Lines = 5;
    TGHResizeEvent OnResize;

    void SetMemoLines(int32_t count) { Lines = count; }
    // The memo box's lines after an edit.
    void MemoBoxChange(const std::vector<std::string>& lines) { Value = LinesToCommaText(lines); }
    // The spin edit (design mode): new line count; moves the following fields.
    void LineSpinEditChange(int32_t lines);
};

class TFileNameObject : public TDesignObject {
public:
    explicit TFileNameObject(TDesignObjectOwner* owner);
    ~TFileNameObject() override;
    void SaveToStream(TStream64& s) override;
    void LoadFromReader(TStream64& s) override;
    void ClearInput() override;

    std::unique_ptr<TGHFileNameData> NameSettings;
    // Change of the name's text (the engine connects OnChangeName).
    std::function<void()> OnNameChange;

    // The name edit box's text, kept here so that the engine reads it without
    // a display; the view shows it in fill-in mode.
    const std::string& NameText() const { return nameText_; }
    void SetNameText(const std::string& text);
    void NameEditChanged(const std::string& text);
    // The overwrite warning: red text and the label shown.
    void ShowExists(bool exists);
    bool ExistsShown() const { return exists_; }
    // Browse result: the chosen file's name without folder and, when it has
    // a ".", without its last 4 characters.
    void BrowseResult(const std::string& fullName);

private:
    std::string nameText_;
    bool exists_ = false;
};

class TDivisionObject : public TDesignObject {
public:
    explicit TDivisionObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkDivision) {}
    void PlaceOnComponent(QWidget* parent, int32_t top, const std::string& caption, int32_t lines,
                          uint8_t mode) override;
};

class TSoundObject : public TDesignObject {
public:
    explicit TSoundObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkSound) {}
};

// Bounds on what a record read from a file may hold.
constexpr int32_t kMaxMemoLines = 20;
constexpr int32_t kMaxSelectionItems = 10000;

} // namespace kv
