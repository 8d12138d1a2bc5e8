// The analyse page: the stored blocks of the shown time window and the
// overview graph's window.
#include <QProgressBar>

#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/Utils.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"

namespace kv {

void TMainForm::UpdateProgress()
{
    if (MainMode_ == 1) return;
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
    if (!f || !LoadEngine2->Container) return;
    TScopeGraph* g = f->Graph(1);
    for (int i = 0; i < Data->Groups.Count(); ++i) {
        CurrentGroupIndex = i;
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(Data->Groups[i]))
            LoadEngine2->LoadViewBlocks(sg, g->XAxis->Min, g->XAxis->Max);
    }
    LoadProgressBar->setValue(0);
}

void TMainForm::OverviewMoved()
{
    Guarded("MainForm.OverviewMoved", [&] {
        auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
        if (!f || !Overview) return;
        const double pre = Data->MaxPreTrigTime(), post = Data->MaxPostTrigTime();
        if (pre + post <= 0) return;
        TScopeGraph* g = f->Graph(1);
        g->PosFraction = float((pre + Overview->WindowStart) / (pre + post));
        g->ChangeTimeScale(g);
        g->Paint();
    });
}

} // namespace kv
