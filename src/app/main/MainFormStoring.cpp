// The storing page around the record road: the card frames' checks and
// events, the storing settings (file naming, multi-file, the global
// header), the measure mode's snapshots, remote mode and the load progress.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

#include <algorithm>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHDesigner.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormHosts.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "platform/widgets/PaintBox.h"
#include "recall/FileNameData.h"
#include "recall/MultiFileUnit.h"

namespace kv {

// ---- checks and card frames ---------------------------------------------------------

bool TMainForm::CheckCardSettings(std::string* refusal)
{
    // Called with false before the cards are read and with true once the verdict is known. The
    // refusal below does not return early, so the second call follows on both outcomes.
    Session.Data->UpdateUsedChannels(false);
    std::vector<TCardMode> cards;
    TCommonDaq* daq = Session.Driver();
    // Without a driver the loop does not run and the list stays empty; otherwise it ends at the
    // smaller of the driver's card count and MaxCards.
    for (int i = 0; daq && i < daq->CardCount && i < TCommonDaq::MaxCards; ++i) {
        TScopeCard* card = daq->ScopeCard(i);
        // A card without a group, or with no active channel, takes no part in the recording and so
        // must not cause a refusal.
        if (!card || !card->Group || card->Group->GetActiveCount() < 1) continue;
        TChannelGroup& g = *card->Group;
        // The flag is true only for a four-channel card whose second or fourth channel is used:
        // channels 0 and 2 give false, 0 and 1 give true. The Count() test comes first because
        // g[3] needs four entries.
        cards.push_back({g.GetSampleRate(), card->ChannelsOnCard == 4 && g.Count() >= 4 && (g[1]->Used || g[3]->Used)});
    }
    const std::string why = TRecordRoad::CardModeRefusal(cards);
    if (!why.empty()) {
        // A caller that passes a string gets the reason there and no box appears; the string is
        // left untouched when the settings pass.
        if (refusal)
            *refusal = why;
        else
            QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(why));
    }
    Session.Data->UpdateUsedChannels(true);
    return why.empty();
}

void TMainForm::CardRateChanged(TCardSetupFrame* sender)
{
    if (TCommonDaq* daq = Session.Driver(); daq && sender) daq->SetCardRate(sender->Card);
    RefreshCardFrames();
}

void TMainForm::RefreshCardFrames()
{
    // The frames go first and the scale last, since painting the scale reads each frame's
    // MaxRecordLength through GetMaxPostTime.
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->SetMaxRL(false);
        f->ChannelPaintBoxPaint();
    }
    ui_.ScalePaintBox->Repaint();
}

float TMainForm::GetMaxPostTime()
{
    // The data set's own post-trigger time is the floor; a card frame can only raise it. With 2
    // from the data and a frame of maximum length 10 and pre-trigger time 3, the result is 7.
    // Frames without a group are passed over.
    float m = Session.Data->MaxPostTrigTime();
    for (TCardSetupFrame* f : CardSetupFrames)
        if (f->Group) m = std::max(m, float(f->MaxRecordLength) - f->Group->GetPreTrigTime());
    return m;
}

void TMainForm::AcqScalePaintBoxPaint(TPaintBox* sender, TCanvas& canvas)
{
    // One handler serves more than one paint box. Only the setup page's scale shows the longest
    // post time the cards allow; elsewhere the time now set is drawn.
    const bool setup = sender == ui_.ScalePaintBox;
    const double post = setup ? GetMaxPostTime() : Session.Data->MaxPostTrigTime();
    PaintPrePostScale(canvas, sender->width(), sender->height(), Session.Data->MaxPreTrigTime(), post, setup ? "MAX" : "POST");
}

void TMainForm::BoardClick(TCardSetupFrame* sender)
{
    Guarded("MainForm.BoardClick", [&] {
        // popup() returns at once, before anything is chosen, so the frame the menu belongs to has
        // to be kept in a member.
        PopupCardFrame = sender;
        ui_.ChOnOffPopupMenu->popup(QCursor::pos());
    });
}

void TMainForm::AssignTriggerChannel()
{
    try {
        // When the lookup throws, the assignment does not happen: the trigger keeps its former
        // source channel and the user gets the warning.
        Session.Trigger()->SourceChannel = Session.LiveData()->Channels.GetChannel(Session.Trigger()->ChannelID.V[1]);
    } catch (...) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Trigger channel can't be assigned"));
    }
}

void TMainForm::TrigSetupFrame1SourceComboBoxChange()
{
    ui_.TrigSetupFrame1->SourceComboBoxChange();
}

void TMainForm::TrigSetupFrame1TrigBoardComboBoxChange()
{
    ui_.TrigSetupFrame1->TrigBoardComboBoxChange();
}

void TMainForm::TrigSetupFrame1NormPanelClick()
{
    Guarded("MainForm.TrigStupFrameNormPanelClick", [&] { ui_.TrigSetupFrame1->NormPanelClick(); });
}

