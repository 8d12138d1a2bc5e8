// MarlowinTuner: edits Setup6.ini of the sibling product, in the folder of
// this program.
#include "tuners/marlowin/MainUnit.h"
#include "tuners/marlowin/TunerRules.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("MarlowinTuner");
    kv::marlowin::TForm1 form(kv::marlowin::IniPathIn(QCoreApplication::applicationDirPath().toStdString()));
    form.show();
    return app.exec();
}
