#include "MathObjects/forms/MathFrameCommon.h"

#include <cfloat>
#include <cmath>

#include <QColorDialog>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "MathObjects/ScopeMathUnit.h"
#include "platform/Named.h"
#include "platform/SysUtils.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

bool ReadNumberEdit(QLineEdit* Edit, float& Value)
{
    // The locale's decimal separator only, unlike the other number fields.
    long double v = 0;
    const bool ok = TryStrToFloat(Edit->text().toStdString(), v) && std::isfinite(v) && std::fabs(v) <= FLT_MAX;
    QPalette p = Edit->palette();
    p.setColor(QPalette::Text, ok ? Qt::black : Qt::red);
    Edit->setPalette(p);
    if (ok) Value = float(v);
    return ok;
}

QString NumberText(float Value, int Digits)
{
    return QString::fromStdString(FloatToStrF(Value, TFloatFormat::ffGeneral, Digits, 0));
}

TColorPicker DefaultColorPicker()
{
    return [](QWidget* parent, int32_t& colour) {
        const QColor start(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        const QColor c = QColorDialog::getColor(start, parent);
        if (!c.isValid()) return false;
        colour = int32_t(c.red() | (c.green() << 8) | (c.blue() << 16));
        return true;
    };
}

TMathGeneralBox::TMathGeneralBox(QWidget* parent, bool formulaLayout) : QGroupBox("General setup", parent)
{
    auto* form = new QFormLayout(this);
    NameEdit = Named(new QLineEdit(this), "NameEdit");
    UnitEdit = Named(new QLineEdit(this), "UnitEdit");
    ColorPanel = Named(new QLabel(this), "ColorPanel");
    ColorPanel->setFrameShape(QFrame::Panel);
    ColorPanel->setFrameShadow(QFrame::Sunken);
    ColorPanel->setAutoFillBackground(true);
    ColorPanel->setMinimumHeight(21);
    ColorPanel->installEventFilter(this);
    ScaleMinEdit = Named(new QLineEdit(this), "ScaleMinEdit");
    ScaleMaxEdit = Named(new QLineEdit(this), "ScaleMaxEdit");
    if (formulaLayout) {
        for (QWidget* e : {static_cast<QWidget*>(NameEdit), static_cast<QWidget*>(UnitEdit), static_cast<QWidget*>(ColorPanel),
                           static_cast<QWidget*>(ScaleMinEdit), static_cast<QWidget*>(ScaleMaxEdit)})
            e->setMinimumWidth(ScaledPixels(110));
        form->addRow("Name", NameEdit);
        form->addRow("Unit", UnitEdit);
        form->addRow("Scale max", ScaleMaxEdit);
        form->addRow("Scale min", ScaleMinEdit);
        form->addRow("Color", ColorPanel);
    } else {
        for (QWidget* e : {static_cast<QWidget*>(NameEdit), static_cast<QWidget*>(UnitEdit), static_cast<QWidget*>(ColorPanel),
                       static_cast<QWidget*>(ScaleMinEdit), static_cast<QWidget*>(ScaleMaxEdit)})
        e->setMinimumWidth(ScaledPixels(110));
    form->addRow("Channel name", NameEdit);
        form->addRow("Unit", UnitEdit);
        form->addRow("Color", ColorPanel);
        form->addRow("Scale min", ScaleMinEdit);
        form->addRow("Scale max", ScaleMaxEdit);
    }

    connect(NameEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!Updating && Item) Item->Name = t.toStdString();
    });
    connect(UnitEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!Updating && Item) Item->Unit = t.toStdString();
    });
    connect(ScaleMinEdit, &QLineEdit::textEdited, this, [this] {
        if (Item) ReadNumberEdit(ScaleMinEdit, Item->ScaleMin);
    });
    connect(ScaleMaxEdit, &QLineEdit::textEdited, this, [this] {
        if (Item) ReadNumberEdit(ScaleMaxEdit, Item->ScaleMax);
    });
}

void TMathGeneralBox::Show(TScopeCalc* item)
{
    Item = item;
    if (!Item) return;
    SetColorPanel(Item->Color);
    ShowNameAndUnit();
    ScaleMinEdit->setText(NumberText(Item->ScaleMin, 5));
    ScaleMaxEdit->setText(NumberText(Item->ScaleMax, 5));
}

void TMathGeneralBox::ShowNameAndUnit()
{
    if (!Item) return;
    const bool was = Updating;
    Updating = true;
    NameEdit->setText(QString::fromStdString(Item->GetName()));
    UnitEdit->setText(QString::fromStdString(Item->GetUnit()));
    Updating = was;
}

void TMathGeneralBox::SetColorPanel(int32_t c)
{
    QPalette p = ColorPanel->palette();
    p.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    ColorPanel->setPalette(p);
}

void TMathGeneralBox::ColorPanelClick()
{
    if (!Item || !PickColor) return;
    int32_t c = Item->Color;
    if (!PickColor(this, c)) return;
    Item->Color = c;
    SetColorPanel(c);
}

bool TMathGeneralBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ColorPanel && event->type() == QEvent::MouseButtonRelease) {
        ColorPanelClick();
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

} // namespace kv
