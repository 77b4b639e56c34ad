#pragma once

// `stowy save`: hands files and links (or the clipboard) to the running app over the
// single-instance channel, starting the app when none runs, waits for the outcome and prints
// one line per item. Gives the exit status: 0 when all were saved or wait for another attempt,
// 1 when any failed, 2 for wrong usage. argv[1] is "save".
int runSaveCommand(int argc, char **argv);

// Whether a command line asks for `stowy save`.
bool isSaveCommand(int argc, char **argv);
