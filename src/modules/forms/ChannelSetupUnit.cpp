#include "modules/forms/ChannelSetupUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "Objects/Utils.h"

namespace kv {

// A combo box that tells a choice of the user (list, arrow keys, wheel) from
// the index changes Qt makes on its own when an edit field loses focus.
class TSetupComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    bool UserPick = false;
    void showPopup() override
    {
        UserPick = true;
        QComboBox::showPopup();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
        case Qt::Key_Home: case Qt::Key_End:
            UserPick = true;
            break;
        default: break;
        }
        QComboBox::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        UserPick = true;
        QComboBox::wheelEvent(e);
    }
};

namespace {

// The colour field: shows a colour and reports a click.
class TColorField : public QLabel {
public:
    std::function<void()> OnClick;
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        if (OnClick)
            OnClick();
    }
};

// Shows a picture the logic draws, and reports its size.
class TPaintBox : public QWidget {
public:
    std::function<void(QPainter&)> OnPaint;
    std::function<void(int, int)> OnResize;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (OnPaint)
            OnPaint(p);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (OnResize)
            OnResize(width(), height());
    }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// What a widget was last given, so that a sync touches only what changed.
struct TShown {
    int Visible = -1;
    int Enabled = -1;
    std::string Hint = "\x01";
    std::string Caption = "\x01";
    TColor Back = 0xFE000000;
    TColor Font = 0xFE000000;
    int Height = -2;
    std::vector<std::string> Items;
    bool ItemsShown = false;
    int Editable = -1;
};

void SetColors(QWidget* w, TColor back, TColor font, bool fill);

void ApplyBase(QWidget* w, const TSetupCtl& c, TShown& s)
{
    if (s.Visible != int(c.Visible)) {
        w->setVisible(c.Visible);
        s.Visible = c.Visible;
    }
    if (s.Enabled != int(c.Enabled)) {
        w->setEnabled(c.Enabled);
        s.Enabled = c.Enabled;
    }
    if (s.Hint != c.Hint) {
        w->setToolTip(Q(c.Hint));
        s.Hint = c.Hint;
    }
}

void ApplyColors(QWidget* w, const TSetupCtl& c, TShown& s, bool fill, QWidget* also = nullptr)
{
    if (s.Back == c.Color && s.Font == c.FontColor)
        return;
    SetColors(w, c.Color, c.FontColor, fill);
    if (also)
        SetColors(also, c.Color, c.FontColor, fill);
    s.Back = c.Color;
    s.Font = c.FontColor;
}

void SetColors(QWidget* w, TColor back, TColor font, bool fill)
{
    QPalette p = w->palette();
    if (back != clSetupDefault) {
        const QColor b = ToQColor(back);
        p.setColor(QPalette::Base, b);
        p.setColor(QPalette::Button, b);
        if (fill)
            p.setColor(QPalette::Window, b);
    }
    if (font != clSetupDefault) {
        const QColor f = ToQColor(font);
        p.setColor(QPalette::Text, f);
        p.setColor(QPalette::ButtonText, f);
        p.setColor(QPalette::WindowText, f);
    }
    w->setPalette(p);
    if (fill && back != clSetupDefault)
        w->setAutoFillBackground(true);
}

// A key event as the character the key press handlers see.
char KeyChar(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_Backspace)
        return 8;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return 13;
    if (e->key() == Qt::Key_Escape)
        return 27;
    const QString t = e->text();
    if (t.isEmpty())
        return 0;
    const QChar c = t.at(0);
    return c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?';
}

// A key as its virtual key code (Enter 13, Escape 27, Delete 46 ...).
uint16_t KeyCode(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Backspace: return 8;
    default: break;
    }
    const int k = e->key();
    return k >= 0 && k < 0x100 ? static_cast<uint16_t>(k) : static_cast<uint16_t>(k & 0xFF);
}

} // namespace

TChannelSetupDialogs WidgetSetupDialogs(QWidget* parent)
{
    TChannelSetupDialogs d;
    QPointer<QWidget> owner(parent);
    d.MessageBox = [owner](TChannelSetupDialogs::TKind kind, const std::string& text, const std::string& caption) {
        QMessageBox box(owner.data());
        box.setWindowTitle(Q(caption));
        box.setText(Q(text));
        switch (kind) {
        case TChannelSetupDialogs::mbMessage:
            box.setIcon(QMessageBox::NoIcon);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TChannelSetupDialogs::mbWarningOk:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case TChannelSetupDialogs::mbWarningYesNo:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case TChannelSetupDialogs::mbWarningAbortIgnore:
            box.setIcon(QMessageBox::Warning);
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Yes: return static_cast<int>(TChannelSetupDialogs::mrYes);
        case QMessageBox::No: return static_cast<int>(TChannelSetupDialogs::mrNo);
        case QMessageBox::Abort: return static_cast<int>(TChannelSetupDialogs::mrAbort);
        case QMessageBox::Ignore: return static_cast<int>(TChannelSetupDialogs::mrIgnore);
        default: return static_cast<int>(TChannelSetupDialogs::mrOk);
        }
    };
    d.InputBox = [owner](const std::string& caption, const std::string& prompt, const std::string& def) {
        bool ok = false;
        const QString s = QInputDialog::getText(owner.data(), Q(caption), Q(prompt), QLineEdit::Normal, Q(def), &ok);
        return ok ? s.toStdString() : def;
    };
    d.ChooseColor = [owner](TColor& color) {
        const QColor c = QColorDialog::getColor(ToQColor(color), owner.data());
        if (!c.isValid())
            return false;
        color = FromQColor(c);
        return true;
    };
    return d;
}

// ---- construction -------------------------------------------------------------------

TChannelSetupForm::TChannelSetupForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(std::make_unique<TChannelSetupLogic>())
{
    setObjectName("ChannelSetupForm");
    setModal(true);
    TChannelSetupLogic& L = *logic_;
    L.Dialogs = WidgetSetupDialogs(this);
    L.View.Refresh = [this] { Sync(); };
    L.View.ProcessMessages = [this] {
        Sync();
        QCoreApplication::processEvents();
    };
    L.View.SetCursor = [this](int cursor) {
        if (cursor == cursor_)
            return;
        if (cursor_ != 0)
            QApplication::restoreOverrideCursor();
        if (cursor != 0)
            QApplication::setOverrideCursor(cursor == 1 ? Qt::WaitCursor : Qt::BusyCursor);
        cursor_ = cursor;
    };
    L.View.CloseForm = [this](int result) { done(result); };
    L.View.Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    L.View.StayOnTop = [this] { return (windowFlags() & Qt::WindowStaysOnTopHint) != 0; };
    L.View.SetStayOnTop = [this](bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); };

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { DaqTimerTick(); });

    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(clSetupPanel));
    setPalette(pal);
    setAutoFillBackground(true);
    Build();
    setWindowTitle(Q(L.Form.Caption));
    Sync();
}

TChannelSetupForm::~TChannelSetupForm()
{
    if (cursor_ != 0)
        QApplication::restoreOverrideCursor();
    // The view's hooks point at this widget: the logic must not call them
    // while the widgets go.
    logic_->View = {};
}

