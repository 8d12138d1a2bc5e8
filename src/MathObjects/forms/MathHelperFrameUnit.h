#pragma once
// A palette of buttons that insert function names and operators into a
// formula.
#include <functional>
#include <string>
#include <vector>

#include <QFrame>

class QPushButton;
class QTabWidget;

namespace kv {

class TMathHelperFrame : public QFrame {
public:
    explicit TMathHelperFrame(QWidget* Parent = nullptr);

    // Text to insert and the caret offset within it.
    std::function<void(const std::string& Text, int Offset)> OnInsert;
    // The shared click handler; Tag 1 inserts the caption followed by "()".
    void ButtonClick(const std::string& Caption, int Tag);

    QTabWidget* Pages;
    std::vector<QPushButton*> Buttons;
};

} // namespace kv
