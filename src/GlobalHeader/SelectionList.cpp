#include "GlobalHeader/SelectionList.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "GlobalHeader/DesignObjects.h"
#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

bool TSelectionListRules::Add(const std::string& text)
{
    if (text.empty()) return false;
    Items.push_back(text);
    return true;
}

void TSelectionListRules::Remove()
{
    if (ItemIndex < 0 || ItemIndex >= int32_t(Items.size())) return;
    Items.erase(Items.begin() + ItemIndex);
    if (Items.empty())
        ItemIndex = -1;
    else if (ItemIndex >= int32_t(Items.size()))
        ItemIndex = int32_t(Items.size()) - 1;
}

bool TSelectionListRules::Commit(int32_t index, const std::string& text)
{
    if (text.empty() || index < 0 || index >= int32_t(Items.size())) return false;
    Items[size_t(index)] = text;
    return true;
}

TCreateListForm::TCreateListForm(const std::string& caption, const std::vector<std::string>& items, QWidget* parent)
    : QDialog(parent)
{
    rules_.Items = items;
    setWindowTitle("Create Selection List");
    setFixedSize(390, 300);
    // The selection field's caption stands in place of "Current items".
    CurrentLabel = new QLabel(caption.empty() ? QString("Current items") : Q(caption), this);
    CurrentLabel->setGeometry(12, 8, 180, 16);
    UserListBox = Named(new QListWidget(this), "UserListBox");
    UserListBox->setGeometry(12, 26, 180, 220);
    UserListBox->installEventFilter(this);
    UserListBox->viewport()->installEventFilter(this);
    NewLabel = new QLabel("New item", this);
    NewLabel->setGeometry(206, 8, 170, 16);
    NameEdit = Named(new QLineEdit(this), "NameEdit");
    NameEdit->setGeometry(206, 26, 170, 24);
    NameEdit->installEventFilter(this);
    AddButton = Named(new QPushButton("Add item", this), "AddButton");
    AddButton->setGeometry(206, 62, 170, 28);
    RemoveButton = Named(new QPushButton("Remove item", this), "RemoveButton");
    RemoveButton->setGeometry(206, 98, 170, 28);
    ExitButton = Named(new QPushButton("&Ok", this), "ExitButton");
    ExitButton->setGeometry(110, 260, 80, 28);
    ExitButton->setAutoDefault(false);
    Button1 = Named(new QPushButton("&Cancel", this), "Button1");
    Button1->setGeometry(200, 260, 80, 28);
    Button1->setAutoDefault(false);
    AddButton->setAutoDefault(false);
    RemoveButton->setAutoDefault(false);
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(UserListBox, &QListWidget::currentRowChanged, this, [this](int row) { rules_.ItemIndex = row; });
    FillList();
}

void TCreateListForm::FillList()
{
    const QSignalBlocker block(UserListBox);
    UserListBox->clear();
    for (const std::string& s : rules_.Items) UserListBox->addItem(Q(s));
    UserListBox->setCurrentRow(rules_.ItemIndex);
}

void TCreateListForm::AddButtonClick()
{
    Guarded("TCreateListForm.NameEditKeyPress", [&] {
        if (rules_.Add(NameEdit->text().toStdString())) {
            UserListBox->addItem(NameEdit->text());
            NameEdit->clear();
        }
    });
}

void TCreateListForm::RemoveButtonClick()
{
    Guarded("TCreateListForm.UserListBoxMouseDown - mbRight", [&] {
        if (rules_.ItemIndex < 0) return;
        EndEditing(true);
        rules_.Remove();
        FillList();
    });
}

void TCreateListForm::EditSelected()
{
    Guarded("TCreateListForm.EditSelected", [&] {
        const int row = UserListBox->currentRow();
        if (row < 0 || row >= int(rules_.Items.size())) return;
        EndEditing(true);
        const QRect item = UserListBox->visualItemRect(UserListBox->item(row));
        const QPoint vp = UserListBox->viewport()->mapTo(UserListBox, QPoint(0, 0));
        ItemEdit = Named(new QLineEdit(this), "ItemEdit");
        ItemEdit->setFrame(false);
        ItemEdit->setStyleSheet("background: white;");
        ItemEdit->setGeometry(UserListBox->x() + 4, UserListBox->y() + vp.y() + item.top() + 2,
                              UserListBox->width() - 5, item.height());
        ItemEdit->setText(Q(rules_.Items[size_t(row)]));
        ItemEdit->installEventFilter(this);
        editIndex_ = row;
        ItemEdit->show();
        ItemEdit->setFocus();
    });
}

void TCreateListForm::EndEditing(bool commit)
{
    Guarded("CreateListForm.EndEditing", [&] {
        if (!ItemEdit) return;
        QLineEdit* edit = ItemEdit;
        ItemEdit = nullptr;   // first, so that the focus loss below commits nothing twice
        edit->removeEventFilter(this);
        if (commit && rules_.Commit(editIndex_, edit->text().toStdString()))
            UserListBox->item(editIndex_)->setText(edit->text());
        editIndex_ = -1;
        edit->hide();
        edit->deleteLater();   // may be inside its own event
    });
}

bool TCreateListForm::eventFilter(QObject* o, QEvent* e)
{
    if (ItemEdit && o == ItemEdit) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            bool handled = false;
            Guarded("TCreateListForm.ItemEditKeyPress", [&] {
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    EndEditing(true);
                    UserListBox->setFocus();
                    handled = true;
                } else if (key == Qt::Key_Escape) {
                    // Esc hands the focus back to the list; the focus loss commits.
                    EndEditing(true);
                    UserListBox->setFocus();
                    handled = true;
                }
            });
            return handled;
        }
        if (e->type() == QEvent::FocusOut) EndEditing(true);
        return false;
    }
    if (o == NameEdit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddButtonClick();
            return true;   // swallowed
        }
        return false;
    }
    if (o == UserListBox && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded("CreateListForm.UserListBoxKeyDown", [&] { EditSelected(); });
            return true;
        }
        return false;
    }
    if (o == UserListBox->viewport() && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // The list selects the row on press; the edit opens on release.
        QListWidgetItem* it = UserListBox->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (it) UserListBox->setCurrentItem(it);
        EditSelected();
        return false;
    }
    return QDialog::eventFilter(o, e);
}

void InstallSelectionListEditor(QWidget* parent)
{
    QPointer<QWidget> p(parent);
    SetSelectionListEditor([p](const std::string& caption, std::vector<std::string>& items) {
        TCreateListForm form(caption, items, p.data());
        if (form.exec() != QDialog::Accepted) return false;
        form.EndEditing(true);
        items = form.Rules().Items;
        return true;
    });
}

} // namespace kv
