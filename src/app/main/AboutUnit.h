#pragma once
// The About box.
#include <QDialog>

class QLabel;

namespace kv {

class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    QLabel* VersionLabel;
    QLabel* MarlowinVersionLabel;
};

} // namespace kv
