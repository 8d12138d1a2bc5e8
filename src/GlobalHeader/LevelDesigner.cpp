#include "GlobalHeader/LevelDesigner.h"

#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHWidgets.h"
#include "platform/Named.h"

namespace kv {

namespace {
// The list and the preview show an icon as it is (only the tree makes its
// bottom-left colour transparent).
QPixmap Plain(const std::vector<uint8_t>& bmp)
{
    QPixmap pm;
    if (!bmp.empty()) pm.loadFromData(bmp.data(), uint(bmp.size()), "BMP");
    return pm;
}
} // namespace

TDesignLevelForm::TDesignLevelForm(std::vector<TDirLevel>& levels, const std::string& programFolder, QWidget* parent)
    : QDialog(parent), rules_(levels)
{
    setWindowTitle("Design Levels");
    setFixedSize(390, 300);
    auto* current = new QLabel("Current items", this);
    current->setGeometry(12, 8, 180, 16);
    LevelListView = Named(new QListWidget(this), "LevelListView");
    LevelListView->setGeometry(12, 26, 180, 220);
    LevelListView->setIconSize(QSize(16, 16));
    LevelListView->setEditTriggers(QAbstractItemView::EditKeyPressed);
    LevelListView->installEventFilter(this);
    auto* newItem = new QLabel("New item", this);
    newItem->setGeometry(206, 8, 170, 16);
    LevelNameEdit = Named(new QLineEdit(this), "LevelNameEdit");
    LevelNameEdit->setGeometry(206, 26, 170, 24);
    IconLabel = new QLabel("Icon", this);
    IconLabel->setGeometry(206, 62, 40, 20);
    Shape1 = new QFrame(this);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setGeometry(246, 58, 26, 26);
    AddPreviewImage = Named(new QLabel(Shape1), "AddPreviewImage");
    AddPreviewImage->setGeometry(3, 3, 20, 20);
    AddPreviewImage->setAutoFillBackground(true);
    AddPreviewImage->installEventFilter(this);
    IconButton = Named(new QPushButton("Change", this), "IconButton");
    IconButton->setGeometry(286, 58, 90, 26);
    AddButton = Named(new QPushButton("Add item", this), "AddButton");
    AddButton->setGeometry(206, 100, 170, 28);
    RemoveButton = Named(new QPushButton("Remove item", this), "RemoveButton");
    RemoveButton->setGeometry(206, 136, 170, 28);
    ExitButton = new QPushButton("&Ok", this);
    ExitButton->setGeometry(110, 260, 80, 28);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setGeometry(200, 260, 80, 28);
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(LevelNameEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!updating_) rules_.NameText = t.toStdString();
    });
    connect(LevelListView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        rules_.LevelListViewClick(item ? LevelListView->row(item) : -1);
        ShowState();
    });
    connect(LevelListView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (updating_) return;
        rules_.LevelListViewEdited(LevelListView->row(item), item->text().toStdString());
        FillList();
    });
    connect(AddButton, &QPushButton::clicked, this, [this] {
        rules_.AddButtonClick();
        FillList();
        ShowState();
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        rules_.RemoveButtonClick();
        FillList();
        ShowState();
    });
    connect(IconButton, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(rules_.IconFolder),
                                                       "Bitmaps (*.bmp)");
        if (!f.isEmpty()) IconChosen(f.toStdString());
    });
    rules_.FormCreate(programFolder);
    ShowState();
}

void TDesignLevelForm::IconChosen(const std::string& fileName)
{
    rules_.IconButtonClick(fileName);
    FillList();
    ShowState();
}

void TDesignLevelForm::FillList()
{
    updating_ = true;
    const int row = rules_.SelectedRow;
    LevelListView->clear();
    for (const TDirLevel& l : rules_.Levels) {
        auto* item = new QListWidgetItem(QIcon(Plain(l.Icon)), QString::fromStdString(l.Name));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        LevelListView->addItem(item);
    }
    if (row >= 0 && row < LevelListView->count()) LevelListView->setCurrentRow(row);
    updating_ = false;
}

void TDesignLevelForm::ShowState()
{
    updating_ = true;
    AddButton->setText(QString::fromStdString(rules_.AddCaption));
    if (LevelNameEdit->text().toStdString() != rules_.NameText)
        LevelNameEdit->setText(QString::fromStdString(rules_.NameText));
    QPalette p = AddPreviewImage->palette();
    p.setColor(QPalette::Window, GHColor(kGHDialogColor));
    AddPreviewImage->setPalette(p);
    AddPreviewImage->setPixmap(Plain(rules_.Preview));
    updating_ = false;
}

void TDesignLevelForm::showEvent(QShowEvent* e)
{
    FillList();
    ShowState();
    QDialog::showEvent(e);
}

bool TDesignLevelForm::eventFilter(QObject* o, QEvent* e)
{
    if (o == AddPreviewImage && e->type() == QEvent::MouseButtonPress) {
        rules_.AddPreviewImageClick();
        ShowState();
    }
    if (o == LevelListView && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete) {
            rules_.SelectedRow = LevelListView->currentRow();
            rules_.RemoveButtonClick();
            FillList();
            ShowState();
            return true;
        }
        if (k->key() == Qt::Key_F2 && LevelListView->currentItem()) {
            LevelListView->editItem(LevelListView->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace kv
