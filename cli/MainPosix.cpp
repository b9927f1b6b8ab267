#include "CliMain.h"

int main(int argc, char** argv)
{
    return CliMain(argc, argv);
}