void TChannelSetupForm::Watch(QWidget* w) { w->installEventFilter(this); }

void TChannelSetupForm::Common(TSetupCtl& c, QWidget* w)
{
    w->setObjectName(Q(c.Name));
    widgets_[c.Name] = w;
    Watch(w);
}

QLabel* TChannelSetupForm::Label(TSetupCtl& c)
{
    auto* w = new QLabel;
    Common(c, w);
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
        ApplyColors(w, c, shown, true);
        if (c.Height != shown.Height) {
            if (c.Height >= 0)
                w->setFixedHeight(c.Height);
            shown.Height = c.Height;
        }
    });
    return w;
}

QPushButton* TChannelSetupForm::Button(TSetupCtl& c, std::function<void()> click)
{
    auto* w = new QPushButton;
    w->setAutoDefault(false);
    w->setDefault(false);
    Common(c, w);
    connect(w, &QPushButton::clicked, this, [this, click] {
        if (syncing_)
            return;
        click();
        AfterUser();
    });
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
    });
    return w;
}

QToolButton* TChannelSetupForm::Speed(TSetupCheck& c, std::function<void()> click, bool exclusivePair)
{
    auto* w = new QToolButton;
    w->setCheckable(true);
    w->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A button that is down must look down.
    w->setStyleSheet("QToolButton { padding: 2px 8px; border: 1px solid #8087a0; background: #d8dbe6; }"
                     "QToolButton:checked { background: #8990ad; border: 1px inset #40465a; }");
    Common(c, w);
    connect(w, &QToolButton::clicked, this, [this, &c, click, exclusivePair] {
        if (syncing_)
            return;
        // Speed buttons of one group: at most one down, both may be up.
        c.Checked = !c.Checked;
        if (exclusivePair && c.Checked) {
            TChannelSetupLogic& L = *logic_;
            for (TSetupCheck* b : {&L.ShortCircuitButton, &L.ShuntCalSpeedButton, &L.ShortCircuitRev2SpeedButton,
                                   &L.ShuntCalRev2SpeedButton, &L.BrBShortCircuitSpeedButton, &L.BrBShuntCalSpeedButton})
                if (b != &c && b->Group == c.Group)
                    b->Checked = false;
        }
        if (click)
            click();
        AfterUser();
    });
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
        if (w->isChecked() != c.Checked)
            w->setChecked(c.Checked);
    });
    return w;
}

QRadioButton* TChannelSetupForm::Radio(TSetupCheck& c, std::function<void()> selected)
{
    auto* w = new QRadioButton;
    w->setAutoExclusive(false);
    Common(c, w);
    connect(w, &QRadioButton::clicked, this, [this, &c, selected] {
        if (syncing_)
            return;
        // A radio button acts only when it becomes the selected one.
        const bool was = c.Checked;
        logic_->SetRadio(c);
        if (!was && selected)
            selected();
        AfterUser();
    });
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
        if (w->isChecked() != c.Checked)
            w->setChecked(c.Checked);
    });
    return w;
}

QCheckBox* TChannelSetupForm::Check(TSetupCheck& c, std::function<void()> click)
{
    auto* w = new QCheckBox;
    Common(c, w);
    connect(w, &QCheckBox::clicked, this, [this, &c, click](bool checked) {
        if (syncing_)
            return;
        c.Checked = checked;
        if (click)
            click();
        AfterUser();
    });
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
        if (w->isChecked() != c.Checked)
            w->setChecked(c.Checked);
    });
    return w;
}

QLineEdit* TChannelSetupForm::Edit(TSetupEdit& c, std::function<void()> change, bool numberKeys)
{
    auto* w = new QLineEdit;
    Common(c, w);
    if (numberKeys)
        numberEdits_[w] = &c;
    connect(w, &QLineEdit::textEdited, this, [this, &c, change](const QString& text) {
        if (syncing_)
            return;
        c.Text = text.toStdString();
        if (change)
            change();
        AfterUser();
    });
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        const QString text = Q(c.Text);
        if (w->text() != text)
            w->setText(text);
        ApplyColors(w, c, shown, false);
    });
    return w;
}

void TChannelSetupForm::SetupLineEdit(TSetupComboWidget* box, TSetupCombo& c)
{
    QLineEdit* le = box->lineEdit();
    if (!le)
        return;
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    le->setObjectName(Q(c.Name + ".Edit"));
    comboEdits_[le] = &c;
    Watch(le);
    connect(le, &QLineEdit::textEdited, this, [this, &c](const QString& text) {
        if (syncing_)
            return;
        c.EditText = text.toStdString();
        c.Index = -1;
        TChannelSetupLogic& L = *logic_;
        // The change handler of the box, as typing fires it.
        if (&c == &L.VyrpBridgeExcComboBox)
            L.VyrpBridgeExcComboBoxChange(&c);
        else if (&c == &L.VyrnBridgeExcComboBox)
            L.VyrnBridgeExcComboBoxChange(&c);
        else if (&c == &L.CardOffsetComboBox)
            L.CardOffsetComboBoxChange();
        else if (L.IsEditableCombo(&c))
            L.RangeComboBoxChange(&c);
        AfterUser();
    });
}

TSetupComboWidget* TChannelSetupForm::Combo(TSetupCombo& c, std::function<void()> change)
{
    auto* w = new TSetupComboWidget;
    w->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    w->setMinimumContentsLength(6);
    Common(c, w);
    w->setEditable(c.Editable);
    SetupLineEdit(w, c);
    connect(w, qOverload<int>(&QComboBox::activated), this, [this, w, &c, change](int index) {
        if (syncing_)
            return;
        if (w->isEditable() && !w->UserPick)
            return;   // Qt matched a typed text on its own: not a choice
        w->UserPick = false;
        c.Index = index;
        c.EditText = index >= 0 && index < c.Count() ? c.Items[static_cast<size_t>(index)] : std::string();
        if (change)
            change();
        AfterUser();
    });
    syncers_.push_back([this, w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (w->isEditable() != c.Editable) {
            w->setEditable(c.Editable);
            SetupLineEdit(w, c);
            shown.Back = shown.Font = 0xFE000000;
        }
        if (!shown.ItemsShown || shown.Items != c.Items) {
            w->clear();
            for (const std::string& s : c.Items)
                w->addItem(Q(s));
            shown.Items = c.Items;
            shown.ItemsShown = true;
        }
        if (w->currentIndex() != c.Index)
            w->setCurrentIndex(c.Index);
        if (w->isEditable()) {
            const QString text = Q(c.EditText);
            if (w->currentText() != text) {
                QLineEdit* le = w->lineEdit();
                const QSignalBlocker block(le);
                le->setText(text);
            }
        }
        ApplyColors(w, c, shown, false, w->lineEdit());
    });
    return w;
}

QGroupBox* TChannelSetupForm::Group(TSetupCtl& c)
{
    auto* w = new QGroupBox;
    Common(c, w);
    syncers_.push_back([w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setTitle(Q(c.Caption));
            shown.Caption = c.Caption;
        }
    });
    return w;
}

