#pragma once
// What the main window's source files and its parts share: the Qt
// controls they build and small helpers around them (no window needed).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "Objects/Utils.h"
#include "modules/records/StringsTarget.h"
#include "graphs/GraphWidget.h"
#include "graphs/MainDisplayUnit.h"
#include "graphs/ScopeVControl.h"
#include "graphs/print/PrintProps.h"
#include "platform/SysUtils.h"
#include "platform/Named.h"

namespace kv {

// A combo box as the list target of the module and driver fillers.
class TComboTarget : public TStringsTarget {
public:
    explicit TComboTarget(QComboBox* c) : c_(c) {}
    void Clear() override { c_->clear(); }
    void Add(const std::string& item) override { c_->addItem(QString::fromStdString(item)); }
    int Count() const override { return c_->count(); }
    int ItemIndex() const override { return c_->currentIndex(); }
    void SetItemIndex(int index) override { c_->setCurrentIndex(index); }
    std::string Text() const override { return c_->currentText().toStdString(); }
    void SetText(const std::string& text) override
    {
        c_->setEditable(true);
        c_->setEditText(QString::fromStdString(text));
    }

private:
    QComboBox* c_;
};

// Runs a handler from a Qt signal: nothing may leave the event.
template <class F>
void Safe(F&& f)
{
    RunUncaught(f);
}

// The active graph of a display frame when it is a scope graph.
inline TScopeGraph* ActiveScope(TDisplayFrame* f)
{
    return f ? dynamic_cast<TScopeGraph*>(f->ActiveGraph) : nullptr;
}

// The text colour of an editable combo box.
inline void SetEditColor(QComboBox* box, const QColor& c)
{
    if (QLineEdit* e = box->lineEdit()) {
        QPalette p = e->palette();
        p.setColor(QPalette::Text, c);
        e->setPalette(p);
    }
}

// The text colour of a label or an edit.
inline void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// A layout of w without margins; with the spacing given, when one is.
template <class L>
L* BareLayout(QWidget* w, int spacing = -1)
{
    auto* l = new L(w);
    l->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) l->setSpacing(spacing);
    return l;
}

// A named page of a notebook, added at its end; and a named page shown.
inline QWidget* NamedPage(QStackedWidget* book, const char* name)
{
    auto* w = Named(new QWidget(book), name);
    book->addWidget(w);
    return w;
}

inline void ShowPage(QStackedWidget* book, const char* name)
{
    if (auto* w = book->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        book->setCurrentWidget(w);
}

// The hourglass cursor while a step runs.
struct HourGlass {
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

} // namespace kv
