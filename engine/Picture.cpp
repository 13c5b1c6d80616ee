#include "Picture.h"

TPicture::TPicture(std::int32_t AWidth, std::int32_t AHeight) : FWidth(AWidth), FHeight(AHeight) {}
