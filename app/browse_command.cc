#include "app/commands.h"

// Placeholder until the command is built.
void BrowseCommand() {}
