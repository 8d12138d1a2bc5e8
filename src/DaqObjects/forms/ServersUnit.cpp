/*
 * Lists server names in a dialog, has the live-data link probe them, and hands back the name the
 * user picked. The first show runs FormActivate, which fills the rows from ListSource and then
 * starts the probe with this form as its TServerListView. The probe reads rows through Count and
 * Caption and reports through SetColumn, so rows must exist before it starts. Closing by done or
 * destruction stops it. SelectServer wraps the whole sequence for callers.
 */
#include "DaqObjects/forms/ServersUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Objects/Utils.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

TServersForm::TServersForm(TLiveData& link, QWidget* parent) : QDialog(parent), Link(link)
{
    setWindowTitle("Server list");
    ListView = new QTreeWidget(this);
    ListView->setHeaderLabels({"Server", "Status", "Version", "Acq. running"});
    const int widths[4] = {120, 120, 100, 109};
    for (int i = 0; i < 4; ++i) ListView->setColumnWidth(i, ScaledPixels(widths[i]));
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setMinimumSize(ScaledPixels(470), ScaledPixels(220));
    OkButton = new QPushButton("&OK", this);
    OkButton->setDefault(true);
    // Disabled until a row is selected; ListViewSelectItem then keeps the button in step with the
    // selection.
    OkButton->setEnabled(false);
    CancelButton = new QPushButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* box = new QVBoxLayout(this);
    box->addWidget(ListView);
    box->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, [this] { accept(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewSelectItem(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
    ListSource = [this](std::vector<std::string>& names) { Link.GetServerList(names); };
}

TServersForm::~TServersForm()
{
    // The probe writes into the list: it ends before the list goes.
    Link.StopServerTest();
}

void TServersForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can be shown more than once; the flag keeps a later show from clearing the list and
    // starting a second probe.
    if (!Activated) {
        Activated = true;
        FormActivate();
    }
}

void TServersForm::FormActivate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool listed = false;
    RunUncaught(
        [&] {
            ListView->clear();
            std::vector<std::string> names;
            if (ListSource) ListSource(names);
            for (const std::string& n : names)
                new QTreeWidgetItem(ListView, {QString::fromStdString(n), QString(), QString(), QString()});
            // Stays false when the listing breaks off, and then neither the second cursor restore
            // nor the probe below runs.
            listed = true;
        },
        [] { QApplication::restoreOverrideCursor(); });
    if (!listed) return;
    QApplication::restoreOverrideCursor();
    Link.StartServerTest(*this);
}

void TServersForm::FormClose()
{
    Guarded("ServersForm.FormClose", [&] { Link.StopServerTest(); });
}

// Both accept and reject end here, so OK, Cancel, Escape and the close box stop the probe before
// the dialog hides.
void TServersForm::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TServersForm::ListViewSelectItem()
{
    OkButton->setEnabled(!ListView->selectedItems().isEmpty());
}

void TServersForm::ListViewDblClick()
{
    Guarded("ServerForm.ListViewDblClick", [&] {
        if (!ListView->selectedItems().isEmpty()) accept();
    });
}

int32_t TServersForm::Count()
{
    return ListView->topLevelItemCount();
}

std::string TServersForm::Caption(int32_t Item)
{
    // topLevelItem gives null for an index out of range, which yields an empty caption.
    QTreeWidgetItem* i = ListView->topLevelItem(Item);
    return i ? i->text(0).toStdString() : std::string();
}

void TServersForm::SetColumn(int32_t Item, int32_t Column, const std::string& Text)
{
    if (QTreeWidgetItem* i = ListView->topLevelItem(Item); i && Column >= 0 && Column < 4)
        i->setText(Column, QString::fromStdString(Text));
}

bool SelectServer(TLiveData& Link, QWidget* Parent, std::string& Name,
                  const std::function<void(std::vector<std::string>&)>& ListSource)
{
    TServersForm form(Link, Parent);
    // Must be set before exec, because the first show already reads the list.
    if (ListSource) form.ListSource = ListSource;
    const bool ok = form.exec() == QDialog::Accepted;
    // Name keeps its old value on cancel.
    if (ok && !form.ListView->selectedItems().isEmpty())
        Name = form.ListView->selectedItems().first()->text(0).toStdString();
    return ok;
}

} // namespace kv
