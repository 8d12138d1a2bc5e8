/*
 * Builds the modal setup dialog in Qt as a view of a logic object that holds the state of each
 * control. For each control a builder makes a widget, connects the user's signals and adds a
 * syncer, a closure that copies the control's state to the widget. A user action writes its input
 * into the control, calls the logic and ends in Sync, which runs the syncers in the order they
 * were added. The syncing_ flag keeps signals raised by that copying from being taken as user
 * input. A timer drives the live value the same way, and an event filter passes keys and focus
 * changes to the logic.
 */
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

#include <array>
#include <chrono>
#include <thread>

#include "Objects/Utils.h"
#include "platform/Named.h"

namespace kv {

// A combo box that tells a choice of the user (list, arrow keys, wheel) from
// the index changes Qt makes on its own when an edit field loses focus.
class TSetupComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Raised by the gestures below and lowered when Combo's handler has accepted the choice.
    bool UserPick = false;
    void showPopup() override
    {
        UserPick = true;
        QComboBox::showPopup();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // These keys can move the selection without opening the list, so they count as a choice;
        // other keys are typing.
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
    // May be empty; a click then does nothing.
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
    // Both hooks may be empty. OnResize gets the size of the widget, from which the logic derives
    // the size of its picture.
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
    // The start values match no real state: Visible and Enabled compare with 0 or 1, so -1 makes
    // the first sync apply them.
    int Visible = -1;
    int Enabled = -1;
    // Differs from the empty string, so that even an empty text counts as a change at the first
    // sync.
    std::string Hint = "\x01";
    std::string Caption = "\x01";
    TColor Back = 0xFE000000;
    TColor Font = 0xFE000000;
    // Kept apart from -1, because a negative height in the control means that the layout decides.
    int Height = -2;
    std::vector<std::string> Items;
    // An empty list equals the initial Items, so a flag of its own tells that the first fill has
    // taken place.
    bool ItemsShown = false;
    int Editable = -1;
};

void SetColors(QWidget* w, TColor back, TColor font, bool fill);

void ApplyBase(QWidget* w, const TSetupCtl& c, TShown& s)
{
    // Each property is compared with what was last given, not with the widget. isVisible, for one,
    // is false for a child of a hidden parent and would not tell the child's own setting.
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
    // The pair is compared as one, since SetColors writes both into a single palette. The second
    // widget, if given, is coloured along with the first; Combo uses it for the line edit inside
    // the box.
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
    // Starts from the widget's present palette and changes only the roles named here. A colour of
    // clSetupDefault leaves its roles as they are.
    QPalette p = w->palette();
    if (back != clSetupDefault) {
        const QColor b = ToQColor(back);
        p.setColor(QPalette::Base, b);
        // The background goes into several roles because edits paint with Base and buttons with
        // Button. Window is set only for widgets that are to be filled.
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
    // A plain label paints no background by itself; without this the Window colour would not show.
    if (fill && back != clSetupDefault)
        w->setAutoFillBackground(true);
}

// What a button shows: its base state, its caption and, when it has one,
// its check state.
std::function<void()> ButtonSyncer(QAbstractButton* w, const TSetupCtl& c, const bool* checked)
{
    // The closure keeps a reference to the control, which must outlive it, and its own copy of
    // TShown, so each button remembers its own last state between syncs.
    return [w, &c, checked, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (c.Caption != shown.Caption) {
            w->setText(Q(c.Caption));
            shown.Caption = c.Caption;
        }
        // Compares with the widget itself, because a click has already toggled it before the logic
        // decides. setChecked emits no clicked signal, so the click handlers do not run from here.
        if (checked && w->isChecked() != *checked)
            w->setChecked(*checked);
    };
}

// A key event as the character the key press handlers see.
char KeyChar(const QKeyEvent* e)
{
    // Keys whose text depends on the platform get fixed codes. The result is 0 for a key without
    // text, such as an arrow, and '?' for a character outside ASCII, so one char is enough for the
    // handlers.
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
    // Letters and digits need no entry here: Qt numbers them like their capital ASCII codes, so
    // Key_A is already 0x41.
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
    // The dialogs may be called long after this function returns. The QPointer turns null when the
    // widget is destroyed, and the dialog then opens without a parent instead of using a dangling
    // one.
    QPointer<QWidget> owner(parent);
    d.MessageBox = [owner](TChannelSetupDialogs::TKind kind, const std::string& text, const std::string& caption) {
        QMessageBox box(owner.data());
        box.setWindowTitle(Q(caption));
        box.setText(Q(text));
        // The kind fixes both the icon and the buttons, and with them the results that can come
        // back below.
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
        // Translates Qt's button codes into the logic's own result codes, so the logic needs no Qt
        // values.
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
        // Cancel returns the default text, so a caller cannot tell it from an unchanged entry.
        return ok ? s.toStdString() : def;
    };
    d.ChooseColor = [owner](TColor& color) {
        const QColor c = QColorDialog::getColor(ToQColor(color), owner.data());
        // Qt reports a cancelled dialog as an invalid colour. The caller's colour is then left
        // untouched and false is returned.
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
    // The hooks are set before Build and the first Sync, so the logic has its view from the moment
    // it can be called. The widgets come from Build, and Sync then gives them their first state.
    Named(this, "ChannelSetupForm");
    setModal(true);
    TChannelSetupLogic& L = *logic_;
    L.Dialogs = WidgetSetupDialogs(this);
    L.View.Refresh = [this] { Sync(); };
    // Syncs first, so that the events processed next include the repaints for the new state.
    // processEvents can also run timers and user handlers in the middle of a logic call, which the
    // logic has to allow for.
    L.View.ProcessMessages = [this] {
        Sync();
        QCoreApplication::processEvents();
    };
    // Qt keeps override cursors on a stack. Restoring before setting keeps at most one entry from
    // this form on it: going from 1 to 2 takes the wait cursor off and puts the busy one on. 0
    // means no override.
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
    // Blocks the thread of the form; nothing is painted during the wait.
    L.View.Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    L.View.StayOnTop = [this] { return (windowFlags() & Qt::WindowStaysOnTopHint) != 0; };
    L.View.SetStayOnTop = [this](bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); };

    timer_ = new QTimer(this);
    // The interval is set here, but the timer is started and stopped by the last syncer of Build,
    // following DaqTimerEnabled.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { DaqTimerTick(); });

    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(clSetupPanel));
    setPalette(pal);
    setAutoFillBackground(true);
    // Must come before Sync, as it fills the list of syncers.
    Build();
    setWindowTitle(Q(L.Form.Caption));
    Sync();
}

TChannelSetupForm::~TChannelSetupForm()
{
    // The override cursor belongs to the application, not to this widget, and would outlast the
    // form.
    if (cursor_ != 0)
        QApplication::restoreOverrideCursor();
    // The view's hooks point at this widget: the logic must not call them
    // while the widgets go.
    logic_->View = {};
}

void TChannelSetupForm::Watch(QWidget* w) { w->installEventFilter(this); }

// Makes a widget known under its control's name, for Control to find, and puts it under the event
// filter. Names have to differ, since a second widget of the same name would replace the first in
// the map.
void TChannelSetupForm::Common(TSetupCtl& c, QWidget* w)
{
    Named(w, c.Name);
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
        // Filled, because a label shows its background only when it is painted in.
        ApplyColors(w, c, shown, true);
        if (c.Height != shown.Height) {
            // A negative height leaves the size to the layout.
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
    // Keeps QDialog from making this a default button that Enter would press; Enter is handled by
    // the form on release.
    w->setAutoDefault(false);
    w->setDefault(false);
    Common(c, w);
    // The common pattern of the click handlers: ignore signals during a sync, call the logic, then
    // sync, so that whatever the logic changed shows at once.
    connect(w, &QPushButton::clicked, this, [this, click] {
        if (syncing_)
            return;
        click();
        AfterUser();
    });
    syncers_.push_back(ButtonSyncer(w, c, nullptr));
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
        // Clears the partner of the same Group among the six short circuit and shunt buttons. A
        // click on a button that is down only raises it, so both can be up.
        if (exclusivePair && c.Checked) {
            TChannelSetupLogic& L = *logic_;
            for (TSetupCheck* b : {&L.ShortCircuitButton, &L.ShuntCalSpeedButton, &L.ShortCircuitRev2SpeedButton,
                                   &L.ShuntCalRev2SpeedButton, &L.BrBShortCircuitSpeedButton, &L.BrBShuntCalSpeedButton})
                if (b != &c && b->Group == c.Group)
                    b->Checked = false;
        }
        if (click)
            click();
        // The widget has toggled itself as well; this sync brings it and its partner in line with
        // Checked, which the click handler may have set differently.
        AfterUser();
    });
    syncers_.push_back(ButtonSyncer(w, c, &c.Checked));
    return w;
}

