// The folder-tree field's controls: a tree widget that mirrors the field's
// nodes, the two folder buttons on it and the button panel under it.
#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "GlobalHeader/DesignDirObject.h"
#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHResources.h"
#include "GlobalHeader/GHWidgets.h"
#include "GlobalHeader/LevelDesigner.h"
#include "Objects/StringUnit.h"
#include "platform/Named.h"

namespace kv {

QPixmap GHBitmapPixmap(const std::vector<uint8_t>& bmp)
{
    QImage img;
    if (bmp.empty() || !img.loadFromData(bmp.data(), int(bmp.size()), "BMP")) return {};
    QPixmap pm = QPixmap::fromImage(img);
    const QColor key = img.pixelColor(0, img.height() - 1);
    pm.setMask(pm.createMaskFromColor(key, Qt::MaskInColor));
    return pm;
}

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

class TDirView : public QObject, public TDesignObjectView {
public:
    TDirView(TDirObject& f, QWidget* parent) : f_(f), host_(DesignHostWidget(parent))
    {
        outer_ = Named(new QFrame(host_), "OuterPanel");
        GHFill(outer_, GHColor(kGHDialogColor));
        inner_ = new QFrame(outer_);
        GHFill(inner_, GHColor(kGHDialogColor));
        inner_->installEventFilter(this);
        host_->installEventFilter(this);

        tree_ = Named(new QTreeWidget(inner_), "Tree");
        tree_->setHeaderHidden(true);
        tree_->setColumnCount(1);
        tree_->setSortingEnabled(false);
        tree_->setEnabled(f.DisplayMode == dmFillIn);
        tree_->setContextMenuPolicy(Qt::CustomContextMenu);
        tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree_->setMouseTracking(true);
        tree_->installEventFilter(this);

        changeButton_ = Named(new QToolButton(tree_), "ChangeFolderButton");
        changeButton_->setIcon(QIcon(GHBitmapPixmap(FolderChangeBitmap())));
        upButton_ = Named(new QToolButton(tree_), "FolderUpButton");
        upButton_->setIcon(QIcon(GHBitmapPixmap(FolderOneUpBitmap())));
        QObject::connect(changeButton_, &QToolButton::clicked, [this] { f_.ChangeFolder(); });
        QObject::connect(upButton_, &QToolButton::clicked, [this] { f_.FolderUp(); });

        buttonPanel_ = Named(new QFrame(inner_), "ButtonPanel");
        GHFill(buttonPanel_, GHColor(kGHDialogColor));
        buttonPanel_->setVisible(f.ButtonPanelVisible);
        newButton_ = Named(new QPushButton(buttonPanel_), "NewButton");
        newButton_->setGeometry(5, 5, 150, 20);
        QObject::connect(newButton_, &QPushButton::clicked, [this] {
            tree_->setFocus();
            f_.NewButtonClick();
        });
        if (f.DisplayMode == dmDesign) {
            const QString caption = QString::fromStdString(MsgStrings().GetMsg("DefineLevels"));
            levelsButton_ = Named(new QPushButton(caption, buttonPanel_), "DefineLevelsButton");
            levelsButton_->setGeometry(5, 5, 150, 20);
            QObject::connect(levelsButton_, &QPushButton::clicked, [this] { f_.DoDefineLevels(); });
        }

        QObject::connect(tree_, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
            if (rebuilding_) return;
            TDirNode* node = NodeOf(item);
            f_.ExpandNode(node);
            rebuilding_ = true;
            FillChildren(item, node);
            rebuilding_ = false;
        });
        QObject::connect(tree_, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
            if (!rebuilding_) f_.CollapseNode(NodeOf(item));
        });
        QObject::connect(tree_, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
            if (rebuilding_) return;
            f_.SelectNode(NodeOf(item));
            ShowButtons();
        });
        QObject::connect(tree_, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int) {
            if (rebuilding_) return;
            TDirNode* node = NodeOf(item);
            if (!node) return;
            const std::string text = item->text(0).toStdString();
            if (text == node->Text) return;
            if (!f_.OnChangeItemText(node, text)) {
                rebuilding_ = true;
                item->setText(0, QString::fromStdString(node->Text));
                rebuilding_ = false;
            }
        });
        QObject::connect(tree_, &QTreeWidget::customContextMenuRequested, [this](const QPoint& p) {
            QTreeWidgetItem* item = tree_->itemAt(p);
            if (!item) return;
            tree_->setCurrentItem(item);
            QMenu menu(tree_);
            for (const TDirMenuItem& m : f_.PopupMenu) {
                if (m.Caption == "-") {
                    menu.addSeparator();
                    continue;
                }
                QAction* a = menu.addAction(Icon(m.ImageIndex), QString::fromStdString(m.Caption));
                a->setEnabled(m.Enabled);
                QObject::connect(a, &QAction::triggered, [this, m] { f_.MenuAction(m); });
            }
            menu.exec(tree_->viewport()->mapToGlobal(p));
        });

        f_.OnTreeChanged = [this] { Rebuild(); };
        f_.OnEditNode = [this](TDirNode* node) {
            if (QTreeWidgetItem* item = ItemOf(node)) tree_->editItem(item, 0);
        };
        SetGeometry();
        Rebuild();
        outer_->show();
    }

    ~TDirView() override
    {
        f_.OnTreeChanged = nullptr;
        f_.OnEditNode = nullptr;
        if (host_) host_->removeEventFilter(this);
        delete outer_;
    }

    QWidget* OuterPanel() override { return outer_; }
    void ShowCaption(const std::string&) override {}
    void ShowActive(bool) override {}
    void SetTop(int32_t) override {}
    void SetHeight(int32_t) override {}
    void FocusCaption() override
    {
        if (outer_) tree_->setFocus();
    }
    void AdjustBounds() override
    {
        if (!outer_) return;
        const int w = inner_->width();
        const int h = inner_->height();
        const int panel = f_.ButtonPanelVisible ? 30 : 0;
        tree_->setGeometry(0, 0, w, h - panel);
        buttonPanel_->setGeometry(0, h - panel, w, panel);
        if (levelsButton_) levelsButton_->setGeometry(5, 5, std::max(150, w - 10), 20);
        const int cw = tree_->width() - tree_->frameWidth();
        changeButton_->setGeometry(cw - 20, tree_->frameWidth(), 20, 20);
        upButton_->setGeometry(cw - 40, tree_->frameWidth(), 20, 20);
    }
    void Refresh() override { Rebuild(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == host_ && e->type() == QEvent::Resize) SetGeometry();
        if ((o == inner_ || o == tree_) && e->type() == QEvent::Resize) AdjustBounds();
        if (o == inner_ && e->type() == QEvent::MouseButtonPress) f_.InnerPanelClicked();
        if (o == tree_ && e->type() == QEvent::MouseButtonPress) f_.InnerPanelClicked();
        return false;
    }

