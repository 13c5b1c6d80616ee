#include "Frostmoss.h"

std::unique_ptr<TPicture> TBitmap::ToGraphicsBitmap() const { return std::make_unique<TPicture>(); }
void TDLAFractal::NormaliseWhite() {}
void TDLAFractal::LoadFromFile(const std::string&) {}
void TDLAFractal::SaveToFile(const std::string&) const {}