QRadioButton* TChannelSetupForm::Radio(TSetupCheck& c, std::function<void()> selected)
{
    auto* w = new QRadioButton;
    // The grouping is left to SetRadio. Qt's own exclusivity would refuse to uncheck the selected
    // button, and a sync that sets the buttons one by one has to be able to do that.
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
    syncers_.push_back(ButtonSyncer(w, c, &c.Checked));
    return w;
}

QCheckBox* TChannelSetupForm::Check(TSetupCheck& c, std::function<void()> click)
{
    auto* w = new QCheckBox;
    Common(c, w);
    connect(w, &QCheckBox::clicked, this, [this, &c, click](bool checked) {
        if (syncing_)
            return;
        // Takes the new state from Qt, which has already toggled the box.
        c.Checked = checked;
        if (click)
            click();
        AfterUser();
    });
    syncers_.push_back(ButtonSyncer(w, c, &c.Checked));
    return w;
}

QLineEdit* TChannelSetupForm::Edit(TSetupEdit& c, std::function<void()> change, bool numberKeys)
{
    auto* w = new QLineEdit;
    Common(c, w);
    // Edits registered here have their characters checked by the event filter through
    // EditBoxKeyPress before Qt inserts them.
    if (numberKeys)
        numberEdits_[w] = &c;
    // textEdited fires for changes made by the user, not for setText, so the syncer below does not
    // come back through this handler.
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
        // setText moves the cursor to the end, so it must not run for a text that is already
        // there, such as the one just typed.
        if (w->text() != text)
            w->setText(text);
        ApplyColors(w, c, shown, false);
    });
    return w;
}

