#pragma once
// The dialog "Add new template": the new export template's name, its
// description and the output script it writes.
#include <string>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv {

class TAddNewTemplateForm : public QDialog {
public:
    explicit TAddNewTemplateForm(QWidget* parent = nullptr);
    void NameEditChange();

    std::string NameText() const;
    std::string DescriptionText() const;
    std::string ScriptText() const;

    QLineEdit* ScriptEdit;
    QLineEdit* NameEdit;
    QLineEdit* DescriptionEdit;
    QPushButton* ProcessButton;
};

} // namespace kv
