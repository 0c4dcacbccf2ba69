// The main menu, which owns the run: it starts the dialogue kit, binds the data file, and loops
// over menu, command and pause until the operator leaves with Esc or 0.
#ifndef VERMOLA_APP_MENU_H_
#define VERMOLA_APP_MENU_H_

// Runs the program on a console already made ready. Ends the program with exit code 0.
[[noreturn]] void MainMenu();

#endif  // VERMOLA_APP_MENU_H_