void TChannelSetupForm::SetupLineEdit(TSetupComboWidget* box, TSetupCombo& c)
{
    // Equips the line edit inside an editable box. Combo calls this when it makes the box and
    // again when the box turns editable, because Qt then creates a new line edit without these
    // settings. A box that is not editable has none, and nothing is done.
    QLineEdit* le = box->lineEdit();
    if (!le)
        return;
    // Without this and the next line, Qt would add typed texts to the list and complete them while
    // the user types.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    Named(le, c.Name + ".Edit");
    // Lets the event filter get from the line edit, where the keys arrive, to the control of the
    // box.
    comboEdits_[le] = &c;
    Watch(le);
    connect(le, &QLineEdit::textEdited, this, [this, &c](const QString& text) {
        if (syncing_)
            return;
        c.EditText = text.toStdString();
        // A typed text is no entry of the list, so the index is dropped and EditText alone holds
        // the value.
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
    // activated reports user actions, not index changes made by code, so the refill in the syncer
    // does not reach this handler.
    connect(w, qOverload<int>(&QComboBox::activated), this, [this, w, &c, change](int index) {
        if (syncing_)
            return;
        if (w->isEditable() && !w->UserPick)
            return;   // Qt matched a typed text on its own: not a choice
        // Lowered again so that the next activated signal needs a gesture of its own.
        w->UserPick = false;
        c.Index = index;
        // Keeps the text in step with the index, since the syncer shows EditText in an editable
        // box. An index outside the list gives an empty text.
        c.EditText = index >= 0 && index < c.Count() ? c.Items[static_cast<size_t>(index)] : std::string();
        if (change)
            change();
        AfterUser();
    });
    // The order matters: the mode of the box, its items, its index and then its text. Filling the
    // list and setting the index both overwrite the line edit, so the text has to come last.
    syncers_.push_back([this, w, &c, shown = TShown()]() mutable {
        ApplyBase(w, c, shown);
        if (w->isEditable() != c.Editable) {
            w->setEditable(c.Editable);
            SetupLineEdit(w, c);
            // The line edit is new and has no colours yet; forgetting the last ones makes
            // ApplyColors run again below.
            shown.Back = shown.Font = 0xFE000000;
        }
        if (!shown.ItemsShown || shown.Items != c.Items) {
            w->clear();
            for (const std::string& s : c.Items)
                w->addItem(Q(s));
            shown.Items = c.Items;
            shown.ItemsShown = true;
        }
        // With a typed text the index is -1. Setting that clears the line edit, and the next step
        // puts EditText back.
        if (w->currentIndex() != c.Index)
            w->setCurrentIndex(c.Index);
        if (w->isEditable()) {
            const QString text = Q(c.EditText);
            if (w->currentText() != text) {
                QLineEdit* le = w->lineEdit();
                // Keeps the line edit's signals from the box and from the form while its text is
                // replaced.
                const QSignalBlocker block(le);
                le->setText(text);
            }
        }
        // lineEdit is null for a box that is not editable, which ApplyColors takes as no second
        // widget.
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
    auto* page = Named(new QWidget, name);
    // The index within the book is kept by page name, as the logic names its active page. The book
    // must exist before its pages, and a page added to a book other than specBook_ is entered in
    // vyrnPages_.
    const int index = book->addWidget(page);
    (book == specBook_ ? specPages_ : vyrnPages_)[name] = index;
    return page;
}

// ---- layout --------------------------------------------------------------------------
// Build lays the form out top to bottom; each part and each page of the two
// module page sets has its builder. The builders run in the order the
// widgets were always made in, so focus order and child order stay put.

std::function<void()> TChannelSetupForm::Sends(TSenderHandler handler, TSetupCtl& sender)
{
    // Binds a logic method to one sender, so that controls sharing a handler can be told apart in
    // it. The sender is held by reference and must outlive the connection.
    return [this, handler, &sender] { (logic_.get()->*handler)(&sender); };
}

std::function<void()> TChannelSetupForm::RangeChange(TSetupCtl& sender)
{
    return Sends(&TChannelSetupLogic::RangeComboBoxChange, sender);
}

QLabel* TChannelSetupForm::Note(TSetupCtl& c)
{
    QLabel* w = Label(c);
    w->setWordWrap(true);
    return w;
}

QGridLayout* TChannelSetupForm::FlatGrid(QWidget* panel)
{
    auto* g = new QGridLayout(panel);
    g->setContentsMargins(0, 0, 0, 0);
    return g;
}

QGridLayout* TChannelSetupForm::PageGrid(QWidget* page)
{
    auto* g = new QGridLayout(page);
    g->setContentsMargins(2, 2, 2, 2);
    // An empty row and column far outside the used cells take the spare room and push the contents
    // to the top left. A page must stay below row 20 and column 10 for this to work.
    g->setRowStretch(20, 1);
    g->setColumnStretch(10, 1);
    return g;
}

void TChannelSetupForm::ChoiceRow(QGridLayout* g, int row, TSetupCtl& label, std::initializer_list<TSetupCheck*> choices,
                                  TSenderHandler handler)
{
    g->addWidget(Label(label), row, 0);
    // The label takes column 0 and the choices follow from column 1, each passing itself as the
    // sender.
    int col = 1;
    for (TSetupCheck* r : choices)
        g->addWidget(Radio(*r, Sends(handler, *r)), row, col++);
}

void TChannelSetupForm::ValueRow(QGridLayout* g, int row, TSetupCtl& label, TSetupCombo& box,
                                 std::function<void()> change, TSetupCtl* unit)
{
    g->addWidget(Label(label), row, 0);
    g->addWidget(Combo(box, std::move(change)), row, 1);
    // The unit is optional; without one the third column stays free.
    if (unit)
        g->addWidget(Label(*unit), row, 2);
}

void TChannelSetupForm::ShuntTypeRows(QGridLayout* g, TSetupCtl& label, std::initializer_list<TSetupCheck*> shunts,
                                      TSenderHandler handler, TSetupCtl& note)
{
    g->addWidget(Label(label), 0, 0);
    // Up to three choices fit: they take rows 0 to 2, and the note stands in row 3.
    int row = 0;
    for (TSetupCheck* r : shunts)
        g->addWidget(Radio(*r, Sends(handler, *r)), row++, 1, 1, 3);
    g->addWidget(Note(note), 3, 0, 1, 4);
}

void TChannelSetupForm::Build()
{
    // Everything lies in this inner widget, so the whole contents can be disabled at once while
    // the dialog itself stays enabled.
    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(content_);
    auto* main = new QVBoxLayout(content_);
    main->setContentsMargins(0, 0, 0, 0);

    TChannelSetupLogic& L = *logic_;
    QWidget* top = Panel(L.ModuleParPanel);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    main->addWidget(top);
    // The two right hand boxes create the page books, so they have to be built before
    // BuildModulePages and BuildVyrnPages fill them.
    topRow->addWidget(BuildChannelBox(), 1);
    topRow->addWidget(BuildModuleBox(), 2);
    topRow->addWidget(BuildNModulesBox(), 2);
    BuildModulePages();
    BuildVyrnPages();
    BuildScaling(main);
    main->addWidget(BuildButtons());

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

// ---- top: the channel and its module ---------------------------------------------------

QWidget* TChannelSetupForm::BuildChannelBox()
{
    TChannelSetupLogic& L = *logic_;
    QGroupBox* box = Group(L.GroupBox1);
    auto* lay = new QVBoxLayout(box);
    auto* pageButtons = new QHBoxLayout;
    // Not an exclusive pair for Speed: GeneralSpeedButtonClick sets the state of all three itself.
    for (TSetupCheck* b : {&L.GeneralSpeedButton, &L.MathSpeedButton, &L.NIDSASpeedButton})
        pageButtons->addWidget(Speed(*b, Sends(&TChannelSetupLogic::GeneralSpeedButtonClick, *b), false));
    pageButtons->addStretch();
    lay->addLayout(pageButtons);
    lay->addWidget(BuildGeneralPanel());
    lay->addWidget(BuildMathPanel());
    lay->addWidget(BuildNIDSAPanel());
    lay->addStretch();
    return box;
}

QWidget* TChannelSetupForm::BuildGeneralPanel()
{
    TChannelSetupLogic& L = *logic_;
    QWidget* gp = Panel(L.GeneralPanel);
    QGridLayout* g = FlatGrid(gp);
    g->addWidget(Label(L.ChanNameLabel), 0, 0);
    // Without a handler the typed text simply goes into the control's Text.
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
    // This widget has no Qt signal for a click, so the sync after the action is called here.
    color->OnClick = [this] {
        logic_->ColorPanelClick();
        AfterUser();
    };
    // Compares the colour alone and keeps no TShown. It starts from clSetupDefault, for which
    // SetColors would change nothing anyway.
    syncers_.push_back([color, &L, shown = clSetupDefault]() mutable {
        if (L.ColorPanel.Color != shown) {
            SetColors(color, L.ColorPanel.Color, clSetupDefault, true);
            shown = L.ColorPanel.Color;
        }
    });
    g->addWidget(color, 3, 1, Qt::AlignLeft);
    g->addWidget(Label(L.MTypeLabel), 4, 0);
    g->addWidget(Combo(L.MTypeComboBox, nullptr), 4, 1);
    return gp;
}

QWidget* TChannelSetupForm::BuildMathPanel()
{
    TChannelSetupLogic& L = *logic_;
    QWidget* mp = Panel(L.MathPanel);
    QGridLayout* g = FlatGrid(mp);
    g->addWidget(Label(L.DCRemovalLabel), 0, 0, 1, 2);
    g->addWidget(Combo(L.FiltersComboBox, [this] { logic_->FiltersComboBoxChange(); }), 1, 0, 1, 2);
    QWidget* ip = Panel(L.IntegratePanel);
    QGridLayout* ig = FlatGrid(ip);
    // The three choices share one handler, which reads the integration mode from the sender's Tag.
    ChoiceRow(ig, 0, L.IntegratorLabel,
              {&L.IntegrationNoneRadioButton, &L.IntegrationSingleRadioButton, &L.IntegrationDoubleRadioButton},
              &TChannelSetupLogic::IntegrationNoneRadioButtonClick);
    ig->addWidget(Label(L.IntGainLabel), 1, 0);
    ig->addWidget(Edit(L.IntGainEdit, [this] { logic_->IntGainEditChange(); }), 1, 1, 1, 3);
    g->addWidget(ip, 2, 0, 1, 2);
    return mp;
}

QWidget* TChannelSetupForm::BuildNIDSAPanel()
{
    TChannelSetupLogic& L = *logic_;
    QWidget* np = Panel(L.NIDSAPanel);
    auto* nl = new QVBoxLayout(np);
    nl->setContentsMargins(0, 0, 0, 0);
    // Both boxes call the same handler, as it takes over both states and restarts the acquisition
    // once.
    nl->addWidget(Check(L.ACCouplingCheckBox, [this] { logic_->ACCouplingCheckBoxClick(); }));
    nl->addWidget(Check(L.ICPInputCheckBox, [this] { logic_->ACCouplingCheckBoxClick(); }));
    nl->addWidget(Note(L.NiDSAWarningPanel));
    return np;
}

QWidget* TChannelSetupForm::BuildModuleBox()
{
    TChannelSetupLogic& L = *logic_;
    QGroupBox* box = Group(L.ModuleGroupBox);
    auto* g = new QGridLayout(box);
    // The controls of this box report to the same RangeComboBoxChange, which tells them apart by
    // the sender.
    ValueRow(g, 0, L.RangeLabel, L.RangeComboBox, RangeChange(L.RangeComboBox), &L.RangeUnitLabel);
    g->addWidget(Label(L.FilterLabel), 1, 0);
    g->addWidget(Combo(L.FilterComboBox, RangeChange(L.FilterComboBox)), 1, 1);
    g->addWidget(Combo(L.FilterTypeComboBox, RangeChange(L.FilterTypeComboBox)), 1, 2);
    g->addWidget(Label(L.VYRP_InfoLabel), 2, 0, 1, 3);
    // Created empty; BuildModulePages fills it later. It has no builder like the other widgets, so
    // it is entered in the name map by hand and does not go through the event filter.
    specBook_ = Named(new QStackedWidget, "SpecModulesNotebook");
    widgets_["SpecModulesNotebook"] = specBook_;
    g->addWidget(specBook_, 3, 0, 1, 3);
    g->setColumnStretch(1, 1);
    g->setRowStretch(3, 1);
    return box;
}

QWidget* TChannelSetupForm::BuildNModulesBox()
{
    TChannelSetupLogic& L = *logic_;
    QGroupBox* box = Group(L.NModulesGroupBox);
    auto* g = new QGridLayout(box);
    g->addWidget(Label(L.ModuleTypeLabel), 0, 0);
    g->addWidget(Combo(L.NModulesComboBox, Sends(&TChannelSetupLogic::NModulesComboBoxChange, L.NModulesComboBox)), 0, 1);
    g->addWidget(Label(L.MeasureRangeLabel), 1, 0);
    g->addWidget(Combo(L.GainsComboBox, Sends(&TChannelSetupLogic::GainsComboBoxChange, L.GainsComboBox)), 1, 1);
    g->addWidget(Note(L.NModulesWarningPanel), 2, 0, 1, 2);
    g->addWidget(Label(L.DAQCardOvervoltageLimitLabel), 3, 0, 1, 2);
    // Like specBook_, made here and filled later by BuildVyrnPages.
    vyrnBook_ = Named(new QStackedWidget, "VyrnSpecNotebook");
    widgets_["VyrnSpecNotebook"] = vyrnBook_;
    g->addWidget(vyrnBook_, 4, 0, 1, 2);
    g->setColumnStretch(1, 1);
    g->setRowStretch(4, 1);
    return box;
}

// ---- the pages of the programmable modules (SpecModulesNotebook) --------------------------

void TChannelSetupForm::BuildModulePages()
{
    TChannelSetupLogic& L = *logic_;
    // The rows are indexed below in the order BridgePages lists them: 0 is BridgeA, 1 BridgeARev2
    // and 2 BridgeB.
    const std::array<TBridgePageRow, 3> bridges = BridgePages();
    // Has to exist under this name, as the syncer below falls back to it.
    Page(specBook_, "Empty");
    ChoiceRow(PageGrid(Page(specBook_, "Charge")), 0, L.InputTypeLabel, {&L.ChargeRadioButton, &L.ICPRadioButton});
    ChoiceRow(PageGrid(Page(specBook_, "Freq")), 0, L.VRangeLabel, {&L.V300Button, &L.V3Button});
    {
        QGridLayout* g = PageGrid(Page(specBook_, "Acc"));
        ChoiceRow(g, 0, L.ACCHighPassLabel, {&L.Acc004HzButton, &L.Acc02HzButton});
        ChoiceRow(g, 1, L.ACCSensorSupplyLabel, {&L.Acc8mAButton, &L.Acc4mAButton});
    }
    BuildVyrpBridgePage();
    {
        QGridLayout* g = PageGrid(Page(specBook_, "Trq"));
        g->addWidget(Note(L.TrqWarningPanel), 0, 0, 1, 4);
    }
    BuildVoltagePage();
    BuildChargeAPage();
    BuildBridgePage(bridges[0]);
    BuildFreqAPage();
    {
        QGridLayout* g = PageGrid(Page(specBook_, "ACC-A"));
        ChoiceRow(g, 0, L.FreqAHPFilterLabel, {&L.AccAHPRange2Button, &L.AccAHPRange1Button});
        ChoiceRow(g, 1, L.FreqASensorSupplyLabel, {&L.AccACurrent8mAButton, &L.AccACurrent4mAButton});
    }
    BuildChargeBPage();
    BuildBridgePage(bridges[1]);
    BuildResistorPage();
    BuildBridgePage(bridges[2]);
    // Shows the page the logic names. A name without a page here gives the Empty page instead of
    // leaving the previous module's settings in view.
    syncers_.push_back([this, &L] {
        auto it = specPages_.find(L.SpecModulesNotebook.ActivePage);
        specBook_->setCurrentIndex(it != specPages_.end() ? it->second : specPages_["Empty"]);
    });
}

void TChannelSetupForm::BuildVyrpBridgePage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "Bridge"));
    ValueRow(g, 0, L.VyrpBridgeExcLabel, L.VyrpBridgeExcComboBox,
             Sends(&TChannelSetupLogic::VyrpBridgeExcComboBoxChange, L.VyrpBridgeExcComboBox), &L.VyrpBridgeExcUnitLabel);
    g->addWidget(Note(L.VyrpBridgeRedPanel), 1, 0, 1, 4);
}

void TChannelSetupForm::BuildVoltagePage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "Voltage"));
    ShuntTypeRows(g, L.VShuntTypeLabel, {&L.VNoShuntRadioButton, &L.VShunt1RadioButton, &L.VShunt2RadioButton},
                  &TChannelSetupLogic::VShunt2RadioButtonClick, L.VShuntNotePanel);
    QWidget* va = Panel(L.VA_OptionPanel);
    QGridLayout* vg = FlatGrid(va);
    ChoiceRow(vg, 0, L.VA_Coupling_Label, {&L.VA_Coupling_AC_RadioButton, &L.VA_Coupling_DC_RadioButton});
    ChoiceRow(vg, 1, L.VA_InputMode_Label, {&L.VA_Mode_Bipolar_RadioButton, &L.VA_Mode_Unipolar_RadioButton});
    // Row 4 is the first one free below the note that ShuntTypeRows puts in row 3.
    g->addWidget(va, 4, 0, 1, 4);
}

