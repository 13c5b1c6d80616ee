#include "Frostmoss.h"

void TDLAFractal::Start() {}
void TDLAFractal::Stop() {}
