// The program's error classes. Every failure the user can meet is one of these, and its
// message is the exact text the program shows in its error box.
#pragma once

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

// Memory that cannot be had: "Out of memory".
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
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

// A file that ends before what its headers announce: "Stream read error".
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
};

// Writing a file failed: "Stream write error".
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
};

// A file that cannot be opened: Cannot open file "<path>". <reason>
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& AFileName, const std::string& AReason)
        : Exception("Cannot open file \"" + AFileName + "\". " + AReason) {}
};

// A file that cannot be created: Cannot create file "<path>". <reason>
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& AFileName, const std::string& AReason)
        : Exception("Cannot create file \"" + AFileName + "\". " + AReason) {}
};
