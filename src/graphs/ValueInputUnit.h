#pragma once
// The small borderless box in which the user types a new scale end.
#include <functional>
#include <string>

#include <QDialog>

#include "platform/Canvas.h"

class QLineEdit;
class QKeyEvent;

namespace kv {

class TValueInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TValueInputForm(QWidget* parent = nullptr);
    QLineEdit* ValueEdit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ValueEditKeyDown(int key);
    void FormShow();
};

// Shows the box modally with its top-left corner at the screen point and the
// given text; true and the edited text when the user confirmed with Enter.
bool ExecuteValueInput(QWidget* parent, TPoint screenPos, std::string& text);

} // namespace kv
