#include "modules/bus/BusWidgetsUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

namespace kv {

TBusUi WidgetBusUi(QWidget* parent)
{
    TBusUi ui = DefaultBusUi();
    QPointer<QWidget> owner(parent);
    ui.MessageBox = [owner](const std::string& text, const std::string& caption) {
        QMessageBox::critical(owner.data(), QString::fromStdString(caption), QString::fromStdString(text));
    };
    ui.ShowMessage = [owner](const std::string& text) {
        QMessageBox::information(owner.data(), QApplication::applicationName(), QString::fromStdString(text));
    };
    return ui;
}

} // namespace kv