void TChannelSetupForm::BuildChargeAPage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "ChargeA"));
    g->addWidget(Label(L.ChAHighpassFilterLabel), 0, 0);
    g->addWidget(Combo(L.ChAHighpassComboBox, RangeChange(L.ChAHighpassComboBox)), 0, 1, 1, 3);
    ChoiceRow(g, 1, L.ChAInputTypeLabel, {&L.ChAICPRadioButton, &L.ChAChargeRadioButton});
    ChoiceRow(g, 2, L.ChAIntegrationLabel, {&L.ChAInt0RadioButton, &L.ChAInt1RadioButton, &L.ChAInt2RadioButton});
}

void TChannelSetupForm::BuildFreqAPage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "FreqA"));
    ChoiceRow(g, 0, L.FreqAInputCouplingLabel, {&L.FreqAInputCouplingDC, &L.FreqAInputCouplingAC});
    ValueRow(g, 1, L.FreqATriggerLevelLabel, L.FreqATriggerLevelComboBox, RangeChange(L.FreqATriggerLevelComboBox),
             &L.FreqATriggerLevelUnitLabel);
    ChoiceRow(g, 2, L.FeqAOutputFilterLabel, {&L.FreqAOutputFilterFast, &L.FreqAOutputFilterSlow});
    g->addWidget(Button(L.FreqAFindTriggerButton,
                        Sends(&TChannelSetupLogic::FreqAFindTriggerButtonClick, L.FreqAFindTriggerButton)),
                 3, 0, 1, 2);
}

