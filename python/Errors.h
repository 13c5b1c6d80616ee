// The engine's and the tool's errors as Python exceptions, with their texts: ValueError for
// arguments that break a rule, OSError for files, MemoryError for "Out of memory".
#pragma once

#include <pybind11/pybind11.h>

// Registers the translation for this module's functions; called while the module is made.
void RegisterErrorTranslation();
