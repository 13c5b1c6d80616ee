// The program's error classes. Every failure the user can meet is one of these, and its
// message is the exact text the program shows in its error box.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Root of the program's errors.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& AMessage) : std::runtime_error(AMessage) {}
};

// A value outside the range an operation accepts: "Range check error".
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

// Memory that cannot be had: "Out of memory", and what could not be had when that is known
// ("Out of memory: a picture of 40000 x 40000 pixels").
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
    explicit EOutOfMemory(const std::string& AWhat) : Exception("Out of memory: " + AWhat) {}
};

// A failure of the operating system, with its error number and the system's own text.
class EOSError : public Exception {
public:
    explicit EOSError(int AErrorCode);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// A file that holds no picture we can make: "Bitmap image is not valid".
class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};

// A file that ends before what its headers announce: "Stream read error", and the cause when
// it is known ("Stream read error: the file ends after 1 234 of 5 678 bytes").
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
    explicit EReadError(const std::string& ACause) : Exception("Stream read error: " + ACause) {}
};

// Writing a file failed: "Stream write error", and the system's reason when there is one
// ("Stream write error: No space left on device").
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
    explicit EWriteError(const std::string& ACause) : Exception("Stream write error: " + ACause) {}
};

// "the file ends after 1 234 of 5 678 bytes", the figures grouped in threes for the eye; a
// reader that does not know the whole size gives a negative AExpected ("... after 1 234 bytes").
std::string FileEndsText(std::int64_t AHave, std::int64_t AExpected);
// The system's text for an error number (errno), "No space left on device".
std::string SystemErrorText(int AErrorNumber);
// The error of a write that failed with the error number AErrorNumber (errno as the write left
// it): EWriteError with the system's text, or without a cause for 0.
EWriteError WriteFailure(int AErrorNumber);

// A file that cannot be opened: Cannot open file "<path>". <reason>
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& AFileName, const std::string& AReason)
        : Exception("Cannot open file \"" + AFileName + "\". " + AReason)
    {
    }
};

// A file that cannot be created: Cannot create file "<path>". <reason>
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& AFileName, const std::string& AReason)
        : Exception("Cannot create file \"" + AFileName + "\". " + AReason)
    {
    }
};

// A long step that ended early because its caller asked it to stop (Ctrl+C, a closing window).
class EInterrupted : public Exception {
public:
    EInterrupted() : Exception("Interrupted") {}
};