void TChannelSetupForm::BuildChargeBPage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "ChargeB"));
    ChoiceRow(g, 0, L.ChBInputCouplingLabel, {&L.ChBACRadioButton, &L.ChBDCRadioButton});
    ValueRow(g, 1, L.ChBOffsetLabel, L.ChBInputOffsetComboBox, RangeChange(L.ChBInputOffsetComboBox),
             &L.ChBOffsetUnitLabel);
    g->addWidget(Button(L.ChBZeroButton, [this] { logic_->ChBZeroButtonClick(); }), 2, 0);
}

// The three bridge pages, one row each: first revision, second revision,
// series B. The first revision has no shunt choice, unit, offset or zero
// offset, and puts its short and shunt toggles below the excitation.
std::array<TChannelSetupForm::TBridgePageRow, 3> TChannelSetupForm::BridgePages()
{
    TChannelSetupLogic& L = *logic_;
    using T = TChannelSetupLogic;
    // Controls that each page has are given as references, those a page may lack as pointers, with
    // nullptr for none. BuildBridgePage reads the pointers to decide which rows to lay out, so a
    // new page needs an entry for each field in this order.
    return {{
        {"BridgeA", true, L.BABridgeConfigLabel, L.BraAConfigComboBox, nullptr, L.BraABridgeOptPanel,
         L.BraAExcVoltageLabel, L.BraAExcComboBox, nullptr, L.ShortCircuitButton, L.ShuntCalSpeedButton,
         nullptr, nullptr, nullptr, nullptr, nullptr,
         L.BraSetZeroButton, Sends(&T::BraSetZeroButtonClick, L.BraSetZeroButton),
         L.BrAResetZeroButton, Sends(&T::BrAResetZeroButtonClick, L.BrAResetZeroButton),
         L.BridgeARev1AdvButton1, [this] { logic_->BridgeARev1AdvButton1Click(); }},
        {"BridgeARev2", false, L.BABridgeConfigRev2Label, L.BraAConfigRev2ComboBox, &L.BraShuntComboBox,
         L.BraABridgeOptRev2Panel, L.BraAExcVoltageRev2Label, L.BraAExcRev2ComboBox, &L.BraAExcRev2UnitLabel,
         L.ShortCircuitRev2SpeedButton, L.ShuntCalRev2SpeedButton,
         &L.BraOffsetLabel, &L.BrAOffsetComboBox, &L.BrAOffsetUnitLabel, &L.BridgeZeroOffsetLabel,
         &L.BridgeZeroOffsetValueLabel,
         L.BraSensorZeroRev2Button, Sends(&T::BraSetZeroButtonClick, L.BraSensorZeroRev2Button),
         L.BrAAmplZeroRev2Button, Sends(&T::BrAResetZeroButtonClick, L.BrAAmplZeroRev2Button),
         L.BridgeARev2AdvButton1, [this] { logic_->BridgeARev2AdvButton1Click(); }},
        {"BridgeB", false, L.BrBConfigLabel, L.BrBConfigComboBox, &L.BrBShuntComboBox, L.BrBBridgeOptPanel,
         L.BrBExcVoltageLabel, L.BrBExcVoltageComboBox, &L.BrBExcUnitLabel,
         L.BrBShortCircuitSpeedButton, L.BrBShuntCalSpeedButton,
         &L.BrBOffsetLabel, &L.BrBOffsetComboBox, &L.BrBOffsetUnitLabel, &L.BrBZeroOffsetLabel,
         &L.BrBZeroOffsetValueLabel,
         L.BrBSensorZeroButton, [this] { logic_->BrBSensorZeroButtonClick(); },
         L.BrBAmplZeroButton, [this] { logic_->BrBAmplZeroButtonClick(); },
         L.BrBAdvButton, [this] { logic_->BrBAdvButtonClick(); }},
    }};
}

void TChannelSetupForm::BuildBridgePage(const TBridgePageRow& b)
{
    // One builder for the three pages. The flag moves the toggles and the column spans, while the
    // null pointers of the row leave out what the page does not have.
    const bool first = b.FirstRevision;
    QGridLayout* g = PageGrid(Page(specBook_, b.Name));
    g->addWidget(Label(b.ConfigLabel), 0, 0);
    // Without a shunt box the configuration takes columns 1 to 3; otherwise it ends at column 2
    // and the shunt box stands in column 3.
    g->addWidget(Combo(b.Config, RangeChange(b.Config)), 0, 1, 1, first ? 3 : 2);
    if (b.Shunt)
        g->addWidget(Combo(*b.Shunt, RangeChange(*b.Shunt)), 0, 3);
    QWidget* opt = Panel(b.Options);
    QGridLayout* og = FlatGrid(opt);
    ValueRow(og, 0, b.ExcLabel, b.Exc, RangeChange(b.Exc), b.ExcUnit);
    // The first revision has its toggles in row 1 from column 0, the other pages in row 0 from
    // column 3, beside the excitation and its unit.
    const int toggleRow = first ? 1 : 0, toggleCol = first ? 0 : 3;
    // The last argument marks an exclusive pair: pressing the short circuit raises the shunt
    // button of the same group, and the other way round.
    og->addWidget(Speed(b.Short, Sends(&TChannelSetupLogic::ShortCircuitButtonClick, b.Short), true), toggleRow,
                  toggleCol);
    og->addWidget(Speed(b.ShuntCal, Sends(&TChannelSetupLogic::ShuntCalSpeedButtonClick, b.ShuntCal), true), toggleRow,
                  toggleCol + 1);
    // Counts the rows that follow. In the first revision the buttons land in row 2. The other
    // pages start at row 1 with the offset, go on with the zero offset in row 2 and have the
    // buttons in row 3.
    int row = toggleRow + 1;
    if (b.Offset)
        ValueRow(og, row++, *b.OffsetLabel, *b.Offset, RangeChange(*b.Offset), b.OffsetUnit);
    if (b.ZeroOffsetLabel) {
        og->addWidget(Label(*b.ZeroOffsetLabel), row, 0);
        og->addWidget(Label(*b.ZeroOffsetValue), row++, 1);
    }
    og->addWidget(Button(b.SensorZero, b.SensorZeroClick), row, 0);
    og->addWidget(Button(b.AmplZero, b.AmplZeroClick), row, 1);
    og->addWidget(Button(b.Adv, b.AdvClick), row, first ? 2 : 3);
    g->addWidget(opt, 1, 0, 1, first ? 4 : 5);
}