QWidget* TChannelSetupForm::Panel(TSetupCtl& c)
{
    auto* w = new QWidget;
    Common(c, w);
    syncers_.push_back([w, &c, shown = TShown()]() mutable { ApplyBase(w, c, shown); });
    return w;
}

QWidget* TChannelSetupForm::Page(QStackedWidget* book, const std::string& name)
{
    auto* page = new QWidget;
    page->setObjectName(Q(name));
    const int index = book->addWidget(page);
    (book == specBook_ ? specPages_ : vyrnPages_)[name] = index;
    return page;
}

// ---- layout --------------------------------------------------------------------------

void TChannelSetupForm::Build()
{
    TChannelSetupLogic& L = *logic_;
    auto rangeChange = [this](TSetupCtl& c) { return [this, &c] { logic_->RangeComboBoxChange(&c); }; };

    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(content_);
    auto* main = new QVBoxLayout(content_);
    main->setContentsMargins(0, 0, 0, 0);

    // ---- top: channel and module -----------------------------------------------------
    QWidget* top = Panel(L.ModuleParPanel);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    main->addWidget(top);

    QGroupBox* box1 = Group(L.GroupBox1);
    auto* box1Lay = new QVBoxLayout(box1);
    auto* pageButtons = new QHBoxLayout;
    for (TSetupCheck* b : {&L.GeneralSpeedButton, &L.MathSpeedButton, &L.NIDSASpeedButton})
        pageButtons->addWidget(Speed(*b, [this, b] { logic_->GeneralSpeedButtonClick(b); }, false));
    pageButtons->addStretch();
    box1Lay->addLayout(pageButtons);
    {
        QWidget* gp = Panel(L.GeneralPanel);
        auto* g = new QGridLayout(gp);
        g->setContentsMargins(0, 0, 0, 0);
        g->addWidget(Label(L.ChanNameLabel), 0, 0);
        g->addWidget(Edit(L.NameEdit, nullptr), 0, 1);
        g->addWidget(Label(L.MeasurementValueLabel), 1, 0);
        g->addWidget(Edit(L.ValueEdit, [this] { logic_->ValueEditChange(); }), 1, 1);
        g->addWidget(Label(L.UnitsLabel), 2, 0);
        g->addWidget(Edit(L.UnitEdit, [this] { logic_->UnitEditTyped(); }), 2, 1);
        g->addWidget(Label(L.ColorLabel), 3, 0);
        auto* color = new TColorField;
        Common(L.ColorPanel, color);
        color->setFixedSize(60, 20);
        color->setFrameShape(QFrame::Box);
        color->OnClick = [this] {
            logic_->ColorPanelClick();
            AfterUser();
        };
        syncers_.push_back([color, &L, shown = clSetupDefault]() mutable {
            if (L.ColorPanel.Color != shown) {
                SetColors(color, L.ColorPanel.Color, clSetupDefault, true);
                shown = L.ColorPanel.Color;
            }
        });
        g->addWidget(color, 3, 1, Qt::AlignLeft);
        g->addWidget(Label(L.MTypeLabel), 4, 0);
        g->addWidget(Combo(L.MTypeComboBox, nullptr), 4, 1);
        box1Lay->addWidget(gp);
    }
    {
        QWidget* mp = Panel(L.MathPanel);
        auto* g = new QGridLayout(mp);
        g->setContentsMargins(0, 0, 0, 0);
        g->addWidget(Label(L.DCRemovalLabel), 0, 0, 1, 2);
        g->addWidget(Combo(L.FiltersComboBox, [this] { logic_->FiltersComboBoxChange(); }), 1, 0, 1, 2);
        QWidget* ip = Panel(L.IntegratePanel);
        auto* ig = new QGridLayout(ip);
        ig->setContentsMargins(0, 0, 0, 0);
        ig->addWidget(Label(L.IntegratorLabel), 0, 0);
        int col = 1;
        for (TSetupCheck* r : {&L.IntegrationNoneRadioButton, &L.IntegrationSingleRadioButton,
                               &L.IntegrationDoubleRadioButton})
            ig->addWidget(Radio(*r, [this, r] { logic_->IntegrationNoneRadioButtonClick(r); }), 0, col++);
        ig->addWidget(Label(L.IntGainLabel), 1, 0);
        ig->addWidget(Edit(L.IntGainEdit, [this] { logic_->IntGainEditChange(); }), 1, 1, 1, 3);
        g->addWidget(ip, 2, 0, 1, 2);
        box1Lay->addWidget(mp);
        QWidget* np = Panel(L.NIDSAPanel);
        auto* nl = new QVBoxLayout(np);
        nl->setContentsMargins(0, 0, 0, 0);
        nl->addWidget(Check(L.ACCouplingCheckBox, [this] { logic_->ACCouplingCheckBoxClick(); }));
        nl->addWidget(Check(L.ICPInputCheckBox, [this] { logic_->ACCouplingCheckBoxClick(); }));
        QLabel* warn = Label(L.NiDSAWarningPanel);
        warn->setWordWrap(true);
        nl->addWidget(warn);
        box1Lay->addWidget(np);
    }
    box1Lay->addStretch();
    topRow->addWidget(box1, 1);

    // programmable modules
    QGroupBox* mg = Group(L.ModuleGroupBox);
    {
        auto* g = new QGridLayout(mg);
        g->addWidget(Label(L.RangeLabel), 0, 0);
        g->addWidget(Combo(L.RangeComboBox, rangeChange(L.RangeComboBox)), 0, 1);
        g->addWidget(Label(L.RangeUnitLabel), 0, 2);
        g->addWidget(Label(L.FilterLabel), 1, 0);
        g->addWidget(Combo(L.FilterComboBox, rangeChange(L.FilterComboBox)), 1, 1);
        g->addWidget(Combo(L.FilterTypeComboBox, rangeChange(L.FilterTypeComboBox)), 1, 2);
        g->addWidget(Label(L.VYRP_InfoLabel), 2, 0, 1, 3);
        specBook_ = new QStackedWidget;
        specBook_->setObjectName("SpecModulesNotebook");
        widgets_["SpecModulesNotebook"] = specBook_;
        g->addWidget(specBook_, 3, 0, 1, 3);
        g->setColumnStretch(1, 1);
        g->setRowStretch(3, 1);
    }
    topRow->addWidget(mg, 2);

    // non-programmable modules
    QGroupBox* ng = Group(L.NModulesGroupBox);
    {
        auto* g = new QGridLayout(ng);
        g->addWidget(Label(L.ModuleTypeLabel), 0, 0);
        g->addWidget(Combo(L.NModulesComboBox, [this] { logic_->NModulesComboBoxChange(&logic_->NModulesComboBox); }),
                     0, 1);
        g->addWidget(Label(L.MeasureRangeLabel), 1, 0);
        g->addWidget(Combo(L.GainsComboBox, [this] { logic_->GainsComboBoxChange(&logic_->GainsComboBox); }), 1, 1);
        QLabel* warn = Label(L.NModulesWarningPanel);
        warn->setWordWrap(true);
        g->addWidget(warn, 2, 0, 1, 2);
        g->addWidget(Label(L.DAQCardOvervoltageLimitLabel), 3, 0, 1, 2);
        vyrnBook_ = new QStackedWidget;
        vyrnBook_->setObjectName("VyrnSpecNotebook");
        widgets_["VyrnSpecNotebook"] = vyrnBook_;
        g->addWidget(vyrnBook_, 4, 0, 1, 2);
        g->setColumnStretch(1, 1);
        g->setRowStretch(4, 1);
    }
    topRow->addWidget(ng, 2);

    // ---- pages of the programmable modules ----------------------------------------------
    auto grid = [](QWidget* page) {
        auto* g = new QGridLayout(page);
        g->setContentsMargins(2, 2, 2, 2);
        g->setRowStretch(20, 1);
        g->setColumnStretch(10, 1);
        return g;
    };
    Page(specBook_, "Empty");
    {
        auto* g = grid(Page(specBook_, "Charge"));
        g->addWidget(Label(L.InputTypeLabel), 0, 0);
        g->addWidget(Radio(L.ChargeRadioButton, rangeChange(L.ChargeRadioButton)), 0, 1);
        g->addWidget(Radio(L.ICPRadioButton, rangeChange(L.ICPRadioButton)), 0, 2);
    }
    {
        auto* g = grid(Page(specBook_, "Freq"));
        g->addWidget(Label(L.VRangeLabel), 0, 0);
        g->addWidget(Radio(L.V300Button, rangeChange(L.V300Button)), 0, 1);
        g->addWidget(Radio(L.V3Button, rangeChange(L.V3Button)), 0, 2);
    }
    {
        auto* g = grid(Page(specBook_, "Acc"));
        g->addWidget(Label(L.ACCHighPassLabel), 0, 0);
        g->addWidget(Radio(L.Acc004HzButton, rangeChange(L.Acc004HzButton)), 0, 1);
        g->addWidget(Radio(L.Acc02HzButton, rangeChange(L.Acc02HzButton)), 0, 2);
        g->addWidget(Label(L.ACCSensorSupplyLabel), 1, 0);
        g->addWidget(Radio(L.Acc8mAButton, rangeChange(L.Acc8mAButton)), 1, 1);
        g->addWidget(Radio(L.Acc4mAButton, rangeChange(L.Acc4mAButton)), 1, 2);
    }
    {
        auto* g = grid(Page(specBook_, "Bridge"));
        g->addWidget(Label(L.VyrpBridgeExcLabel), 0, 0);
        g->addWidget(Combo(L.VyrpBridgeExcComboBox,
                           [this] { logic_->VyrpBridgeExcComboBoxChange(&logic_->VyrpBridgeExcComboBox); }),
                     0, 1);
        g->addWidget(Label(L.VyrpBridgeExcUnitLabel), 0, 2);
        QLabel* red = Label(L.VyrpBridgeRedPanel);
        red->setWordWrap(true);
        g->addWidget(red, 1, 0, 1, 4);
    }
    {
        auto* g = grid(Page(specBook_, "Trq"));
        QLabel* w = Label(L.TrqWarningPanel);
        w->setWordWrap(true);
        g->addWidget(w, 0, 0, 1, 4);
    }
    {
        auto* g = grid(Page(specBook_, "Voltage"));
        g->addWidget(Label(L.VShuntTypeLabel), 0, 0);
        int row = 0;
        for (TSetupCheck* r : {&L.VNoShuntRadioButton, &L.VShunt1RadioButton, &L.VShunt2RadioButton})
            g->addWidget(Radio(*r, [this, r] { logic_->VShunt2RadioButtonClick(r); }), row++, 1, 1, 3);
        QLabel* note = Label(L.VShuntNotePanel);
        note->setWordWrap(true);
        g->addWidget(note, 3, 0, 1, 4);
        QWidget* va = Panel(L.VA_OptionPanel);
        auto* vg = new QGridLayout(va);
        vg->setContentsMargins(0, 0, 0, 0);
        vg->addWidget(Label(L.VA_Coupling_Label), 0, 0);
        vg->addWidget(Radio(L.VA_Coupling_AC_RadioButton, rangeChange(L.VA_Coupling_AC_RadioButton)), 0, 1);
        vg->addWidget(Radio(L.VA_Coupling_DC_RadioButton, rangeChange(L.VA_Coupling_DC_RadioButton)), 0, 2);
        vg->addWidget(Label(L.VA_InputMode_Label), 1, 0);
        vg->addWidget(Radio(L.VA_Mode_Bipolar_RadioButton, rangeChange(L.VA_Mode_Bipolar_RadioButton)), 1, 1);
        vg->addWidget(Radio(L.VA_Mode_Unipolar_RadioButton, rangeChange(L.VA_Mode_Unipolar_RadioButton)), 1, 2);
        g->addWidget(va, 4, 0, 1, 4);
    }
    {
        auto* g = grid(Page(specBook_, "ChargeA"));
        g->addWidget(Label(L.ChAHighpassFilterLabel), 0, 0);
        g->addWidget(Combo(L.ChAHighpassComboBox, rangeChange(L.ChAHighpassComboBox)), 0, 1, 1, 3);
        g->addWidget(Label(L.ChAInputTypeLabel), 1, 0);
        g->addWidget(Radio(L.ChAICPRadioButton, rangeChange(L.ChAICPRadioButton)), 1, 1);
        g->addWidget(Radio(L.ChAChargeRadioButton, rangeChange(L.ChAChargeRadioButton)), 1, 2);
        g->addWidget(Label(L.ChAIntegrationLabel), 2, 0);
        g->addWidget(Radio(L.ChAInt0RadioButton, rangeChange(L.ChAInt0RadioButton)), 2, 1);
        g->addWidget(Radio(L.ChAInt1RadioButton, rangeChange(L.ChAInt1RadioButton)), 2, 2);
        g->addWidget(Radio(L.ChAInt2RadioButton, rangeChange(L.ChAInt2RadioButton)), 2, 3);
    }
    {
        auto* g = grid(Page(specBook_, "BridgeA"));
        g->addWidget(Label(L.BABridgeConfigLabel), 0, 0);
        g->addWidget(Combo(L.BraAConfigComboBox, rangeChange(L.BraAConfigComboBox)), 0, 1, 1, 3);
        QWidget* opt = Panel(L.BraABridgeOptPanel);
        auto* og = new QGridLayout(opt);
        og->setContentsMargins(0, 0, 0, 0);
        og->addWidget(Label(L.BraAExcVoltageLabel), 0, 0);
        og->addWidget(Combo(L.BraAExcComboBox, rangeChange(L.BraAExcComboBox)), 0, 1);
        og->addWidget(Speed(L.ShortCircuitButton, [this] { logic_->ShortCircuitButtonClick(&logic_->ShortCircuitButton); },
                            true),
                      1, 0);
        og->addWidget(Speed(L.ShuntCalSpeedButton,
                            [this] { logic_->ShuntCalSpeedButtonClick(&logic_->ShuntCalSpeedButton); }, true),
                      1, 1);
        og->addWidget(Button(L.BraSetZeroButton, [this] { logic_->BraSetZeroButtonClick(&logic_->BraSetZeroButton); }),
                      2, 0);
        og->addWidget(Button(L.BrAResetZeroButton,
                             [this] { logic_->BrAResetZeroButtonClick(&logic_->BrAResetZeroButton); }),
                      2, 1);
        og->addWidget(Button(L.BridgeARev1AdvButton1, [this] { logic_->BridgeARev1AdvButton1Click(); }), 2, 2);
        g->addWidget(opt, 1, 0, 1, 4);
    }
    {
        auto* g = grid(Page(specBook_, "FreqA"));
        g->addWidget(Label(L.FreqAInputCouplingLabel), 0, 0);
        g->addWidget(Radio(L.FreqAInputCouplingDC, rangeChange(L.FreqAInputCouplingDC)), 0, 1);
        g->addWidget(Radio(L.FreqAInputCouplingAC, rangeChange(L.FreqAInputCouplingAC)), 0, 2);
        g->addWidget(Label(L.FreqATriggerLevelLabel), 1, 0);
        g->addWidget(Combo(L.FreqATriggerLevelComboBox, rangeChange(L.FreqATriggerLevelComboBox)), 1, 1);
        g->addWidget(Label(L.FreqATriggerLevelUnitLabel), 1, 2);
        g->addWidget(Label(L.FeqAOutputFilterLabel), 2, 0);
        g->addWidget(Radio(L.FreqAOutputFilterFast, rangeChange(L.FreqAOutputFilterFast)), 2, 1);
        g->addWidget(Radio(L.FreqAOutputFilterSlow, rangeChange(L.FreqAOutputFilterSlow)), 2, 2);
        g->addWidget(Button(L.FreqAFindTriggerButton,
                            [this] { logic_->FreqAFindTriggerButtonClick(&logic_->FreqAFindTriggerButton); }),
                     3, 0, 1, 2);
    }
    {
        auto* g = grid(Page(specBook_, "ACC-A"));
        g->addWidget(Label(L.FreqAHPFilterLabel), 0, 0);
        g->addWidget(Radio(L.AccAHPRange2Button, rangeChange(L.AccAHPRange2Button)), 0, 1);
        g->addWidget(Radio(L.AccAHPRange1Button, rangeChange(L.AccAHPRange1Button)), 0, 2);
        g->addWidget(Label(L.FreqASensorSupplyLabel), 1, 0);
        g->addWidget(Radio(L.AccACurrent8mAButton, rangeChange(L.AccACurrent8mAButton)), 1, 1);
        g->addWidget(Radio(L.AccACurrent4mAButton, rangeChange(L.AccACurrent4mAButton)), 1, 2);
    }
    {
        auto* g = grid(Page(specBook_, "ChargeB"));
        g->addWidget(Label(L.ChBInputCouplingLabel), 0, 0);
        g->addWidget(Radio(L.ChBACRadioButton, rangeChange(L.ChBACRadioButton)), 0, 1);
        g->addWidget(Radio(L.ChBDCRadioButton, rangeChange(L.ChBDCRadioButton)), 0, 2);
        g->addWidget(Label(L.ChBOffsetLabel), 1, 0);
        g->addWidget(Combo(L.ChBInputOffsetComboBox, rangeChange(L.ChBInputOffsetComboBox)), 1, 1);
        g->addWidget(Label(L.ChBOffsetUnitLabel), 1, 2);
        g->addWidget(Button(L.ChBZeroButton, [this] { logic_->ChBZeroButtonClick(); }), 2, 0);
    }
    {
        auto* g = grid(Page(specBook_, "BridgeARev2"));
        g->addWidget(Label(L.BABridgeConfigRev2Label), 0, 0);
        g->addWidget(Combo(L.BraAConfigRev2ComboBox, rangeChange(L.BraAConfigRev2ComboBox)), 0, 1, 1, 2);
        g->addWidget(Combo(L.BraShuntComboBox, rangeChange(L.BraShuntComboBox)), 0, 3);
        QWidget* opt = Panel(L.BraABridgeOptRev2Panel);
        auto* og = new QGridLayout(opt);
        og->setContentsMargins(0, 0, 0, 0);
        og->addWidget(Label(L.BraAExcVoltageRev2Label), 0, 0);
        og->addWidget(Combo(L.BraAExcRev2ComboBox, rangeChange(L.BraAExcRev2ComboBox)), 0, 1);
        og->addWidget(Label(L.BraAExcRev2UnitLabel), 0, 2);
        og->addWidget(Speed(L.ShortCircuitRev2SpeedButton,
                            [this] { logic_->ShortCircuitButtonClick(&logic_->ShortCircuitRev2SpeedButton); }, true),
                      0, 3);
        og->addWidget(Speed(L.ShuntCalRev2SpeedButton,
                            [this] { logic_->ShuntCalSpeedButtonClick(&logic_->ShuntCalRev2SpeedButton); }, true),
                      0, 4);
        og->addWidget(Label(L.BraOffsetLabel), 1, 0);
        og->addWidget(Combo(L.BrAOffsetComboBox, rangeChange(L.BrAOffsetComboBox)), 1, 1);
        og->addWidget(Label(L.BrAOffsetUnitLabel), 1, 2);
        og->addWidget(Label(L.BridgeZeroOffsetLabel), 2, 0);
        og->addWidget(Label(L.BridgeZeroOffsetValueLabel), 2, 1);
        og->addWidget(Button(L.BraSensorZeroRev2Button,
                             [this] { logic_->BraSetZeroButtonClick(&logic_->BraSensorZeroRev2Button); }),
                      3, 0);
        og->addWidget(Button(L.BrAAmplZeroRev2Button,
                             [this] { logic_->BrAResetZeroButtonClick(&logic_->BrAAmplZeroRev2Button); }),
                      3, 1);
        og->addWidget(Button(L.BridgeARev2AdvButton1, [this] { logic_->BridgeARev2AdvButton1Click(); }), 3, 3);
        g->addWidget(opt, 1, 0, 1, 5);
    }
    {
        auto* g = grid(Page(specBook_, "BridgeARev2Adv"));
        g->addWidget(Label(L.Label15), 0, 1);
        g->addWidget(Label(L.Label13), 0, 2);
        struct Row {
            TSetupCtl* label;
            TSetupEdit* bridge;
            TSetupEdit* shunt;
            int entry;
        } rows[] = {{&L.BridgeResPair1Label, &L.BridgeResEdit, &L.BridgeShuntEdit, 0},
                    {&L.BridgeResPair2Label, &L.BridgeRes2Edit, &L.BridgeShunt2Edit, 1},
                    {&L.BridgeResPair3Label, &L.BridgeRes3Edit, &L.BridgeShunt3Edit, 2}};
        for (const Row& r : rows) {
            const int e = r.entry;
            g->addWidget(Label(*r.label), e + 1, 0);
            g->addWidget(Edit(*r.bridge, [this, e] { logic_->BridgeResEditChange(e); }, true), e + 1, 1);
            g->addWidget(Edit(*r.shunt, [this, e] { logic_->BridgeShuntEditChange(e); }, true), e + 1, 2);
        }
        g->addWidget(Button(L.BridgeResistorResetButton, [this] { logic_->BridgeResistorResetButtonClick(); }), 4, 0);
        g->addWidget(Button(L.BridgeARev2AdvButton2, [this] { logic_->BridgeARev2AdvButton2Click(); }), 4, 2);
    }
    {
        auto* g = grid(Page(specBook_, "BridgeB"));
        g->addWidget(Label(L.BrBConfigLabel), 0, 0);
        g->addWidget(Combo(L.BrBConfigComboBox, rangeChange(L.BrBConfigComboBox)), 0, 1, 1, 2);
        g->addWidget(Combo(L.BrBShuntComboBox, rangeChange(L.BrBShuntComboBox)), 0, 3);
        QWidget* opt = Panel(L.BrBBridgeOptPanel);
        auto* og = new QGridLayout(opt);
        og->setContentsMargins(0, 0, 0, 0);
        og->addWidget(Label(L.BrBExcVoltageLabel), 0, 0);
        og->addWidget(Combo(L.BrBExcVoltageComboBox, rangeChange(L.BrBExcVoltageComboBox)), 0, 1);
        og->addWidget(Label(L.BrBExcUnitLabel), 0, 2);
        og->addWidget(Speed(L.BrBShortCircuitSpeedButton,
                            [this] { logic_->ShortCircuitButtonClick(&logic_->BrBShortCircuitSpeedButton); }, true),
                      0, 3);
        og->addWidget(Speed(L.BrBShuntCalSpeedButton,
                            [this] { logic_->ShuntCalSpeedButtonClick(&logic_->BrBShuntCalSpeedButton); }, true),
                      0, 4);
        og->addWidget(Label(L.BrBOffsetLabel), 1, 0);
        og->addWidget(Combo(L.BrBOffsetComboBox, rangeChange(L.BrBOffsetComboBox)), 1, 1);
        og->addWidget(Label(L.BrBOffsetUnitLabel), 1, 2);
        og->addWidget(Label(L.BrBZeroOffsetLabel), 2, 0);
        og->addWidget(Label(L.BrBZeroOffsetValueLabel), 2, 1);
        og->addWidget(Button(L.BrBSensorZeroButton, [this] { logic_->BrBSensorZeroButtonClick(); }), 3, 0);
        og->addWidget(Button(L.BrBAmplZeroButton, [this] { logic_->BrBAmplZeroButtonClick(); }), 3, 1);
        og->addWidget(Button(L.BrBAdvButton, [this] { logic_->BrBAdvButtonClick(); }), 3, 3);
        g->addWidget(opt, 1, 0, 1, 5);
    }
    syncers_.push_back([this, &L] {
        auto it = specPages_.find(L.SpecModulesNotebook.ActivePage);
        specBook_->setCurrentIndex(it != specPages_.end() ? it->second : specPages_["Empty"]);
    });

    // ---- pages of the non-programmable modules --------------------------------------------
    {
        auto* g = grid(Page(vyrnBook_, "Empty"));
        g->addWidget(Label(L.CardOffsetLabel), 0, 0);
        g->addWidget(Combo(L.CardOffsetComboBox, [this] { logic_->CardOffsetComboBoxChange(); }), 0, 1);
        g->addWidget(Label(L.CardOffsetUnitLabel), 0, 2);
    }
    {
        auto* g = grid(Page(vyrnBook_, "Charge"));
        g->addWidget(Label(L.VYRNChargeInputLabel), 0, 0);
        g->addWidget(Radio(L.VYRNChargeChargeRadio, [this] { logic_->VYRNChargeICPRadioClick(&logic_->VYRNChargeChargeRadio); }),
                     0, 1);
        g->addWidget(Radio(L.VYRNChargeICPRadio, [this] { logic_->VYRNChargeICPRadioClick(&logic_->VYRNChargeICPRadio); }),
                     0, 2);
    }
    {
        auto* g = grid(Page(vyrnBook_, "Bridge"));
        g->addWidget(Label(L.VyrnBridgeExcLabel), 0, 0);
        g->addWidget(Combo(L.VyrnBridgeExcComboBox,
                           [this] { logic_->VyrnBridgeExcComboBoxChange(&logic_->VyrnBridgeExcComboBox); }),
                     0, 1);
        g->addWidget(Label(L.VyrnBridgeExcUnitLabel), 0, 2);
    }
    {
        auto* g = grid(Page(vyrnBook_, "Therm"));
        g->addWidget(Label(L.SpecTMinLabel), 0, 0);
        g->addWidget(Edit(L.SpecTMinEdit, [this] { logic_->SpecTMinEditChange(&logic_->SpecTMinEdit); }), 0, 1);
        g->addWidget(Label(L.SpecTmaxLabel), 1, 0);
        g->addWidget(Edit(L.SpecTmaxEdit, [this] { logic_->SpecTMinEditChange(&logic_->SpecTmaxEdit); }), 1, 1);
        g->addWidget(Label(L.ThermTCTypeLabel), 2, 0);
        g->addWidget(Combo(L.SpecTCTypeComboBox, [this] { logic_->SpecTCTypeComboBoxChange(&logic_->SpecTCTypeComboBox); }),
                     2, 1);
    }
    {
        auto* g = grid(Page(vyrnBook_, "Voltage"));
        g->addWidget(Label(L.VNShuntTypeLabel), 0, 0);
        int row = 0;
        for (TSetupCheck* r : {&L.VNNoShuntRadioButton, &L.VNShunt1RadioButton, &L.VNShunt2RadioButton})
            g->addWidget(Radio(*r, [this, r] { logic_->VNNoShuntRadioButtonClick(r); }), row++, 1, 1, 3);
        QLabel* note = Label(L.VNShuntNotePanel);
        note->setWordWrap(true);
        g->addWidget(note, 3, 0, 1, 4);
    }
    syncers_.push_back([this, &L] {
        auto it = vyrnPages_.find(L.VyrnSpecNotebook.ActivePage);
        vyrnBook_->setCurrentIndex(it != vyrnPages_.end() ? it->second : vyrnPages_["Empty"]);
    });

    // ---- scaling -----------------------------------------------------------------------------
    QGroupBox* sg = Group(L.ScalingGroupBox);
    auto* sRow = new QHBoxLayout(sg);
    main->addWidget(sg, 1);
    pageControl_ = new QTabWidget;
    pageControl_->setObjectName("PageControl1");
    pageControl_->setDocumentMode(true);
    widgets_["PageControl1"] = pageControl_;
    sRow->addWidget(pageControl_, 3);
    {
        auto* page = new QWidget;
        page->setObjectName("ScaleByPointsTabSheet");
        auto* v = new QVBoxLayout(page);
        struct Point {
            TSetupCtl* box;
            TSetupEdit* x;
            TSetupCtl* inUnit;
            TSetupCtl* equals;
            TSetupEdit* y;
            TSetupCtl* unit;
            TSetupCtl* calLabel;
            TSetupCtl* avg;
            TSetupCtl* rms;
            bool second;
        } points[] = {{&L.FirstPointGroupBox, &L.FPXEdit, &L.InputUnitLabel1, &L.Equals1Label, &L.FPYEdit, &L.UnitLabel1,
                       &L.Calibrate1Label, &L.Calibrate1Button, &L.RMSCalibrate1Button, false},
                      {&L.SecondPointGroupBox, &L.SPXEdit, &L.InputUnitLabel2, &L.Equals2Label, &L.SPYEdit, &L.UnitLabel2,
                       &L.Calibrate2Label, &L.Calibrate2Button, &L.RMSCalibrate2Button, true}};
        for (const Point& p : points) {
            QGroupBox* b = Group(*p.box);
            auto* g = new QGridLayout(b);
            TSetupEdit* x = p.x;
            if (p.second)
                g->addWidget(Edit(*x, [this] { logic_->SPXEditChange(&logic_->SPXEdit); }), 0, 0);
            else
                g->addWidget(Edit(*x, [this] { logic_->FPXEdit1Change(&logic_->FPXEdit); }), 0, 0);
            g->addWidget(Label(*p.inUnit), 0, 1);
            g->addWidget(Label(*p.equals), 0, 2);
            TSetupEdit* y = p.y;
            g->addWidget(Edit(*y, [this, y] { logic_->FPXEdit1Change(y); }), 0, 3);
            g->addWidget(Label(*p.unit), 0, 4);
            g->addWidget(Label(*p.calLabel), 1, 0);
            TSetupCtl* avg = p.avg;
            TSetupCtl* rms = p.rms;
            g->addWidget(Button(*avg, [this, avg] { logic_->Calibrate1Button1Click(avg); }), 1, 1, 1, 2);
            g->addWidget(Button(*rms, [this, rms] { logic_->Calibrate1Button1Click(rms); }), 1, 3, 1, 2);
            v->addWidget(b);
        }
        v->addStretch();
        pageControl_->addTab(page, Q(L.ScaleByPointsTabSheet.Caption));
    }
    {
        auto* page = new QWidget;
        page->setObjectName("ScaleByFuncTabSheet");
        auto* g = new QGridLayout(page);
        g->addWidget(Radio(L.ScaleRadio, [this] { logic_->ScaleRadioClick(); }), 0, 0);
        g->addWidget(Radio(L.SensitivityRadio, [this] { logic_->ScaleRadioClick(); }), 0, 1);
        g->addWidget(Edit(L.KEdit, [this] { logic_->NEdit1Change(&logic_->KEdit); }), 1, 0);
        g->addWidget(Label(L.KUnitLabel), 1, 1);
        g->addWidget(Label(L.OffsetLabel), 2, 0, 1, 2);
        g->addWidget(Edit(L.NEdit, [this] { logic_->NEdit1Change(&logic_->NEdit); }), 3, 0);
        g->addWidget(Label(L.UnitLabel4), 3, 1);
        g->addWidget(Button(L.SetFromDCButton, [this] { logic_->SetFromDCButton1Click(); }), 4, 0);
        g->addWidget(Button(L.ScaleDegFButton, [this] { logic_->ScaleDegFButtonClick(); }), 4, 1);
        g->addWidget(Label(L.LinEquationPanel), 5, 0, 1, 2);
        g->setRowStretch(6, 1);
        pageControl_->addTab(page, Q(L.ScaleByFuncTabSheet.Caption));
    }
    {
        auto* page = new QWidget;
        page->setObjectName("BridgeCalTabSheet");
        auto* g = new QGridLayout(page);
        g->addWidget(Label(L.QuarterBridgeShuntCalPanel), 0, 0, 1, 4);
        auto* pic = new TPaintBox;
        Common(L.QBridgePaintBox, pic);
        pic->setFixedSize(200, 130);
        pic->OnPaint = [this, pic](QPainter& p) {
            QImage img(pic->size(), QImage::Format_RGB32);
            logic_->QBridgePaint(img);
            p.drawImage(0, 0, img);
        };
        g->addWidget(pic, 1, 0, 4, 1);
        g->addWidget(Label(L.BridgeCalBridgeRLabel), 1, 1);
        g->addWidget(Label(L.BridgeCalShuntRLabel), 2, 1);
        g->addWidget(Label(L.BridgeWireRLabel), 3, 1);
        g->addWidget(Label(L.BridgeCorrLabel), 1, 2);
        QLineEdit* corr = Edit(L.BridgeCorrEdit, [this] { logic_->BridgeCorrEditChange(); }, true);
        connect(corr, &QLineEdit::editingFinished, this, [this] {
            if (syncing_)
                return;
            logic_->EditBoxExit(&logic_->BridgeCorrEdit);
            AfterUser();
        });
        g->addWidget(corr, 1, 3);
        g->addWidget(Label(L.BridgeVShuntIdealLabel), 2, 2, 1, 2);
        g->addWidget(Label(L.BridgeVShuntStartValueLabel), 3, 2, 1, 2);
        g->addWidget(Label(L.BridgeVShuntValueLabel), 4, 2, 1, 2);
        g->addWidget(Label(L.ShuntCalWarnPanel), 5, 0, 1, 4);
        g->addWidget(Button(L.ShuntCalButton, [this] { logic_->ShuntCalButtonClick(); }), 6, 0);
        g->addWidget(Button(L.BridgeCalCorrFactorResetButton, [this] { logic_->BridgeCalCorrFactorResetButtonClick(); }),
                     6, 1);
        g->addWidget(Button(L.BrAdjustExcVoltageButton, [this] { logic_->BrAdjustExcVoltageButtonClick(); }), 6, 2, 1, 2);
        g->addWidget(Label(L.BridgeScalingPanel), 7, 0, 1, 2);
        g->addWidget(Check(L.BridgeUseKFCheckBox, [this] { logic_->BridgeUseKFCheckBoxClick(); }), 7, 2);
        g->addWidget(Label(L.BridgeKFactorLabel), 8, 0);
        g->addWidget(Edit(L.BridgeKEdit, [this] { logic_->BridgeKEditChange(); }, true), 8, 1);
        g->addWidget(Label(L.BridgeFactorLabel), 8, 2);
        g->addWidget(Edit(L.BridgeFEdit, [this] { logic_->BridgeFEditChange(); }, true), 8, 3);
        g->setRowStretch(9, 1);
        pageControl_->addTab(page, Q(L.BridgeCalTabSheet.Caption));
    }
    connect(pageControl_, &QTabWidget::currentChanged, this, [this, &L](int index) {
        if (syncing_)
            return;
        L.PageControl1.ActivePage = index == 0 ? L.ScaleByPointsTabSheet.Name
                                    : index == 1 ? L.ScaleByFuncTabSheet.Name
                                                 : L.BridgeCalTabSheet.Name;
    });
    syncers_.push_back([this, &L] {
        if (pageControl_->isTabVisible(2) != L.BridgeCalTabSheet.Visible)
            pageControl_->setTabVisible(2, L.BridgeCalTabSheet.Visible);
        const std::string& a = L.PageControl1.ActivePage;
        const int i = a == L.ScaleByFuncTabSheet.Name ? 1 : a == L.BridgeCalTabSheet.Name ? 2 : 0;
        if (pageControl_->currentIndex() != i)
            pageControl_->setCurrentIndex(i);
    });

    // bar graph
    QWidget* bar = Panel(L.BarGraphPanel);
    auto* barLay = new QVBoxLayout(bar);
    barLay->setContentsMargins(0, 0, 0, 0);
    auto* paint = new TPaintBox;
    Common(L.BarGraphPaintBox, paint);
    paint->setMinimumSize(280, 300);
    paint->OnResize = [this](int w, int h) { logic_->BarGraphPanelResize(w, h); };
    paint->OnPaint = [this](QPainter& p) { p.drawImage(0, 0, logic_->BarBitmap); };
    syncers_.push_back([this, paint, drawn = -1]() mutable {
        if (logic_->BarBitmapVersion != drawn) {
            paint->update();
            drawn = logic_->BarBitmapVersion;
        }
    });
    barLay->addWidget(paint, 1);
    QWidget* display = Panel(L.DisplayTypePanel);
    auto* dl = new QHBoxLayout(display);
    dl->setContentsMargins(0, 0, 0, 0);
    for (TSetupCheck* b : {&L.AveSpeedButton, &L.RMSSpeedButton, &L.MinMaxSpeedButton})
        dl->addWidget(Speed(*b, nullptr, false));
    barLay->addWidget(display);
    QWidget* calc = Panel(L.CalcTimePanel);
    auto* cl = new QHBoxLayout(calc);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(Label(L.CalcLabel));
    cl->addWidget(Label(L.TimeLabel));
    cl->addWidget(Radio(L.rbFastUpdate, nullptr));
    cl->addWidget(Radio(L.rbSlowUpdate, nullptr));
    cl->addWidget(Label(L.SecondsLabel));
    cl->addStretch();
    barLay->addWidget(calc);
    sRow->addWidget(bar, 2);

    // ---- bottom ----------------------------------------------------------------------------------
    QWidget* buttons = Panel(L.ButtonsPanel);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    QWidget* pow = Panel(L.PowOnDefaultPanel);
    auto* pl = new QHBoxLayout(pow);
    pl->addWidget(Label(L.PowOnDefaultLabel));
    pl->addWidget(Check(L.StorePowerOnDefault, nullptr));
    pl->addWidget(Check(L.ResetPowerOnCheckBox, nullptr));
    bl->addWidget(pow);
    QWidget* test = Panel(L.TestPanel);
    auto* tl = new QHBoxLayout(test);
    tl->addWidget(Label(L.TestControlPanel));
    auto* scroll = new QScrollBar(Qt::Horizontal);
    Common(L.TestSpeedScrollBar, scroll);
    scroll->setRange(0, 10000);
    scroll->setMinimumWidth(200);
    connect(scroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (!syncing_)
            logic_->TestSpeedScrollBar.Position = v;
    });
    syncers_.push_back([scroll, &L] {
        if (scroll->value() != L.TestSpeedScrollBar.Position)
            scroll->setValue(L.TestSpeedScrollBar.Position);
    });
    tl->addWidget(scroll);
    bl->addWidget(test);
    bl->addStretch();
    bl->addWidget(Button(L.OkButton, [this] { logic_->OkButtonClick(); }));
    bl->addWidget(Button(L.CancelButton, [this] { logic_->CancelButtonClick(); }));
    main->addWidget(buttons);

    // the whole form
    syncers_.push_back([this, &L] {
        content_->setEnabled(L.FormEnabled && L.Form.Enabled);
        if (L.DaqTimerEnabled && !timer_->isActive())
            timer_->start();
        else if (!L.DaqTimerEnabled && timer_->isActive())
            timer_->stop();
    });
    resize(980, 640);
}