// ---- storing settings --------------------------------------------------------------

void TMainForm::FileDetailsButtonClick()
{
    Analyse->ShowGlobalHeaderDialog(true, false);
}

void TMainForm::GHDesignItemClick()
{
    Guarded("MainUnit.GlobalHeaderDesign1Click", [&] {
        ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
        // The header copy is also the measure mode's snapshot of the
        // header: entering Measure later keeps the new design.
        RunGlobalHeaderDesigner(HeaderDesignerHost(), this, ui_.ExecHeaderDesigner);
    });
}

// ---- snapshots --------------------------------------------------------------------

void TMainForm::SaveMeasureSnapshot()
{
    // Each stream is emptied before it is written, so nothing of an older, longer snapshot stays
    // behind the new one.
    Session.TriggerSnapshot->Clear();
    Session.Trigger()->WriteToStream(*Session.TriggerSnapshot);
    Session.FrameSnapshot->Clear();
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    // With neither a current frame nor a listed one, the stream stays empty, which
    // RestoreMeasureSnapshot takes as nothing to restore.
    if (f) f->WriteToStream(*Session.FrameSnapshot);
}

void TMainForm::RestoreMeasureSnapshot()
{
    // Saving leaves the streams positioned at their end, so both are rewound before reading. The
    // size tests below keep a restore without an earlier save from reading an empty stream.
    Session.TriggerSnapshot->SetPosition(0);
    Session.FrameSnapshot->SetPosition(0);
    if (Session.TriggerSnapshot->GetSize() > 0) Session.Trigger()->ReadFromStream(*Session.TriggerSnapshot);
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    if (f && Session.FrameSnapshot->GetSize() > 0) {
        f->ReadFromStream(*Session.FrameSnapshot);
        // Set after the read, so in a scope frame these two positions replace whatever the
        // snapshot brought.
        if (auto* sf = dynamic_cast<TDisplayMScopeFrame*>(f)) {
            sf->Graph(1)->C1Line->Position = 2500.0f;
            sf->Graph(1)->C2Line->Position = 7500.0f;
        }
    }
}

// ---- the rest of the storing page ---------------------------------------------------

void TMainForm::SetremonteMode(bool on)
{
    Guarded("MainForm.SetremonteMode", [&] {
        // FormKeyDown reads this flag too: while it is set, the full-screen keys are taken but do
        // nothing.
        Session.RemoteMode = on;
        SetupScreen->FoldStoringSettings(on);
    });
}

void TMainForm::MainNotebookPageChanged()
{
    Guarded("MainForm.MainNotebookPageChanged", [&] {
        if (!ui_.OverviewView) return;
        ui_.OverviewView->setVisible(MainPageName() == "Display" && Session.MainMode == TMainMode::Analyse);
        // isVisible() is also false while a parent widget is hidden, so setVisible(true) alone
        // does not lead to a paint.
        if (ui_.OverviewView->isVisible()) Overview->Paint();
    });
}

void TMainForm::GrtProtocol(std::unique_ptr<remote::TProtocol>& protocol)
{
    Guarded("MainForm.GrtProtocol", [&] {
        // Without remote control the caller's pointer is left as it came.
        if (RemoteControl) protocol = std::make_unique<remote::TScopeServerProto>(*RemoteControl);
    });
}

TGHDesignerHost TMainForm::HeaderDesignerHost()
{
    // The snapshot is handed over as a bare pointer; the session goes on owning it.
    return {GlobalHeaderData, Session.HeaderSnapshot.get(), GlobalHeaderDesignFile};
}

void TMainForm::LoadProgress(int32_t progress)
{
    // At least 1, because the position below divides by it.
    const int32_t groups = std::max(1, Session.Data->Groups.Count());
    TShownProgress& last = shownProgress_;
    // The position is worked out again only when one of its three inputs changes. Every group has
    // an equal share of the bar: with 4 groups, index 1 and progress 40, it is 10 + 25 = 35.
    if (progress != last.Progress || CurrentGroupIndex != last.Group || groups != last.Groups)
        last = {progress, CurrentGroupIndex, groups,
                int32_t(Round(double(progress) / groups + double(CurrentGroupIndex) / groups * 100.0))};
    const int32_t pos = last.Pos;
    // This also carries the wait cursor across groups: with 4 groups, the end of the first (100,
    // index 0) and the start of the second (0, index 1) both give 25, so the restore below is not
    // reached.
    if (pos == ui_.LoadProgressBar->value()) return;
    if (QApplication::overrideCursor() && ui_.LoadProgressBar->value() > 0 && progress == 0)
        QApplication::restoreOverrideCursor();
    else if (!QApplication::overrideCursor() && ui_.LoadProgressBar->value() == 0 && progress >= 1)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // Last, because the cursor tests above need the bar's old value to tell a start from an end.
    // They also check for an override cursor already set, so that only one is stacked here.
    ui_.LoadProgressBar->setValue(pos);
}

} // namespace kv
