// SHA-256 of a byte string, as hexadecimal: the fingerprint that pins a picture in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string Sha256Hex(const std::uint8_t* AData, std::size_t ASize);
