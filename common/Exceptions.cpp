#include "Exceptions.h"

#include <system_error>

EOSError::EOSError(int AErrorCode)
    : Exception(std::system_category().message(AErrorCode)), FErrorCode(AErrorCode) {}
