// Channel and scaling commands of the live display: the scaling column's
// panels of the display channels, the channel popups of the setup screen,
// the range list and scale of the display channels (the sampling commands
// are in MainFormCommandsSampling.cpp, the part's controls are built in
// MainFormCommands.cpp).
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormCommands.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "graphs/DScopeFrame.h"
#include "graphs/OverviewControl.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"

namespace kv {
namespace {

// The active scope graph's active channel (1-based), 0 when none.
int32_t ActiveChannel(TScopeGraph* g)
{
    // The upper bound also covers a selection left over after channels were removed: with 3
    // channels, a SelectedChannel of 4 yields 0. A result above 0 may be used directly for the
    // per-channel arrays such as PerDiv[k], and as k - 1 for Channels. A null graph yields 0 as
    // well, so callers need only test the result.
    return g && g->SelectedChannel >= 1 && g->SelectedChannel <= std::min(g->ChannelCount(), TScopeGraph::kChannels)
               ? g->SelectedChannel
               : 0;
}

} // namespace

// Shows by sunken or raised frames which used channels the graph contains. With a null graph all
// panels are raised, and the cursor column and division texts are left as they are.
void TMainFormCommands::MarkDisplayedChannels(TVisualControl* graph)
{
    // There are 64 panels, so channels beyond that get none. The same limit guards the panel array
    // in the other loops of this part.
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        p->setFrameShape(QFrame::Panel);
        bool shown = false;
        if (graph) {
            TChannelData* ch = session_.Data->UsedChannels[i];
            // Channels are matched by pointer, not by name or number, so two channels with equal
            // names stay apart.
            shown = std::find(graph->Channels.begin(), graph->Channels.end(), ch) != graph->Channels.end();
        }
        p->setFrameShadow(shown ? QFrame::Sunken : QFrame::Raised);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, QColor(185, 189, 203));
        // Only channels missing from the graph get black text; for the others the text colour
        // already in the palette is kept.
        if (graph && !shown) pal.setColor(QPalette::WindowText, Qt::black);
        p->setAutoFillBackground(true);
        p->setPalette(pal);
    }
    if (graph) {
        ArrangeCursorPanels();
        ShowChannelDivisions();
    }
}

// Refills the panels from the used channels: index, position, number, name, colour and range list.
// Call it after the list of used channels has changed, as the handlers rely on panel i standing
// for used channel i.
void TMainFormCommands::ShowDisplayChannels()
{
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    int panelHeight = ui_.ChannelSetupPanels[0]->height();
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = session_.Data->UsedChannels[i];
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        p->setProperty("Tag", i);
        // The range, on/off and selection handlers take their channel from this copy of the index.
        p->RangeCombo->setProperty("Tag", i);
        p->move(0, i * panelHeight);
        const int g = session_.Data->Groups.IndexOf(ch->Group);
        // A channel without a group gets -1 as its second number instead of a call through a null
        // group.
        const int c = ch->Group ? ch->Group->IndexOf(ch) : -1;
        p->NumberPanel->setText(QString::fromStdString(IntToStr(g) + "/" + IntToStr(c)));
        p->Header->setText(QString::fromStdString("  " + ch->Name));
        QPalette pal = p->Header->palette();
        pal.setColor(QPalette::WindowText, ToQColor(TColor(ch->Color)));
        p->Header->setPalette(pal);
        p->show();
        QComboBox* box = p->RangeCombo;
        // The box is silent while it is cleared and refilled, so that the passing states are not
        // taken for changes. The matching call at the end of the loop body must be reached on each
        // path, or the box would stay mute.
        box->blockSignals(true);
        // Ranges cannot be changed in analyse or sibling mode, so the box is hidden and its
        // entries are not refreshed.
        if (session_.MainMode == TMainMode::Analyse || session_.SiblingMode) {
            box->hide();
        } else {
            box->show();
            box->setEnabled(true);
            TVoskModule* m = ch->GetModule();
            // A channel with a module of type 0 or above takes its ranges from the module; any
            // other channel takes them from the driver's gains.
            if (m && m->ModuleType > -1) {
                // For this range the list is reduced to the single entry "custom" and locked. The
                // setEnabled(true) above frees the box again once the module has another range.
                if (m->Range == 204) {
                    box->clear();
                    box->addItem(QStringLiteral("custom"));
                    box->setCurrentIndex(0);
                    box->setEnabled(false);
                } else {
                    TComboTarget t(box);
                    std::string unit;
                    m->SetRangeCombo(t, unit);
                }
            } else if (session_.Driver()) {
                std::vector<std::string> items;
                // Reached only with a driver; without one, the box keeps the entries it had.
                session_.Driver()->SetShortGainsCombo(items, 1.0f);
                box->clear();
                for (const std::string& s : items) box->addItem(QString::fromStdString(s));
                // The gain index is one higher than the row in the box: index 3 selects row 2. An
                // index of 0 would give row -1, which Qt treats as no selection.
                box->setCurrentIndex(session_.Driver()->GetGainIndex(float(ch->RangeDivisor)) - 1);
            }
        }
        box->blockSignals(false);
    }
    // Panels left over from a longer channel list are hidden, not deleted, so they can be used
    // again.
    for (int i = n; i < 64; ++i) ui_.ChannelSetupPanels[size_t(i)]->hide();
    // The number of panels decides whether a scroll bar is needed, so the width is worked out only
    // now.
    FitChannelSetupPanels();
}

