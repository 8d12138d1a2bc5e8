// Kestrovan: the transient recorder's main program.
#include "app/main/ProgramBlock.h"

int main(int argc, char** argv)
{
    return kv::RunKestrovan(argc, argv);
}
