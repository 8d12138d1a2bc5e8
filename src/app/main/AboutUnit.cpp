#include "app/main/AboutUnit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About"));
    auto* v = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("Kestrovan"), this);
    QFont f = name->font();
    f.setPointSize(18);
    f.setBold(true);
    name->setFont(f);
    v->addWidget(name);
    VersionLabel = new QLabel(this);
    v->addWidget(VersionLabel);
    MarlowinVersionLabel = new QLabel(this);
    MarlowinVersionLabel->hide();
    v->addWidget(MarlowinVersionLabel);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(ok);
}

} // namespace kv
