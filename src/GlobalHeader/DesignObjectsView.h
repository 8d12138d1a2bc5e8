#pragma once
// The controls of a placed field. The field keeps all state; its view shows
// it and hands user input back to it. Implemented with Qt widgets in
// DesignObjectsView.cpp.
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace kv {

class TDesignObject;

class TDesignObjectView {
public:
    virtual ~TDesignObjectView() = default;
    // The field's frame (OuterPanel); freed with the view.
    virtual QWidget* OuterPanel() = 0;
    virtual void ShowCaption(const std::string& caption) = 0;
    // Red frame while selected in design mode, the inner colour otherwise.
    virtual void ShowActive(bool active) = 0;
    virtual void SetTop(int32_t top) = 0;
    // New outer height (the memo's line count in design mode).
    virtual void SetHeight(int32_t height) = 0;
    virtual void FocusCaption() = 0;
    virtual void AdjustBounds() = 0;
    // Shows the field's data again (name text, list, warning).
    virtual void Refresh() = 0;
};

// Creates the controls of the field on parent (a scroll area takes them on
// its content widget). Needs a QApplication.
std::unique_ptr<TDesignObjectView> CreateDesignObjectView(TDesignObject& field, QWidget* parent);

// The widget that holds the fields of a host: a scroll area's content
// widget (created when missing), else the host itself.
QWidget* DesignHostWidget(QWidget* host);
// Sizes a host's content widget to hold height pixels of fields (a null
// host is ignored).
void SetDesignHostContentHeight(QWidget* host, int32_t height);
// The folder-tree host's width (0 hides it when the field is deleted).
void SetDesignHostWidth(QWidget* host, int32_t width);
// The view of a folder-tree field (DirObjectView.cpp).
std::unique_ptr<TDesignObjectView> CreateDirObjectView(TDesignObject& field, QWidget* parent);

// Installs the Qt message boxes and folder browser of the folder tree.
void InstallDirObjectQtPrompts();

} // namespace kv
