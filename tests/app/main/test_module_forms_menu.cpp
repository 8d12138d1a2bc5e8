// The System menu's module entries open the module service forms, and the
// bus master holds its own records again when they have closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "MainWindowRig.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"

using kvtest::MainWindowRig;
using namespace kvtest::window;

TEST(MainWindowModuleForms, ScanAndTerminalOpenFromTheSystemMenu)
{
    MainWindowRig rig;
    kv::TMainForm& form = rig.Open();
    for (QAction* item : {Ui(form).VoskTestScan3, Ui(form).VoskTerminal1}) {
        ASSERT_TRUE(item->isEnabled());
        QString title;
        QTimer::singleShot(100, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                d->reject();
            }
        });
        item->trigger();
        EXPECT_FALSE(title.isEmpty()) << item->text().toStdString();
        EXPECT_EQ(Modules(form)->CurrentRmx, &Modules(form)->ScratchRmx());
        EXPECT_EQ(Modules(form)->CurrentAlgoDue, &Modules(form)->ScratchAlgoDue());
    }
}
