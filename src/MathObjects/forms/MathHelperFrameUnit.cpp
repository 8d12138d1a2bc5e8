#include "MathObjects/forms/MathHelperFrameUnit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/Named.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

struct Button {
    const char* caption;
    int tag;
};

} // namespace

TMathHelperFrame::TMathHelperFrame(QWidget* parent) : QFrame(parent)
{
    Named(this, "MathHelperFrame");
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Other math functions", this));
    Pages = new QTabWidget(this);
    left->addWidget(Pages);
    box->addLayout(left, 3);

    auto addButtons = [&](QWidget* page, std::initializer_list<Button> buttons, int columns) {
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(4, 4, 4, 4);
        grid->setSpacing(2);
        int i = 0;
        for (const Button& b : buttons) {
            auto* btn = Named(new QPushButton(b.caption, page), QString("MathButton_") + b.caption);
            btn->setProperty("tag", b.tag);
            btn->setFocusPolicy(Qt::NoFocus);
            btn->setMaximumWidth(ScaledPixels(56));
            const std::string caption = b.caption;
            const int tag = b.tag;
            connect(btn, &QPushButton::clicked, this, [this, caption, tag] { ButtonClick(caption, tag); });
            grid->addWidget(btn, i / columns, i % columns);
            Buttons.push_back(btn);
            ++i;
        }
    };
    auto* functions = new QWidget;
    addButtons(functions, {{"SGN", 1}, {"ABS", 1}, {"SQRT", 1}, {"SQR", 1}, {"ROUND", 1}, {"TRUNC", 1},
                           {"LN", 1}, {"LOG", 1}, {"E", 0}}, 5);
    Pages->addTab(functions, "Functions");
    auto* trigon = new QWidget;
    addButtons(trigon, {{"PI", 0}, {"TAN", 1}, {"COS", 1}, {"SIN", 1}, {"ACOS", 1}, {"ASIN", 1}, {"ATAN", 1}}, 4);
    Pages->addTab(trigon, "Trigon.");
    auto* logic = new QWidget;
    addButtons(logic, {{"=", 0}, {"<", 0}, {">", 0}, {"NOT", 0}, {"AND", 0}, {"XOR", 0}, {"OR", 0},
                       {"<=", 0}, {">=", 0}, {"<>", 0}}, 5);
    Pages->addTab(logic, "Logic");

    auto* basic = new QGroupBox("Basic operators", this);
    addButtons(basic, {{"*", 0}, {"-", 0}, {"+", 0}, {"/", 0}, {")", 0}, {"(", 0}, {"^", 0}}, 4);
    box->addWidget(basic, 2);
}

void TMathHelperFrame::ButtonClick(const std::string& Caption, int Tag)
{
    if (!OnInsert) return;
    if (Tag != 0)
        OnInsert(Caption + "()", int(Caption.size()) + 1);
    else
        OnInsert(Caption, int(Caption.size()));
}

} // namespace kv