private:
    void SetGeometry()
    {
        if (!outer_) return;
        outer_->setGeometry(0, 0, host_->width(), host_->height());
        inner_->setGeometry(0, 0, host_->width(), host_->height());
    }

    QIcon Icon(int32_t index)
    {
        if (index < 0 || index >= int32_t(f_.NodeImages.size())) return {};
        return QIcon(GHBitmapPixmap(f_.NodeImages[size_t(index)]));
    }

    static TDirNode* NodeOf(QTreeWidgetItem* item)
    {
        return item ? static_cast<TDirNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
    }

    QTreeWidgetItem* Find(QTreeWidgetItem* item, TDirNode* node)
    {
        if (!item) return nullptr;
        if (NodeOf(item) == node) return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* r = Find(item->child(i), node)) return r;
        return nullptr;
    }
    QTreeWidgetItem* ItemOf(TDirNode* node) { return Find(tree_->topLevelItem(0), node); }

    QTreeWidgetItem* MakeItem(TDirNode* node)
    {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::fromStdString(node->Text));
        item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
        item->setIcon(0, Icon(node->ImageIndex));
        if (node->Data.RootMark != 1) item->setFlags(item->flags() | Qt::ItemIsEditable);
        return item;
    }

    void FillChildren(QTreeWidgetItem* item, TDirNode* node)
    {
        qDeleteAll(item->takeChildren());
        for (auto& c : node->Children) {
            QTreeWidgetItem* ci = MakeItem(c.get());
            item->addChild(ci);
            if (!c->Placeholder()) FillChildren(ci, c.get());
            if (c->Expanded) ci->setExpanded(true);
        }
    }

    void Rebuild()
    {
        if (!outer_) return;
        rebuilding_ = true;
        tree_->clear();
        if (TDirNode* root = f_.RootNode()) {
            QTreeWidgetItem* item = MakeItem(root);
            tree_->addTopLevelItem(item);
            FillChildren(item, root);
            item->setExpanded(root->Expanded);
            item->setToolTip(0, QString::fromStdString(f_.RootFolder));
            if (QTreeWidgetItem* sel = ItemOf(f_.Selected())) {
                for (QTreeWidgetItem* p = sel->parent(); p; p = p->parent()) p->setExpanded(true);
                tree_->setCurrentItem(sel);
            }
        }
        rebuilding_ = false;
        ShowButtons();
    }

    void ShowButtons()
    {
        if (!outer_) return;
        newButton_->setText(QString::fromStdString(f_.NewButtonCaption));
        newButton_->setEnabled(f_.NewButtonEnabled && f_.DisplayMode == dmFillIn);
    }

    TDirObject& f_;
    // The host may go first (a dialog freed before its fields are removed).
    QPointer<QWidget> host_;
    bool rebuilding_ = false;
    QPointer<QFrame> outer_;
    QFrame* inner_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QToolButton* changeButton_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QFrame* buttonPanel_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* levelsButton_ = nullptr;
};

} // namespace

std::unique_ptr<TDesignObjectView> CreateDirObjectView(TDesignObject& field, QWidget* parent)
{
    return std::make_unique<TDirView>(static_cast<TDirObject&>(field), parent);
}

// The message boxes of the folder tree, as Qt dialogs.
void InstallDirObjectQtPrompts()
{
    TDirObjectPrompts p;
    p.Message = [](const std::string& text, const std::string& caption, TDirObjectPrompts::TIcon icon) {
        QMessageBox box(icon == TDirObjectPrompts::Stop ? QMessageBox::Critical : QMessageBox::Warning,
                        QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
    };
    p.AskYesNo = [](const std::string& text, const std::string& caption) {
        return QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    p.BrowseFolder = [](const std::string& title) {
        return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title)).toStdString();
    };
    p.EditLevels = [](std::vector<TDirLevel>& levels) {
        TDesignLevelForm form(levels, QCoreApplication::applicationDirPath().toStdString());
        form.exec();
    };
    SetDirObjectPrompts(std::move(p));
}

} // namespace kv
