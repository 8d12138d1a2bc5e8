#include "app/main/AddTemplateUnit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Objects/Utils.h"

namespace kv {

TAddNewTemplateForm::TAddNewTemplateForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add new template"));
    auto* v = new QVBoxLayout(this);
    ScriptEdit = new QLineEdit(QStringLiteral("Results"), this);
    v->addWidget(ScriptEdit);
    auto* box = new QGroupBox(QStringLiteral("  Description in export screen "), this);
    auto* f = new QFormLayout(box);
    NameEdit = new QLineEdit(box);
    DescriptionEdit = new QLineEdit(box);
    f->addRow(QStringLiteral("Setup name:  "), NameEdit);
    f->addRow(QStringLiteral("Description:"), DescriptionEdit);
    v->addWidget(box);
    auto* warn = new QLabel(QStringLiteral("!!! Delete data before saving the template !!!"), this);
    warn->setStyleSheet(QStringLiteral("color: red;"));
    v->addWidget(warn);
    ProcessButton = new QPushButton(QStringLiteral("&Process"), this);
    ProcessButton->setEnabled(false);
    v->addWidget(ProcessButton);
    connect(ProcessButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(NameEdit, &QLineEdit::textChanged, this, [this] { NameEditChange(); });
}

void TAddNewTemplateForm::NameEditChange()
{
    Guarded("AddNewTemplateForm.NameEditChanel", [&] { ProcessButton->setEnabled(!NameEdit->text().isEmpty()); });
}

std::string TAddNewTemplateForm::NameText() const { return NameEdit->text().toStdString(); }
std::string TAddNewTemplateForm::DescriptionText() const { return DescriptionEdit->text().toStdString(); }
std::string TAddNewTemplateForm::ScriptText() const { return ScriptEdit->text().toStdString(); }

} // namespace kv
