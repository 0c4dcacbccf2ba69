#include "app/commands.h"

// Placeholders until the commands are built.
void DeleteCommand() {}
void ViewCommand() {}