void TChannelSetupForm::BuildResistorPage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(specBook_, "BridgeARev2Adv"));
    g->addWidget(Label(L.Label15), 0, 1);
    g->addWidget(Label(L.Label13), 0, 2);
    struct Row {
        TSetupCtl* label;
        TSetupEdit* bridge;
        TSetupEdit* shunt;
        // Serves twice: as the index handed to the logic's resistor handlers and, plus 1, as the
        // grid row below the headings.
        int entry;
    } rows[] = {{&L.BridgeResPair1Label, &L.BridgeResEdit, &L.BridgeShuntEdit, 0},
                {&L.BridgeResPair2Label, &L.BridgeRes2Edit, &L.BridgeShunt2Edit, 1},
                {&L.BridgeResPair3Label, &L.BridgeRes3Edit, &L.BridgeShunt3Edit, 2}};
    for (const Row& r : rows) {
        // Copied out of the row, because the handlers run long after this local table is gone.
        const int e = r.entry;
        g->addWidget(Label(*r.label), e + 1, 0);
        g->addWidget(Edit(*r.bridge, [this, e] { logic_->BridgeResEditChange(e); }, true), e + 1, 1);
        g->addWidget(Edit(*r.shunt, [this, e] { logic_->BridgeShuntEditChange(e); }, true), e + 1, 2);
    }
    g->addWidget(Button(L.BridgeResistorResetButton, [this] { logic_->BridgeResistorResetButtonClick(); }), 4, 0);
    g->addWidget(Button(L.BridgeARev2AdvButton2, [this] { logic_->BridgeARev2AdvButton2Click(); }), 4, 2);
}

// ---- the pages of the non-programmable modules (VyrnSpecNotebook) --------------------------

void TChannelSetupForm::BuildVyrnPages()
{
    TChannelSetupLogic& L = *logic_;
    // On this book the Empty page is not blank: it carries the card offset, so that stays
    // reachable for modules without a page of their own.
    ValueRow(PageGrid(Page(vyrnBook_, "Empty")), 0, L.CardOffsetLabel, L.CardOffsetComboBox,
             [this] { logic_->CardOffsetComboBoxChange(); }, &L.CardOffsetUnitLabel);
    ChoiceRow(PageGrid(Page(vyrnBook_, "Charge")), 0, L.VYRNChargeInputLabel,
              {&L.VYRNChargeChargeRadio, &L.VYRNChargeICPRadio}, &TChannelSetupLogic::VYRNChargeICPRadioClick);
    ValueRow(PageGrid(Page(vyrnBook_, "Bridge")), 0, L.VyrnBridgeExcLabel, L.VyrnBridgeExcComboBox,
             Sends(&TChannelSetupLogic::VyrnBridgeExcComboBoxChange, L.VyrnBridgeExcComboBox),
             &L.VyrnBridgeExcUnitLabel);
    BuildThermoPage();
    ShuntTypeRows(PageGrid(Page(vyrnBook_, "Voltage")), L.VNShuntTypeLabel,
                  {&L.VNNoShuntRadioButton, &L.VNShunt1RadioButton, &L.VNShunt2RadioButton},
                  &TChannelSetupLogic::VNNoShuntRadioButtonClick, L.VNShuntNotePanel);
    // The same fallback as in the other book: an unknown page name shows Empty.
    syncers_.push_back([this, &L] {
        auto it = vyrnPages_.find(L.VyrnSpecNotebook.ActivePage);
        vyrnBook_->setCurrentIndex(it != vyrnPages_.end() ? it->second : vyrnPages_["Empty"]);
    });
}

void TChannelSetupForm::BuildThermoPage()
{
    TChannelSetupLogic& L = *logic_;
    QGridLayout* g = PageGrid(Page(vyrnBook_, "Therm"));
    g->addWidget(Label(L.SpecTMinLabel), 0, 0);
    g->addWidget(Edit(L.SpecTMinEdit, Sends(&TChannelSetupLogic::SpecTMinEditChange, L.SpecTMinEdit)), 0, 1);
    g->addWidget(Label(L.SpecTmaxLabel), 1, 0);
    // Both temperature limits go to the handler of the lower one, with the edit itself as the
    // sender.
    g->addWidget(Edit(L.SpecTmaxEdit, Sends(&TChannelSetupLogic::SpecTMinEditChange, L.SpecTmaxEdit)), 1, 1);
    g->addWidget(Label(L.ThermTCTypeLabel), 2, 0);
    g->addWidget(Combo(L.SpecTCTypeComboBox, Sends(&TChannelSetupLogic::SpecTCTypeComboBoxChange, L.SpecTCTypeComboBox)),
                 2, 1);
}

// ---- middle: scaling and the bar graph -----------------------------------------------------

