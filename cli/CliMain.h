// The command-line tool's body, below the system's entry point: the arguments
// arrive as UTF-8 (MainPosix.cpp passes them on, MainWin32.cpp converts
// Windows' UTF-16 ones, so that a path with any letters in it works).
#pragma once

int CliMain(int argc, char** argv);