// ---- sync and events ----------------------------------------------------------------------

void TChannelSetupForm::Sync()
{
    if (syncing_)
        return;
    syncing_ = true;
    for (auto& s : syncers_) {
        try {
            s();
        } catch (...) {
        }
    }
    syncing_ = false;
}

void TChannelSetupForm::AfterUser() { Sync(); }

QWidget* TChannelSetupForm::Control(const std::string& name) const
{
    auto it = widgets_.find(name);
    return it != widgets_.end() ? it->second : nullptr;
}

void TChannelSetupForm::ShowTestPanel(bool show)
{
    logic_->TestPanel.Visible = show;
    Sync();
}

void TChannelSetupForm::Initiate()
{
    logic_->Initiate();
    Sync();
}

void TChannelSetupForm::DaqTimerTick()
{
    logic_->DaqTimerTimer();
    Sync();
}

void TChannelSetupForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    logic_->FormActivate();
    Sync();
}

void TChannelSetupForm::done(int result)
{
    logic_->FormClose();
    Sync();
    QDialog::done(result);
}

void TChannelSetupForm::reject()
{
    // The close box and Escape act as Cancel.
    if (!isVisible())
        return;
    // While the form waits for the module, its close box does nothing.
    if (!logic_->FormEnabled || !logic_->ButtonsPanel.Enabled)
        return;
    logic_->CloseBoxClick();
    if (isVisible())
        done(2);
}