void TMainFormCommands::FitChannelSetupPanels()
{
    // The panels take the scroll box's width (less its scroll bar when the
    // shown panels need one), so their labels have all the room there is.
    if (!ui_.ChannelSetupPanels[0] || !session_.Data) return;
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    const int h = ui_.ChannelSetupPanels[0]->height();
    const int frame = 2 * ui_.ChannelsScrollBox->frameWidth();
    int w = ui_.ChannelsScrollBox->width() - frame;
    // Example: a box 400 high with a frame width of 1 leaves 398. Eleven panels of 35 take 385 and
    // fit; twelve take 420, so the width of the scroll bar is taken off.
    if (n * h > ui_.ChannelsScrollBox->height() - frame)
        w -= ui_.ChannelsScrollBox->verticalScrollBar()->sizeHint().width();
    // Below 145 pixels the panels stop shrinking, and the content then becomes wider than the
    // view.
    w = std::max(w, 145);
    for (int i = 0; i < n; ++i) ui_.ChannelSetupPanels[size_t(i)]->resize(w, h);
    // The content ends with the last panel, so there is no empty space to scroll into. With no
    // channels it keeps a height of 1.
    ui_.ChannelsScrollContent->resize(w, std::max(1, n * h));
}

// ---- channel popups --------------------------------------------------------------

void TMainFormCommands::SelectAllChMenuItemClick(int32_t tag)
{
    if (!host_.PopupCardFrame() || !host_.PopupCardFrame()->Group)
        return;
    TChannelGroup* g = host_.PopupCardFrame()->Group;
    // Turns the group's place into a flat channel number by adding up the groups before it. With
    // groups of 16, 8 and 8 channels, the third starts at 24, and its first channel is setup row
    // 25.
    int32_t first = 0;
    for (int32_t i = 0; i < session_.Data->Groups.Count() && session_.Data->Groups[i] != g; ++i)
        first += session_.Data->Groups[i]->Count();
    for (int32_t i = 0; i < g->Count(); ++i) {
        (*g)[i]->Used = tag == 0 ? 1 : 0;
        // Rows count from 1, hence the extra 1. In sibling mode the rows are not redrawn one by
        // one; the whole block is passed on in a single call after the loop.
        if (!session_.SiblingMode) host_.ShowSetupRow(first + i + 1);
    }
    if (session_.SiblingMode) host_.SiblingChannelsUsed(first, g->Count(), tag == 0);
    // Comes after the loop, so the used channels are updated once, with all of the group's flags
    // already set.
    session_.Data->UpdateUsedChannels(false);
    host_.PopupCardFrame()->SetActiveChannels();
}

void TMainFormCommands::ChannelLabelContextPopup(int32_t tag)
{
    // Paste is offered only while a copied channel is held; the pointer is cleared when the driver
    // goes.
    ui_.PasteChannelSetupMenuItem->setEnabled(CopiedChannel != nullptr);
    MenuChannelIndex = tag;
}

