/*
 * Builds the texts that error messages carry: byte counts grouped in threes, and the system's own
 * words for error numbers.
 */
#include "Exceptions.h"

#include <system_error>

EOSError::EOSError(int AErrorCode) : Exception(std::system_category().message(AErrorCode)), FErrorCode(AErrorCode)
{
}

namespace {

// 1234567 as "1 234 567".
std::string Grouped(std::int64_t AValue)
{
    std::string Digits = std::to_string(AValue < 0 ? -AValue : AValue);
    // Works from the right, so that a space put in does not shift the places still to come:
    // 1234567 gets one at 4, then at 1. The index is signed because it ends at zero or below.
    for (std::ptrdiff_t At = static_cast<std::ptrdiff_t>(Digits.size()) - 3; At > 0; At -= 3)
        Digits.insert(static_cast<std::size_t>(At), " ");
    return AValue < 0 ? "-" + Digits : Digits;
}

} // namespace

std::string FileEndsText(std::int64_t AHave, std::int64_t AExpected)
{
    std::string Text = "the file ends after " + Grouped(AHave);
    if (AExpected >= 0)
        Text += " of " + Grouped(AExpected);
    return Text + " bytes";
}

std::string SystemErrorText(int AErrorNumber)
{
    return std::system_category().message(AErrorNumber);
}

EWriteError WriteFailure(int AErrorNumber)
{
    return AErrorNumber != 0 ? EWriteError(SystemErrorText(AErrorNumber)) : EWriteError();
}