void TChannelSetupForm::BuildScaling(QVBoxLayout* main)
{
    TChannelSetupLogic& L = *logic_;
    QGroupBox* sg = Group(L.ScalingGroupBox);
    auto* sRow = new QHBoxLayout(sg);
    main->addWidget(sg, 1);
    pageControl_ = Named(new QTabWidget, "PageControl1");
    pageControl_->setDocumentMode(true);
    widgets_["PageControl1"] = pageControl_;
    sRow->addWidget(pageControl_, 3);
    // The order of the three tabs is fixed: the handler and the syncer below turn the indices 0, 1
    // and 2 into sheet names and back, so a moved tab needs both changed.
    pageControl_->addTab(BuildPointsPage(), Q(L.ScaleByPointsTabSheet.Caption));
    pageControl_->addTab(BuildFunctionPage(), Q(L.ScaleByFuncTabSheet.Caption));
    pageControl_->addTab(BuildBridgeCalPage(), Q(L.BridgeCalTabSheet.Caption));
    // currentChanged also fires when code changes the tab, so the guard matters here: without it,
    // hiding a tab during a sync would overwrite the page the logic has chosen.
    connect(pageControl_, &QTabWidget::currentChanged, this, [this, &L](int index) {
        if (syncing_)
            return;
        L.PageControl1.ActivePage = index == 0 ? L.ScaleByPointsTabSheet.Name
                                    : index == 1 ? L.ScaleByFuncTabSheet.Name
                                                 : L.BridgeCalTabSheet.Name;
    });
    syncers_.push_back([this, &L] {
        // Visibility comes before the index. Hiding the current tab makes Qt move to another one
        // by itself, and the step after it then selects the page the logic names.
        if (pageControl_->isTabVisible(2) != L.BridgeCalTabSheet.Visible)
            pageControl_->setTabVisible(2, L.BridgeCalTabSheet.Visible);
        const std::string& a = L.PageControl1.ActivePage;
        const int i = a == L.ScaleByFuncTabSheet.Name ? 1 : a == L.BridgeCalTabSheet.Name ? 2 : 0;
        if (pageControl_->currentIndex() != i)
            pageControl_->setCurrentIndex(i);
    });
    sRow->addWidget(BuildBarGraph(), 2);
}

QWidget* TChannelSetupForm::BuildPointsPage()
{
    TChannelSetupLogic& L = *logic_;
    auto* page = Named(new QWidget, "ScaleByPointsTabSheet");
    auto* v = new QVBoxLayout(page);
    // A local table so that both points get the same layout. Its handlers are copied into the
    // connections, so it need not outlive the method.
    struct Point {
        TSetupCtl* box;
        TSetupEdit* x;
        std::function<void()> xChange;
        TSetupCtl* inUnit;
        TSetupCtl* equals;
        TSetupEdit* y;
        TSetupCtl* unit;
        TSetupCtl* calLabel;
        TSetupCtl* avg;
        TSetupCtl* rms;
    } points[] = {{&L.FirstPointGroupBox, &L.FPXEdit, Sends(&TChannelSetupLogic::FPXEdit1Change, L.FPXEdit),
                   &L.InputUnitLabel1, &L.Equals1Label, &L.FPYEdit, &L.UnitLabel1, &L.Calibrate1Label,
                   &L.Calibrate1Button, &L.RMSCalibrate1Button},
                  {&L.SecondPointGroupBox, &L.SPXEdit, Sends(&TChannelSetupLogic::SPXEditChange, L.SPXEdit),
                   &L.InputUnitLabel2, &L.Equals2Label, &L.SPYEdit, &L.UnitLabel2, &L.Calibrate2Label,
                   &L.Calibrate2Button, &L.RMSCalibrate2Button}};
    for (const Point& p : points) {
        QGroupBox* b = Group(*p.box);
        auto* g = new QGridLayout(b);
        g->addWidget(Edit(*p.x, p.xChange), 0, 0);
        g->addWidget(Label(*p.inUnit), 0, 1);
        g->addWidget(Label(*p.equals), 0, 2);
        // Both outputs share the handler of the first X, since that one reads all four edits
        // whichever of them changed.
        g->addWidget(Edit(*p.y, Sends(&TChannelSetupLogic::FPXEdit1Change, *p.y)), 0, 3);
        g->addWidget(Label(*p.unit), 0, 4);
        g->addWidget(Label(*p.calLabel), 1, 0);
        g->addWidget(Button(*p.avg, Sends(&TChannelSetupLogic::Calibrate1Button1Click, *p.avg)), 1, 1, 1, 2);
        g->addWidget(Button(*p.rms, Sends(&TChannelSetupLogic::Calibrate1Button1Click, *p.rms)), 1, 3, 1, 2);
        v->addWidget(b);
    }
    v->addStretch();
    return page;
}