void TMainFormCommands::ChannelLabelMouseUp(int32_t tag, const QPoint& globalPos)
{
    const TCommonDaq* daq = session_.Driver();
    // The message is shown when the setup is not editable, except when the driver is a network
    // client.
    if (!session_.SetupEditable && !(daq && daq->NetworkClient()))
        host_.ShowSetupLockedMessage();
    ChannelLabelContextPopup(tag);
    // popup() returns at once and the chosen action runs later, so MenuChannelIndex must be set
    // before this call: Copy and Paste read it from there.
    ui_.CopyChannelSetupPopupMenu->popup(globalPos);
}

void TMainFormCommands::CopyChannelSetupMenuItemClick()
{
    // Keeps a pointer, not a copy of the settings. Changes made to the source channel between Copy
    // and Paste are therefore pasted too.
    CopiedChannel = session_.LiveData()->Channels.GetChannel(MenuChannelIndex);
}

void TMainFormCommands::PasteChannelSetupMenuItemClick()
{
    CopyChannelSetup(session_.LiveData()->Channels.GetChannel(MenuChannelIndex));
    // MenuChannelIndex counts from 0 and the setup rows from 1.
    host_.ShowSetupRow(MenuChannelIndex + 1);
}

void TMainFormCommands::CopyChannelSetup(TChannelData* target)
{
    if (!CopiedChannel || !target)
        return;
    // The kv:: prefix is needed because this method has the same name and would hide the free
    // function. The lock spans both the choice of the current module and the sending, so the
    // module check thread cannot use the bus in between. It is released at the end of each
    // callback.
    kv::CopyChannelSetup(*CopiedChannel, *target, [this](TVoskModule& m) {
        std::lock_guard<std::mutex> lock(*host_.BusLock());
        host_.Modules()->CurrentModule = &m;
        host_.Modules()->SendModuleSettings(0, true);
    });
}

void TMainFormCommands::ZeroallAUTOchannels1Click()
{
    // The call returns the zero-based indexes of the channels whose rows need showing again. Zero
    // and Reset differ only in the flag.
    for (int32_t i : ZeroAutoChannels(*session_.LiveData(), false))
        host_.ShowSetupRow(i + 1);
}

void TMainFormCommands::ResetallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*session_.LiveData(), true))
        host_.ShowSetupRow(i + 1);
}

// ---- display channels and the active channel's scale -------------------------------

void TMainFormCommands::ChannelRangeChange(int32_t tag)
{
    // A tag may point past the list if channels were removed since the panel was filled, so it is
    // checked against the present count.
    if (session_.MainMode == TMainMode::Analyse || tag < 0 || tag >= session_.Data->UsedChannels.Count())
        return;
    TChannelData* ch = session_.Data->UsedChannels[tag];
    QComboBox* box = ui_.ChannelSetupPanels[size_t(std::min(tag, 63))]->RangeCombo;
    // Read before anything is applied, since the module branch refills the box below and that may
    // move its index.
    const int32_t index = box->currentIndex();
    TVoskModule* m = ch->GetModule();
    if (!m || m->ModuleType < 0) {
        // The tick stands still while the range of a channel without a module is changed, so no
        // acquisition tick runs with the change half made.
        host_.StopTick();
        ApplyChannelRange(*ch, session_.Driver(), index, nullptr);
        host_.StartTick();
    } else {
        ApplyChannelRange(*ch, session_.Driver(), index, [this](TVoskModule& mod) {
            host_.Modules()->CurrentModule = &mod;
            host_.Modules()->SendModuleSettings(0, true);
        });
        TComboTarget t(box);
        std::string unit;
        box->blockSignals(true);
        // The list is filled again from the module after the change, so the box shows what the
        // module now holds and not merely what was clicked.
        m->SetRangeCombo(t, unit);
        box->blockSignals(false);
    }
    if (TScopeGraph* g = ActiveScope(host_.CurrentFrame())) {
        // k counts from 1 for SelectedChannel and PerDiv, while Channels starts at 0. The loop
        // goes on after a match, so a channel shown twice has both traces rescaled.
        for (int32_t k = 1; k <= std::min(g->ChannelCount(), TScopeGraph::kChannels); ++k) {
            if (g->Channels[size_t(k - 1)] != ch)
                continue;
            g->SelectedChannel = k;
            double u = ch->GetRangeLimit(0), l = ch->GetRangeLimit(1);
            // Changes u and l in place to suit ten divisions, and PerDiv is then a tenth of the
            // span: limits of 10 and -10 give 2 per division. SetChannelRange has to follow, as it
            // works with the new PerDiv.
            CalcGridStep(10, u, l);
            g->PerDiv[k] = float((u - l) / 10.0);
            g->SetChannelRange(k);
        }
    }
    // A missing frame is passed on as a null graph. The panels are redrawn afterwards, so they
    // mark the channel selected in the loop above.
    host_.ActivateGraph(host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr);
    UpdateChannelPanels(ActiveScope(host_.CurrentFrame()));
    ShowChannelDivisions();
}

