// The engine's and the front ends' core's errors as Python exceptions, with their texts (naming
// grow's arguments as Python spells them): ValueError for arguments that break a rule, OSError
// for files, MemoryError for "Out of memory".
#pragma once

#include <pybind11/pybind11.h>

// Registers the translation for this module's functions; called while the module is made.
void RegisterErrorTranslation();
