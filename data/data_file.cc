#include "data/data_file.h"

File DataFile;

void BindDataFile() { AssignFile(&DataFile, kDataFileName); }
