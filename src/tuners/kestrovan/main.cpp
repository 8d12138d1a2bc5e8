// KestrovanTuner: edits Setup.ini in its own folder, one window, no arguments.
#include <QApplication>

#include "tuners/kestrovan/MainUnit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kv::TForm1 form;
    form.show();
    return app.exec();
}