void TMainFormCommands::SetOnOffClick(int32_t tag)
{
    Guarded("MainForm.SetOnOffClick", [&] {
        TVisualControl* g = host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr;
        if (!g || tag < 0 || tag >= session_.Data->UsedChannels.Count())
            return;
        TChannelData* ch = session_.Data->UsedChannels[tag];
        if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
            // Membership in the graph decides the direction, so a second click undoes the first.
            const bool shown = std::find(g->Channels.begin(), g->Channels.end(), ch) != g->Channels.end();
            if (shown)
                g->RemoveChannel(ch);
            else
                g->AddChannel(ch);
            // The last channel becomes the active one, after adding as well as after removing.
            // When the last remaining channel goes, this is 0 and no panel is marked.
            scope->SelectedChannel = scope->ChannelCount();
            host_.ActivateGraph(g);
            UpdateChannelPanels(scope);
        } else if (g == host_.OverviewGraph()) {
            // The overview shows a single channel, so the old one is dropped first and the new one
            // is always entry 0. ChannelPanelClick then moves the mark to its panel.
            host_.OverviewGraph()->Channels.clear();
            host_.OverviewGraph()->AddChannel(ch);
            host_.OverviewGraph()->SetupChannel(0);
            ChannelPanelClick(tag);
        }
    });
}

void TMainFormCommands::ChannelPanelClick(int32_t tag)
{
    TVisualControl* g = host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr;
    if (tag < 0 || tag >= session_.Data->UsedChannels.Count())
        return;
    TChannelData* ch = session_.Data->UsedChannels[tag];
    if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
        const auto it = std::find(g->Channels.begin(), g->Channels.end(), ch);
        // Position 2 in the list becomes channel 3. A channel the graph does not show leaves the
        // selection as it was.
        if (it != g->Channels.end())
            scope->SelectedChannel = int32_t(it - g->Channels.begin()) + 1;
        UpdateChannelPanels(scope);
    } else if (g && g == host_.OverviewGraph()) {
        for (int32_t i = 0; i < std::min(session_.Data->UsedChannels.Count(), 64); ++i) {
            TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
            // The test for an empty list must come first, as entry 0 is read right after it.
            const bool mine = !host_.OverviewGraph()->Channels.empty() && host_.OverviewGraph()->Channels[0] == session_.Data->UsedChannels[i];
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, mine ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
            p->setPalette(pal);
            p->NumberPanel->setFrameShadow(mine ? QFrame::Sunken : QFrame::Raised);
        }
    }
}

void TMainFormCommands::ScaleActiveChannel(double factor)
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    // Both limits are scaled about zero, not about the middle of the range: with a factor of 0.38,
    // 0 to 10 becomes 0 to 3.8, and -5 to 5 becomes -1.9 to 1.9. The result is then widened to the
    // grid.
    double upper = g->YAxis->Max[k] * factor, lower = g->YAxis->Min[k] * factor;
    CalcGridStep(10, upper, lower);   // outward to 10 divisions
    g->PerDiv[k] = float((upper - lower) / 10.0);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    // Painted here only while the tick stands still.
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::ShiftActiveChannel(double delta)
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    // Only the zero position moves; PerDiv and with it the scale stay as they are. The steps add
    // up, and no limit is applied here.
    g->ZeroPos[k] = float(g->ZeroPos[k] + delta);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::Button2Click()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    g->ZeroPos[k] = 0.0f;
    g->SetChannelRange(k);
    ShowChannelDivisions();
}