void TChannelSetupForm::keyPressEvent(QKeyEvent* e)
{
    // Enter and Escape are the form's own (released, below): no default
    // button and no reject take them.
    switch (e->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

bool TChannelSetupForm::eventFilter(QObject* watched, QEvent* e)
{
    TChannelSetupLogic& L = *logic_;
    const QEvent::Type t = e->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::FocusOut)
        return QDialog::eventFilter(watched, e);
    auto combo = comboEdits_.find(watched);
    TSetupCombo* box = combo != comboEdits_.end() && L.IsEditableCombo(combo->second) ? combo->second : nullptr;
    if (t == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        // Opening the list or another window is no leaving of the box.
        if (box && !syncing_ && why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) {
            L.ComboBoxExit(*box);
            Sync();
        }
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enterOrEscape = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape;
    if (t == QEvent::KeyPress) {
        if (k->isAutoRepeat())
            return enterOrEscape;
        pressedKey_ = k->key();
        if (box) {
            L.ComboBoxKeyDown(*box, KeyCode(k));
            const char ch = KeyChar(k);
            if (ch != 0 && ch != 13 && ch != 27 && !L.ComboBoxKeyPress(*box, ch)) {
                Sync();
                return true;   // the character is dropped
            }
            if (ch != 0)
                Sync();
        } else if (numberEdits_.count(watched)) {
            const char ch = KeyChar(k);
            if (ch != 0 && ch != 13 && ch != 27 && !TChannelSetupLogic::EditBoxKeyPress(ch))
                return true;
        }
        // Enter and Escape act on release only: no line edit, default button
        // or dialog takes the press.
        return enterOrEscape;
    }
    // Key release: the form previews it, then the box has it. A release
    // whose press went elsewhere (a list that was open) is not a key here.
    if (k->isAutoRepeat() || k->key() != pressedKey_)
        return false;
    pressedKey_ = 0;
    if (syncing_)
        return false;
    if (enterOrEscape) {
        L.FormKeyUp(KeyCode(k));
        if (L.ModalResult != 0)
            return true;
    }
    if (box) {
        L.ComboBoxKeyUp(*box, KeyCode(k));
        Sync();
    }
    return false;
}

} // namespace kv
