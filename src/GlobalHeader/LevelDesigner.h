#pragma once
// The dialog "Design Levels": the folder tree's levels, each a name and an
// optional icon. It edits the field's level list in place.
#include <QDialog>

#include "GlobalHeader/LevelDesignRules.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv {

class TDesignLevelForm : public QDialog {
public:
    TDesignLevelForm(std::vector<TDirLevel>& levels, const std::string& programFolder, QWidget* parent = nullptr);

    TLevelDesignRules& Rules() { return rules_; }
    // The picture dialog's result, as IconButton takes it.
    void IconChosen(const std::string& fileName);

    QListWidget* LevelListView;
    QLineEdit* LevelNameEdit;
    QLabel* IconLabel;
    QFrame* Shape1;
    QLabel* AddPreviewImage;
    QPushButton* IconButton;
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    QPushButton* ExitButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FillList();
    void ShowState();
    TLevelDesignRules rules_;
    bool updating_ = false;
};

} // namespace kv
