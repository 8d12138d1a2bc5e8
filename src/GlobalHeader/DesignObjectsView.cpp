/*
 * Builds and runs the Qt controls that show one header field on a host widget, plus helpers for
 * colours and scrolling hosts. CreateDesignObjectView picks the view class by the field's kind;
 * the TFieldView constructor then creates two nested frames, a caption control and the value
 * controls that Kind and DisplayMode call for. User edits travel from Qt signals into the field's
 * own methods, while state held by the field is shown again through ShowCaption, ShowActive,
 * SetHeight and Refresh. Positions are computed from the field's top, Height and line count, so
 * the field must be updated before its view is told. Once the host has destroyed the frames, the
 * view's methods do nothing.
 */
#include "GlobalHeader/DesignObjectsView.h"

#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>

#include "GlobalHeader/DesignObjects.h"
#include "GlobalHeader/GHFileNameSettings.h"
#include "GlobalHeader/GHWidgets.h"
#include "Objects/StringUnit.h"
#include "platform/Named.h"

namespace kv {

// Red is the lowest byte, the reverse of Qt's own RGB order: kGHDialogColor, 13352377 = 0xCBBDB9,
// becomes red 185, green 189, blue 203.
QColor GHColor(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Changes only the Window role, so edit boxes and buttons inside keep their own backgrounds.
// Without autoFillBackground a plain child widget would not paint the colour.
void GHFillWindow(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Hands the two panes back through list and box. Both are children of the returned splitter, which
// deletes them, so callers must not free them.
QSplitter* GHListAndBox(QWidget* parent, QFrame*& list, const char* listName, QScrollArea*& box, const char* boxName)
{
    auto* splitter = Named(new QSplitter(Qt::Horizontal, parent), "Splitter1");
    list = Named(new QFrame(splitter), listName);
    list->setFixedWidth(200);
    box = Named(new QScrollArea(splitter), boxName);
    box->setFrameShape(QFrame::NoFrame);
    GHFillWindow(box, GHColor(kGHDialogColor));
    // Adding them again settles the order: list is index 0 and box index 1, the index that
    // setStretchFactor uses to give the box the spare width.
    splitter->addWidget(list);
    splitter->addWidget(box);
    splitter->setStretchFactor(1, 1);
    return splitter;
}

// Unlike GHFillWindow this also sets Base and Button, so it colours text boxes and buttons as well
// as frames.
void GHFill(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns the widget that fields must be parented to. A scroll area gets its content widget on the
// first call and the same one on later calls, so all fields of one host share a parent; any other
// host is returned as it is.
QWidget* DesignHostWidget(QWidget* host)
{
    auto* area = qobject_cast<QScrollArea*>(host);
    if (!area) return host;
    if (!area->widget()) {
        auto* content = Named(new QWidget, "ghContent");
        // The content follows the viewport's size but never goes below its minimum height, which
        // is how SetDesignHostContentHeight makes the scroll bar appear.
        area->setWidgetResizable(true);
        area->setWidget(content);
    }
    return area->widget();
}

void SetDesignHostContentHeight(QWidget* host, int32_t height)
{
    if (!host) return;
    if (qobject_cast<QScrollArea*>(host)) DesignHostWidget(host)->setMinimumHeight(height);
}

void SetDesignHostWidth(QWidget* host, int32_t width)
{
    if (host) host->setFixedWidth(width);
}

namespace {

// An empty memo gives no lines at all, whereas split would give one empty line. A trailing line
// break does count: "a\n" gives "a" and "".
std::vector<std::string> MemoLines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    std::vector<std::string> lines;
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
    return lines;
}

QString CommaTextToMemo(const std::string& value)
{
    QStringList l;
    for (const std::string& s : CommaTextToLines(value)) l << Q(s);
    return l.join('\n');
}

// The view of every kind except gkDir. The class has no parent object: it is owned through the
// returned unique_ptr, while its controls belong to the host's widget tree. The connections
// capture this or the field without a context object, which works because the controls sending the
// signals are deleted no later than the view.
class TFieldView : public QObject, public TDesignObjectView {
public:
    TFieldView(TDesignObject& f, QWidget* parent) : f_(f), host_(DesignHostWidget(parent))
    {
        division_ = f.Kind == gkDivision;
        const uint32_t panel = division_ ? 0x808080 : kGHDialogColor;
        outer_ = Named(new QFrame(host_), "OuterPanel");
        GHFill(outer_, GHColor(panel));
        inner_ = Named(new QFrame(outer_), "InnerPanel");
        GHFill(inner_, GHColor(panel));
        inner_->installEventFilter(this);
        host_->installEventFilter(this);
        // Sizes only the two frames. The controls inside are placed by AdjustBounds, which the
        // Resize event of inner_ triggers through eventFilter; Qt holds that event back until the
        // widget is shown.
        SetGeometry();

        const bool design = f.DisplayMode == dmDesign;
        if (division_ && !design) {
            divLabel_ = new QLabel(inner_);
            divLabel_->setAlignment(Qt::AlignCenter);
            divLabel_->setStyleSheet("color: white; font-weight: bold;");
        } else if (!design) {
            capLabel_ = new QLabel(inner_);
        } else {
            capEdit_ = Named(new QLineEdit(inner_), "CaptionEdit");
            capEdit_->setFrame(false);
            GHFill(capEdit_, GHColor(panel));
            if (division_) capEdit_->setStyleSheet("color: white; font-weight: bold; background: transparent;");
            capEdit_->installEventFilter(this);
            // textEdited fires only for typing, so the setText in ShowCaption does not come back
            // here as a user's change.
            QObject::connect(capEdit_, &QLineEdit::textEdited,
                             [this](const QString& t) { f_.CaptionEditChanged(t.toStdString()); });
            QObject::connect(capEdit_, &QLineEdit::returnPressed, [this] { f_.CaptionEditEnter(); });
        }
        ShowCaption(f.Caption);
        CreateValueControls(design);
        outer_->show();
        ShowActive(f.Active);
    }

    // If the host went first, both QPointers are null and nothing is deleted twice. Otherwise
    // deleting outer_ takes all the field's controls with it.
    ~TFieldView() override
    {
        if (host_) host_->removeEventFilter(this);
        delete outer_;
    }

    QWidget* OuterPanel() override { return outer_; }

    void ShowCaption(const std::string& caption) override
    {
        if (!outer_) return;
        if (capLabel_) {
            capLabel_->setText(Q(caption));
            capLabel_->adjustSize();
        }
        if (divLabel_) divLabel_->setText(Q(caption));
        // Text that is already equal is left alone, because setText would move the cursor to the
        // end while the user is typing.
        if (capEdit_ && capEdit_->text() != Q(caption)) capEdit_->setText(Q(caption));
    }

    // The red shows as a frame 2 pixels wide, since inner_ keeps its own colour and covers the
    // rest of outer_. In fill-in mode an active field is not marked.
    void ShowActive(bool active) override
    {
        if (!outer_) return;
        const uint32_t panel = division_ ? 0x808080 : kGHDialogColor;
        GHFill(outer_, active && f_.DisplayMode == dmDesign ? QColor(Qt::red) : GHColor(panel));
    }

    // The argument is ignored: SetGeometry reads the top from the field, so the field must store
    // it first. SetHeight relies on Height in the same way.
    void SetTop(int32_t) override { SetGeometry(); }
    void SetHeight(int32_t) override
    {
        if (!outer_) return;
        SetGeometry();
        // Called directly because the Resize event may not come now: Qt delays it for a hidden
        // widget and sends none if the size is unchanged.
        AdjustBounds();
    }
    void FocusCaption() override
    {
        if (!outer_) return;
        if (capEdit_) capEdit_->setFocus();
    }

    // Lays out the controls inside inner_. Pointers are null for controls that this kind or mode
    // doesn't have, so each group is tested before it is moved.
    void AdjustBounds() override
    {
        if (!outer_) return;
        const int iw = inner_->width();
        const int ih = inner_->height();
        const bool design = f_.DisplayMode == dmDesign;
        // With 0 lines the caption is centred vertically, otherwise it starts at 16, level with
        // the value control. For a Height of 40, inner_ is 36 high and the 20-high caption edit
        // lands at (36 - 20) / 2 = 8.
        const int capTop = f_.PlacedLines() == 0 ? -1 : 16;
        auto captionTop = [&](int h) { return capTop < 0 ? (ih - h) / 2 : capTop; };
        if (capLabel_) capLabel_->move(11, captionTop(capLabel_->height()));
        if (divLabel_) divLabel_->setGeometry(0, 0, iw, ih);
        if (capEdit_) {
            if (division_)
                capEdit_->setGeometry(11, 1, iw - 22, 16);
            else
                capEdit_->setGeometry(11, captionTop(20), 120, 20);
        }
        if (valueEdit_) valueEdit_->setGeometry(136, (ih - 24) / 2, iw - 150, 24);
        if (combo_) {
            combo_->setGeometry(136, 16, design ? iw - 180 : iw - 150, 25);
            // The iw terms cancel, so the button is 34 wide at every width. The combo box ends at
            // iw - 44, which leaves a gap of 4.
            if (selButton_) selButton_->setGeometry(iw - 40, 16, iw - (136 + iw - 180) - 10, 24);
        }
        if (memo_) {
            auto& m = static_cast<TMemoObject&>(f_);
            // Design mode gives up 100 pixels of width for the height mark and the spin box to the
            // right of the memo. Five lines give a box 16 * 5 + 8 = 88 high.
            const int w = design ? iw - 250 : iw - 150;
            memo_->setGeometry(136, 16, w, 16 * m.Lines + 8);
            if (spin_) spin_->setGeometry(136 + w + 30, 16, 41, 26);
            if (heightMark_) {
                heightMark_->setGeometry(136 + w + 5, 16, 20, 16 * m.Lines + 8);
                DrawHeightMark();
            }
        }
        if (nameEdit_) {
            // Raised by 5 from the centre to make room for the warning label below. The browse
            // button and the label are created together with this edit box, so one test covers all
            // three.
            nameEdit_->setGeometry(136, (ih - 24) / 2 - 5, iw - 270, 24);
            browse_->setGeometry(nameEdit_->geometry().right() + 3, nameEdit_->y(), 24, 24);
            exists_->setGeometry(136, ih - 18, iw - 270, 16);
        }
        for (int i = 0; i < 3; ++i)
            if (sound_[i]) sound_[i]->setGeometry(iw / 2 - 10 + 30 * i, (ih - 30) / 2, 30, 30);
    }

    // Copies the field's list, index, name and warning into the controls; kinds without a combo
    // box or name edit are unaffected.
    void Refresh() override
    {
        if (!outer_) return;
        // Clearing and refilling the combo box changes its current index. Without this flag those
        // signals would reach ComboBoxChange and overwrite ItemIndex before it is read below.
        updating_ = true;
        if (combo_) {
            auto& s = static_cast<TSelectionObject&>(f_);
            combo_->clear();
            for (const std::string& i : s.Items) combo_->addItem(Q(i));
            combo_->setCurrentIndex(s.ItemIndex);
        }
        if (nameEdit_) {
            auto& n = static_cast<TFileNameObject&>(f_);
            if (f_.DisplayMode == dmFillIn && nameEdit_->text() != Q(n.NameText())) nameEdit_->setText(Q(n.NameText()));
            QPalette p = nameEdit_->palette();
            p.setColor(QPalette::Text, n.ExistsShown() ? Qt::red : Qt::black);
            nameEdit_->setPalette(p);
            exists_->setVisible(n.ExistsShown());
        }
        updating_ = false;
    }

protected:
    // Turns clicks and focus into activation, and size changes into layout: a host resize sets the
    // frames, whose own resize then moves the controls. Returning false lets the widgets still
    // handle each event.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == inner_ && e->type() == QEvent::MouseButtonPress) f_.InnerPanelClicked();
        if (o == inner_ && e->type() == QEvent::Resize) AdjustBounds();
        if (o == host_ && e->type() == QEvent::Resize) SetGeometry();
        if (e->type() == QEvent::FocusIn && (o == capEdit_ || o == combo_)) f_.SetActive();
        return false;
    }

private:
    void SetGeometry()
    {
        if (!outer_) return;
        const int w = std::max(host_->width(), 100);
        outer_->setGeometry(0, f_.GetAktualTop(), w, f_.Height);
        inner_->setGeometry(2, 2, w - 4, f_.Height - 4);
    }

    // GHFill sets the colours for all states; the disabled text is then set to dark grey so that
    // it stays readable once the control is switched off.
    void Grey(QWidget* w)
    {
        GHFill(w, GHColor(kGHGreyColor));
        QPalette p = w->palette();
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(64, 64, 64));
        p.setColor(QPalette::Disabled, QPalette::Base, GHColor(kGHGreyColor));
        w->setPalette(p);
        w->setEnabled(false);
    }

    // The casts below rely on Kind matching the field's real class. Each control gets its starting
    // value before its signals are connected, so building the view is not reported to the field as
    // an edit. A division has no value control and falls to default.
    void CreateValueControls(bool design)
    {
        switch (f_.Kind) {
        case gkInput: {
            valueEdit_ = Named(new QLineEdit(inner_), "ValueEdit");
            if (design) {
                Grey(valueEdit_);
            } else {
                valueEdit_->setText(Q(f_.Value));
                QObject::connect(valueEdit_, &QLineEdit::textEdited, [this](const QString& t) {
                    static_cast<TInputObject&>(f_).ValueEditChanged(t.toStdString());
                });
            }
            break;
        }
        case gkSelection: {
            auto& s = static_cast<TSelectionObject&>(f_);
            combo_ = Named(new QComboBox(inner_), "ComboBox");
            combo_->setEditable(true);
            // Otherwise Enter would add the typed text to the combo box, and its indexes would no
            // longer match Items.
            combo_->setInsertPolicy(QComboBox::NoInsert);
            combo_->installEventFilter(this);
            Refresh();
            QObject::connect(combo_, &QComboBox::currentIndexChanged, [this, &s](int i) {
                if (!updating_) s.ComboBoxChange(i);
            });
            // Covers free typing: a text that is not in the list is reported as -1, while list
            // picks arrive through currentIndexChanged.
            QObject::connect(combo_, &QComboBox::editTextChanged, [this, &s](const QString& t) {
                if (!updating_ && combo_->findText(t) < 0) s.ComboBoxChange(-1);
            });
            if (design) {
                selButton_ = Named(new QPushButton("...", inner_), "SelectionButton");
                QObject::connect(selButton_, &QPushButton::clicked, [&s] { s.SelectionButtonClick(); });
            }
            break;
        }
        case gkMemo: {
            auto& m = static_cast<TMemoObject&>(f_);
            memo_ = Named(new QPlainTextEdit(inner_), "MemoBox");
            memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo_->setPlainText(CommaTextToMemo(m.Value));
            if (design) {
                Grey(memo_);
                spin_ = Named(new QSpinBox(inner_), "LineSpinEdit");
                spin_->setRange(1, kMaxMemoLines);
                // A line count outside the range is only shown clamped: with Lines at 25 the box
                // says 20, but the field keeps 25 until the user changes the value.
                spin_->setValue(std::clamp(m.Lines, 1, kMaxMemoLines));
                QObject::connect(spin_, &QSpinBox::valueChanged, [&m](int n) { m.LineSpinEditChange(n); });
                heightMark_ = Named(new QLabel(inner_), "HeightMark");
            } else {
                QObject::connect(memo_, &QPlainTextEdit::textChanged, [this, &m] { m.MemoBoxChange(MemoLines(memo_)); });
            }
            break;
        }
        case gkFileName: {
            auto& n = static_cast<TFileNameObject&>(f_);
            nameEdit_ = Named(new QLineEdit(inner_), "NameEdit");
            browse_ = Named(new QPushButton("...", inner_), "BrowseButton");
            exists_ = Named(new QLabel(Q(MsgStrings().GetMsg("FileNameExists")), inner_), "ExistsLabel");
            QFont font("Arial");
            font.setBold(true);
            exists_->setFont(font);
            exists_->setStyleSheet("color: red;");
            // Hidden explicitly, because showing outer_ would otherwise show this child too.
            // Refresh reveals it when ExistsShown is true.
            exists_->hide();
            if (design) {
                Grey(nameEdit_);
                browse_->setEnabled(false);
            } else {
                QObject::connect(nameEdit_, &QLineEdit::textEdited,
                                 [&n](const QString& t) { n.NameEditChanged(t.toStdString()); });
                QObject::connect(browse_, &QPushButton::clicked, [this, &n] { Browse(n); });
                Refresh();
            }
            break;
        }
        case gkSound: {
            const char* keys[3] = {"Rec", "Pause", "Stop"};
            for (int i = 0; i < 3; ++i) {
                sound_[i] = new QPushButton(Q(MsgStrings().GetMsg(keys[i])), inner_);
                sound_[i]->setEnabled(!design);
            }
            break;
        }
        default:
            break;
        }
    }

    // Draws a vertical bar with a line at each end, spanning the memo's height. It reads the
    // label's current size, so AdjustBounds must set the geometry first.
    void DrawHeightMark()
    {
        if (!outer_) return;
        const QSize size = heightMark_->size();
        if (size.isEmpty()) return;
        QPixmap pm(size);
        pm.fill(GHColor(kGHDialogColor));
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawLine(0, 0, size.width() - 1, 0);
        p.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
        p.drawLine(size.width() / 2, 0, size.width() / 2, size.height() - 1);
        heightMark_->setPixmap(pm);
    }

    // Save mode lets the user name a file that doesn't exist yet. The default suffix gives a bare
    // name an extension, which matches the 4 characters BrowseResult removes: "test" comes back as
    // "test.KVd" and becomes "test". Cancelling leaves the field unchanged.
    void Browse(TFileNameObject& n)
    {
        QFileDialog dlg(outer_, QString(), Q(n.NameSettings->Folder), "Marlowin data file (*.KVd)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix("KVd");
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            n.BrowseResult(dlg.selectedFiles().front().toStdString());
    }

    TDesignObject& f_;
    // The host may go first (a dialog freed before its fields are removed).
    QPointer<QWidget> host_;
    bool division_ = false;
    bool updating_ = false;
    // Goes null when the host deletes its children. The raw pointers below all point inside this
    // frame and are valid only while it is set, hence the tests at the start of the methods.
    QPointer<QFrame> outer_;
    QFrame* inner_ = nullptr;
    QLabel* capLabel_ = nullptr;
    QLabel* divLabel_ = nullptr;
    QLineEdit* capEdit_ = nullptr;
    QLineEdit* valueEdit_ = nullptr;
    QComboBox* combo_ = nullptr;
    QPushButton* selButton_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QSpinBox* spin_ = nullptr;
    QLabel* heightMark_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLabel* exists_ = nullptr;
    QPushButton* sound_[3] = {nullptr, nullptr, nullptr};
};

} // namespace

// The field must outlive the returned view, which keeps a reference to it.
std::unique_ptr<TDesignObjectView> CreateDesignObjectView(TDesignObject& field, QWidget* parent)
{
    if (field.Kind == gkDir) return CreateDirObjectView(field, parent);
    return std::make_unique<TFieldView>(field, parent);
}

} // namespace kv
