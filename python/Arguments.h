// Python arguments as the texts that frostmoss-cli's parser and file functions take, so that a
// value means the same, meets the same limits and fails with the same text in both. AName names
// the argument in the TypeError for a value of the wrong kind.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

// A whole number (int, or anything with __index__, but no bool) in decimals, however large.
std::string IntegerText(const pybind11::handle& AValue, const char* AName);
// A real number (float, int, or anything with __float__) in the shortest text that reads back as
// the same double; nan and inf as such, which the parser refuses.
std::string RealText(const pybind11::handle& AValue, const char* AName);
// A str.
std::string StringText(const pybind11::handle& AValue, const char* AName);
// A file name: a str or an os.PathLike that gives one.
std::string PathText(const pybind11::handle& AValue, const char* AName);
