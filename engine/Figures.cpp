#include "Frostmoss.h"

void TDLAFractal::DrawPointInCentre() {}
void TDLAFractal::DrawRandomPoints(std::int32_t) {}
void TDLAFractal::DrawCircle(std::int32_t) {}
void TDLAFractal::DrawLineAtBottom() {}
void TDLAFractal::DrawLineInMiddle() {}
void TDLAFractal::DrawBoundary() {}
