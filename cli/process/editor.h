// The user's text editor, for edit: chosen as crontab -e and vipw choose it, and run on a file
// until it ends.
#ifndef VERMOLA_CLI_PROCESS_EDITOR_H_
#define VERMOLA_CLI_PROCESS_EDITOR_H_

#include <string>

// $VISUAL, else $EDITOR (the first of them that is set and not empty), else editor when a
// program of that name is on PATH, else vi.
std::string ChosenEditor();

// Runs editor on the file path, as the shell runs a command line after exec (so that "emacs -nw"
// or "code --wait" serve, the editor in the shell's place), on the process's own terminal, and
// waits for it to end; meanwhile Ctrl-C and Ctrl-\ go to the editor alone, and a termination signal
// that ends this program ends the editor first (cli/process/process.h). The editor gets the signals
// as this program got them, not as it has them. True when it ended with status 0; otherwise false
// with *error saying how it ended.
[[nodiscard]] bool RunEditor(const std::string& editor, const std::string& path,
                             std::string* error);

#endif  // VERMOLA_CLI_PROCESS_EDITOR_H_
