#include "graphs/ValueInputUnit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

TValueInputForm::TValueInputForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Value input"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    ValueEdit = Named(new QLineEdit(this), "ValueEdit");
    ValueEdit->setFixedHeight(21);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(10);
    setFont(f);
    layout->addWidget(ValueEdit);
    setFixedSize(107, 21);
    ValueEdit->installEventFilter(this);
}

bool TValueInputForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ValueEdit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            ValueEditKeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TValueInputForm::ValueEditKeyDown(int key)
{
    Guarded("ValueInputForm.ValueEditKeyDown", [&] {
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            done(QDialog::Accepted);
        else if (key == Qt::Key_Escape)
            done(QDialog::Rejected);
    });
}

void TValueInputForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TValueInputForm::FormShow()
{
    Guarded("ValueinpitForm.FormShow", [&] {
        // Keep the whole box on the screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect sr = screen->geometry();
        int l = x(), t = y();
        if (sr.width() < l + width())
            l = sr.width() - width();
        if (sr.height() < t + height())
            t = sr.height() - height();
        if (l != x() || t != y())
            move(l, t);
    });
    ValueEdit->setFocus();
    ValueEdit->selectAll();
}

bool ExecuteValueInput(QWidget* parent, TPoint screenPos, std::string& text)
{
    TValueInputForm form(parent);
    form.move(screenPos.X, screenPos.Y);
    form.ValueEdit->setText(QString::fromStdString(text));
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok)
        text = form.ValueEdit->text().toStdString();
    return ok;
}

} // namespace kv