void TMainFormCommands::ScaleSetZeroButtonClick()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    TChannelData* ch = g->Channels[size_t(k - 1)];
    // At least one sample is taken, so the division below cannot be by zero.
    const int32_t n = std::max(session_.Data->BlockSize, int32_t(1));
    double sum = 0;
    // Walks back from ring offset 0: a block of 500 covers the offsets 0 to -499. The sum is kept
    // in double, so long blocks lose no precision before the mean is stored as float.
    for (int32_t i = 0; i < n; ++i)
        sum += ch->GetRawWord(ch->RingIndex(-i));
    ch->RawMean = float(sum / n);
    ch->Offset = ch->ValueToRaw(ch->RawToValue(ch->RawMean));
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::SRealYScalingCheckBoxClick()
{
    // The scope graph keeps no flag of its own for the scale values; the
    // check box only repaints.
    if (TScopeGraph* g = ActiveScope(host_.CurrentFrame()); g && !host_.TickRunning())
        g->Paint();
}

// Marks the active channel's panel in red and gives the others the normal face colour. A null
// graph is allowed and clears the mark on all panels.
void TMainFormCommands::UpdateChannelPanels(TScopeGraph* graph)
{
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    const int32_t k = ActiveChannel(graph);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        // k is tested first: it is 0 for a null graph, so graph is not dereferenced then.
        const bool active = k && graph->Channels[size_t(k - 1)] == session_.Data->UsedChannels[i];
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, active ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
        p->setPalette(pal);
    }
    ShowChannelDivisions();
}

void TMainFormCommands::ShowChannelDivisions()
{
    // Takes the current frame's active scope, not a graph from the caller. If there is none, k
    // stays 0 and all division labels are hidden.
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = session_.Data->UsedChannels[i];
        TChannelSetupPanel* panel = ui_.ChannelSetupPanels[size_t(i)];
        QLabel* label = panel->Label;
        int k = 0;
        if (g)
            for (int j = 0; j < std::min(g->ChannelCount(), TScopeGraph::kChannels); ++j)
                if (g->Channels[size_t(j)] == ch)
                    k = j + 1;
        label->setVisible(k > 0);
        // Shows the value with up to four significant digits: 0.5 with the unit V reads "0.5
        // V/div". PerDiv is indexed by the one-based k found above.
        if (k > 0)
            panel->SetDivisionText(QString::fromStdString(FloatToStrF(g->PerDiv[k], TFloatFormat::ffGeneral, 4, 0) +
                                                          " " + ch->Unit + "/div"));
    }
}

void TMainFormCommands::ArrangeCursorPanels()
{
    TVisualControl* g1 = nullptr;
    // The cursor values belong to graph 1 of a multi-scope frame, whichever graph is active. With
    // another kind of frame, or none, n is 0 and all panels are hidden.
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame()))
        g1 = f->Graph(1);
    const int n = g1 ? std::min(g1->ChannelCount(), 64) : 0;
    int rows = 0;
    for (int i = 0; i < 64; ++i) {
        TChannelCursorPanel* p = ui_.ChannelCursorPanels[size_t(i)];
        if (!p) return;   // before the panels exist
        p->setVisible(i < n);
        if (i < n) rows += p->height();
    }
    // As high as the panels, at most what the column leaves below the
    // cursor interval and the two panels under it.
    const int room = ui_.ScopeCursorPanel->height() - ui_.ScopeCursorTPanel->sizeHint().height() - ui_.Panel16->height() -
                     ui_.Panel32->height();
    const int frame = 2 * ui_.ScopeCursorScrollBox->frameWidth();
    // Example with a frame of 2 and room for 300: rows of 200 give 202, rows of 400 are cut to 300
    // and scroll, and no rows give 3. The lower bound also catches a negative room while the
    // column is still very small.
    ui_.ScopeCursorScrollBox->setFixedHeight(std::max(frame + 1, std::min(room, rows + frame)));
}

} // namespace kv