QWidget* TChannelSetupForm::BuildFunctionPage()
{
    TChannelSetupLogic& L = *logic_;
    auto* page = Named(new QWidget, "ScaleByFuncTabSheet");
    auto* g = new QGridLayout(page);
    // Both radios use one handler. It reads ScaleRadio to choose the presentation, and Radio calls
    // it only when the selection really changes.
    g->addWidget(Radio(L.ScaleRadio, [this] { logic_->ScaleRadioClick(); }), 0, 0);
    g->addWidget(Radio(L.SensitivityRadio, [this] { logic_->ScaleRadioClick(); }), 0, 1);
    // K and N have one handler too, as the offset depends on both.
    g->addWidget(Edit(L.KEdit, Sends(&TChannelSetupLogic::NEdit1Change, L.KEdit)), 1, 0);
    g->addWidget(Label(L.KUnitLabel), 1, 1);
    g->addWidget(Label(L.OffsetLabel), 2, 0, 1, 2);
    g->addWidget(Edit(L.NEdit, Sends(&TChannelSetupLogic::NEdit1Change, L.NEdit)), 3, 0);
    g->addWidget(Label(L.UnitLabel4), 3, 1);
    g->addWidget(Button(L.SetFromDCButton, [this] { logic_->SetFromDCButton1Click(); }), 4, 0);
    g->addWidget(Button(L.ScaleDegFButton, [this] { logic_->ScaleDegFButtonClick(); }), 4, 1);
    g->addWidget(Label(L.LinEquationPanel), 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    return page;
}

QWidget* TChannelSetupForm::BuildBridgeCalPage()
{
    TChannelSetupLogic& L = *logic_;
    auto* page = Named(new QWidget, "BridgeCalTabSheet");
    auto* g = new QGridLayout(page);
    g->addWidget(Label(L.QuarterBridgeShuntCalPanel), 0, 0, 1, 4);
    auto* pic = new TPaintBox;
    Common(L.QBridgePaintBox, pic);
    pic->setFixedSize(200, 130);
    // The logic draws into an image of the widget's size, which is made anew for each paint; the
    // logic itself does not touch the painter.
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
    // Typing goes through the change handler given to Edit; this connection adds the step for
    // leaving the field. The guard keeps a focus change caused by a sync from counting as leaving.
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
    g->addWidget(Button(L.BridgeCalCorrFactorResetButton, [this] { logic_->BridgeCalCorrFactorResetButtonClick(); }), 6,
                 1);
    g->addWidget(Button(L.BrAdjustExcVoltageButton, [this] { logic_->BrAdjustExcVoltageButtonClick(); }), 6, 2, 1, 2);
    g->addWidget(Label(L.BridgeScalingPanel), 7, 0, 1, 2);
    g->addWidget(Check(L.BridgeUseKFCheckBox, [this] { logic_->BridgeUseKFCheckBoxClick(); }), 7, 2);
    g->addWidget(Label(L.BridgeKFactorLabel), 8, 0);
    g->addWidget(Edit(L.BridgeKEdit, [this] { logic_->BridgeKEditChange(); }, true), 8, 1);
    g->addWidget(Label(L.BridgeFactorLabel), 8, 2);
    g->addWidget(Edit(L.BridgeFEdit, [this] { logic_->BridgeFEditChange(); }, true), 8, 3);
    g->setRowStretch(9, 1);
    return page;
}

QWidget* TChannelSetupForm::BuildBarGraph()
{
    TChannelSetupLogic& L = *logic_;
    QWidget* bar = Panel(L.BarGraphPanel);
    auto* barLay = new QVBoxLayout(bar);
    barLay->setContentsMargins(0, 0, 0, 0);
    auto* paint = new TPaintBox;
    Common(L.BarGraphPaintBox, paint);
    paint->setMinimumSize(280, 300);
    // The logic makes its bitmap from this size, so the graph follows the layout. It shows an
    // empty panel until the next tick draws on it.
    paint->OnResize = [this](int w, int h) { logic_->BarGraphPanelResize(w, h); };
    paint->OnPaint = [this](QPainter& p) { p.drawImage(0, 0, logic_->BarBitmap); };
    // Asks for a repaint only when the logic has drawn since the last look, so syncs caused by
    // other controls do not repaint the graph.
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
    // No click handler is needed: DrawBarGraph reads the three states at the next tick. They are
    // not exclusive, so the labels can be combined freely.
    for (TSetupCheck* b : {&L.AveSpeedButton, &L.RMSSpeedButton, &L.MinMaxSpeedButton})
        dl->addWidget(Speed(*b, nullptr, false));
    barLay->addWidget(display);
    QWidget* calc = Panel(L.CalcTimePanel);
    auto* cl = new QHBoxLayout(calc);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(Label(L.CalcLabel));
    cl->addWidget(Label(L.TimeLabel));
    // DaqTimerTimer looks at this choice at each tick, so the change takes effect without a
    // handler.
    cl->addWidget(Radio(L.rbFastUpdate, nullptr));
    cl->addWidget(Radio(L.rbSlowUpdate, nullptr));
    cl->addWidget(Label(L.SecondsLabel));
    cl->addStretch();
    barLay->addWidget(calc);
    return bar;
}

// ---- bottom ------------------------------------------------------------------------------

QWidget* TChannelSetupForm::BuildButtons()
{
    TChannelSetupLogic& L = *logic_;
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
    // The range belongs to the divisor 10000 in DaqTimerTimer, which turns the position into the
    // test voltage. Change both together.
    scroll->setRange(0, 10000);
    scroll->setMinimumWidth(200);
    // Just stores the position; the next tick passes it on to the driver.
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
    return buttons;
}

// ---- sync and events ----------------------------------------------------------------------

void TChannelSetupForm::Sync()
{
    // A syncer can raise signals or resize widgets, and a handler may call Sync again; the nested
    // call returns at once and the outer run finishes the list.
    if (syncing_)
        return;
    syncing_ = true;
    for (auto& s : syncers_) {
        // Caught for each syncer and not round the loop, so that one failure skips neither the
        // rest nor the reset of syncing_. With the flag left set, the form would ignore all input.
        try {
            s();
        } catch (...) {
            // Silent: a control that cannot show its value leaves the others to be synced.
        }
    }
    syncing_ = false;
}

void TChannelSetupForm::AfterUser() { Sync(); }

QWidget* TChannelSetupForm::Control(const std::string& name) const
{
    // Knows the widgets entered by Common and the few added by hand. An unknown name gives
    // nullptr.
    auto it = widgets_.find(name);
    return it != widgets_.end() ? it->second : nullptr;
}

void TChannelSetupForm::ShowTestPanel(bool show)
{
    // The flag does more than show the panel: while it is set, each tick of the acquisition timer
    // also sends the test voltage to the driver.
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
    // The sync follows even when the logic has skipped its tick, so changes it made elsewhere show
    // within one interval.
    logic_->DaqTimerTimer();
    Sync();
}

void TChannelSetupForm::showEvent(QShowEvent* e)
{
    // The base class goes first; FormActivate then runs for a form that is already being shown,
    // and its changes are synced right after.
    QDialog::showEvent(e);
    logic_->FormActivate();
    Sync();
}

void TChannelSetupForm::done(int result)
{
    // The logic closes before the dialog hides and returns its result. The sync in between carries
    // out what FormClose changed, such as stopping the timer if it has been disabled.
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
    // The logic may close the form itself through its CloseForm hook, which ends in done. The test
    // afterwards keeps done from running twice and closes the form with result 2 if it is still
    // open.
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
        // Other keys keep the behaviour of QDialog.
        QDialog::keyPressEvent(e);
    }
}

bool TChannelSetupForm::eventFilter(QObject* watched, QEvent* e)
{
    TChannelSetupLogic& L = *logic_;
    const QEvent::Type t = e->type();
    // Watched widgets send many events; only keys and the loss of focus concern the logic.
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::FocusOut)
        return QDialog::eventFilter(watched, e);
    auto combo = comboEdits_.find(watched);
    // Set only when the event comes from the line edit of a box the logic counts as editable;
    // otherwise null, and the steps for boxes are skipped.
    TSetupCombo* box = combo != comboEdits_.end() && L.IsEditableCombo(combo->second) ? combo->second : nullptr;
    if (t == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        // Opening the list or another window is no leaving of the box.
        if (box && !syncing_ && why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) {
            L.ComboBoxExit(*box);
            Sync();
        }
        // The event goes on to the line edit, which needs it for its own state, for example to
        // stop the cursor blinking.
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enterOrEscape = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape;
    if (t == QEvent::KeyPress) {
        // The logic sees a held key once. Repeats of Enter and Escape are swallowed like their
        // first press, others go on to the widget.
        if (k->isAutoRepeat())
            return enterOrEscape;
        // Remembered so that the release can be matched with a press seen here.
        pressedKey_ = k->key();
        if (box) {
            L.ComboBoxKeyDown(*box, KeyCode(k));
            const char ch = KeyChar(k);
            // KeyDown sees each key, KeyPress only characters. Enter and Escape are left out, as
            // they act on release, and 0 stands for a key without a character. A refused character
            // is stopped before Qt puts it into the edit.
            if (ch != 0 && ch != 13 && ch != 27 && !L.ComboBoxKeyPress(*box, ch)) {
                Sync();
                return true;   // the character is dropped
            }
            if (ch != 0)
                Sync();
        } else if (numberEdits_.count(watched)) {
            const char ch = KeyChar(k);
            // The same filter for plain number edits, with no control to sync since nothing has
            // changed.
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
    // Cleared before the logic is called. An unhandled key event climbs to the parent widgets,
    // which are watched too; they find no matching press any more, so one release acts once. It
    // also holds if the logic runs an event loop of its own.
    pressedKey_ = 0;
    if (syncing_)
        return false;
    if (enterOrEscape) {
        L.FormKeyUp(KeyCode(k));
        // A result other than 0 means that the key has closed the form, so the box must not be
        // given it as well.
        if (L.ModalResult != 0)
            return true;
    }
    if (box) {
        // Reached by Enter and Escape too when the form has stayed open, so a box can use them for
        // its own entry.
        L.ComboBoxKeyUp(*box, KeyCode(k));
        Sync();
    }
    return false;
}

} // namespace kv
