#pragma once
// The dialog "Create Selection List": edits the items of a selection field.
// TSelectionListRules holds the list and its edits; TCreateListForm shows it
// and edits an item in place in a borderless box laid over it.
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv {

class TSelectionListRules {
public:
    std::vector<std::string> Items;
    int32_t ItemIndex = -1;

    // A non-empty text is appended; returns whether it was.
    bool Add(const std::string& text);
    // Deletes the selected item and selects the one now at its position (the
    // new last when it was last; none when the list is empty).
    void Remove();
    // In-place edit: a non-empty text replaces the item at index.
    bool Commit(int32_t index, const std::string& text);
};

class TCreateListForm : public QDialog {
public:
    TCreateListForm(const std::string& caption, const std::vector<std::string>& items, QWidget* parent = nullptr);

    TSelectionListRules& Rules() { return rules_; }

    QLabel* CurrentLabel;
    QListWidget* UserListBox;
    QLabel* NewLabel;
    QLineEdit* NameEdit;
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    QPushButton* ExitButton;
    QPushButton* Button1;
    // The in-place edit box while an item is edited, else null.
    QLineEdit* ItemEdit = nullptr;

    void AddButtonClick();
    void RemoveButtonClick();
    // Reports and returns.
    void EditSelected();
    // Ends an item edit (committing a non-empty text when commit is set).
    // Reports and returns.
    void EndEditing(bool commit);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FillList();
    TSelectionListRules rules_;
    int32_t editIndex_ = -1;
};

// Makes the selection fields open TCreateListForm as their list editor.
void InstallSelectionListEditor(QWidget* parent = nullptr);

} // namespace kv
