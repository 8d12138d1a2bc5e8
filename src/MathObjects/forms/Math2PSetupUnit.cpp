#include "MathObjects/forms/Math2PSetupUnit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathFrameCommon.h"
#include "MathObjects/forms/MathHelperFrameUnit.h"
#include "Objects/Utils.h"
#include "platform/Named.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

TTwoParamMathFrame::TTwoParamMathFrame(QWidget* parent) : QFrame(parent)
{
    Named(this, "TwoParamMathFrame");
    resize(ScaledPixels(557), ScaledPixels(308));
    auto* columns = new QHBoxLayout(this);
    General = new TMathGeneralBox(this, true);
    columns->addWidget(General, 1);

    auto* equation = new QGroupBox("Math equation", this);
    auto* ebox = new QVBoxLayout(equation);
    // Edit and list stay 18 design pixels narrower than their panel.
    const int side = ScaledPixels(9);
    ebox->setContentsMargins(side, ebox->contentsMargins().top(), side, ebox->contentsMargins().bottom());
    FormulaEdit = Named(new QLineEdit(equation), "FormulaEdit");
    ebox->addWidget(FormulaEdit);
    auto* lower = new QHBoxLayout;
    MathHelperFrame = new TMathHelperFrame(equation);
    lower->addWidget(MathHelperFrame, 3);
    auto* list = new QGroupBox("Channel list", equation);
    auto* lbox = new QVBoxLayout(list);
    ChannelListBox = Named(new QListWidget(list), "ChannelListBox");
    lbox->addWidget(ChannelListBox);
    lower->addWidget(list, 2);
    ebox->addLayout(lower);
    columns->addWidget(equation, 3);

    connect(FormulaEdit, &QLineEdit::textChanged, this, [this] { FormulaEditChange(); });
    connect(ChannelListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ChannelListBoxClick(ChannelListBox->row(item)); });
}

void TTwoParamMathFrame::InsertText(QLineEdit* Edit, const std::string& Text, int Offset)
{
    const int at = Edit->cursorPosition();
    QString t = Edit->text();
    t.insert(at, QString::fromStdString(Text));
    Edit->setText(t);
    Edit->setCursorPosition(at + Offset);
}

void TTwoParamMathFrame::Initiate()
{
    if (!MathItem) return;
    Updating = true;
    General->Item = MathItem;
    MathHelperFrame->OnInsert = [this](const std::string& text, int offset) {
        InsertText(FormulaEdit, text, offset);
        FormulaEdit->setFocus();
    };
    ChannelListBox->clear();
    EditedIndex = -1;
    if (const TMathList* all = MathItem->AllItems) {
        for (size_t i = 0; i < all->size(); ++i) {
            const TScopeCalc* c = (*all)[i].get();
            if (c == MathItem) {
                EditedIndex = int32_t(i);
                continue;
            }
            ChannelListBox->addItem(QString::fromStdString(c->GetName()));
        }
    }
    if (ChannelListBox->count() > 0) ChannelListBox->setCurrentRow(0);
    General->SetColorPanel(MathItem->Color);
    FormulaEdit->setText(QString::fromStdString(MathItem->Formula));
    FormulaEdit->setFocus();
    Updating = false;
    General->ShowNameAndUnit();
    General->ScaleMinEdit->setText(NumberText(MathItem->ScaleMin, 5));
    General->ScaleMaxEdit->setText(NumberText(MathItem->ScaleMax, 5));
}

void TTwoParamMathFrame::FormulaEditChange()
{
    if (!MathItem) return;
    MathItem->Formula = FormulaEdit->text().toStdString();
    // Nothing of this frame catches it: it goes to the application's
    // handler, and the formula stays not compiled.
    RunUncaught([&] { MathItem->Prepare(); }, [&] { MathItem->Compiled = false; });
    QPalette p = FormulaEdit->palette();
    p.setColor(QPalette::Text, MathItem->Compiled ? Qt::black : Qt::red);
    FormulaEdit->setPalette(p);
    General->ShowNameAndUnit();
}

void TTwoParamMathFrame::ChannelListBoxClick(int Row)
{
    if (!MathItem || !MathItem->AllItems || Row < 0) return;
    const TMathList& all = *MathItem->AllItems;
    const size_t pos = size_t(EditedIndex >= 0 && Row >= EditedIndex ? Row + 1 : Row);
    if (pos >= all.size()) return;
    const std::string text = "'" + all[pos]->GetName() + "'";
    InsertText(FormulaEdit, text, int(text.size()));
    FormulaEdit->setFocus();
}

} // namespace kv
