// SHA-256 (FIPS 180-4), plainly, for test fingerprints.
#include "Sha256.h"

#include <array>
#include <bit>
#include <cstdio>
#include <vector>

namespace {

constexpr std::array<std::uint32_t, 64> RoundConstants = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b,
    0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc,
    0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1,
    0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814,
    0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Mixes one block into AState. ABlock must point to 64 readable bytes; blocks have to be passed in
// message order, because each result is the next call's start.
void Compress(std::array<std::uint32_t, 8>& AState, const std::uint8_t* ABlock)
{
    std::array<std::uint32_t, 64> W{};
    // Bytes are joined with the most significant first, whatever the machine's byte order: 61 62
    // 63 80 becomes 0x61626380.
    for (int I = 0; I < 16; ++I)
        W[I] = std::uint32_t{ABlock[4 * I]} << 24 | std::uint32_t{ABlock[4 * I + 1]} << 16
            | std::uint32_t{ABlock[4 * I + 2]} << 8 | ABlock[4 * I + 3];
    for (int I = 16; I < 64; ++I) {
        const std::uint32_t S0 = std::rotr(W[I - 15], 7) ^ std::rotr(W[I - 15], 18) ^ (W[I - 15] >> 3);
        const std::uint32_t S1 = std::rotr(W[I - 2], 17) ^ std::rotr(W[I - 2], 19) ^ (W[I - 2] >> 10);
        W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    // The binding is to a copy, so AState keeps its old values for the addition at the end.
    auto [A, B, C, D, E, F, G, H] = AState;
    for (int I = 0; I < 64; ++I) {
        const std::uint32_t T1 = H + (std::rotr(E, 6) ^ std::rotr(E, 11) ^ std::rotr(E, 25)) + ((E & F) ^ (~E & G))
            + RoundConstants[I] + W[I];
        const std::uint32_t T2 = (std::rotr(A, 2) ^ std::rotr(A, 13) ^ std::rotr(A, 22))
            + ((A & B) ^ (A & C) ^ (B & C));
        // The shift runs from H back to A, so each variable takes its neighbour's value before
        // that is overwritten.
        H = G;
        G = F;
        F = E;
        E = D + T1;
        D = C;
        C = B;
        B = A;
        A = T1 + T2;
    }
    const std::array<std::uint32_t, 8> Add{A, B, C, D, E, F, G, H};
    for (int I = 0; I < 8; ++I)
        AState[I] += Add[I];
}

} // namespace

std::string Sha256Hex(const std::uint8_t* AData, std::size_t ASize)
{
    std::array<std::uint32_t, 8> State = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t Whole = ASize / 64 * 64;
    for (std::size_t At = 0; At < Whole; At += 64)
        Compress(State, AData + At);
    // The tail, the 0x80 byte and the length in bits, in one or two blocks.
    std::vector<std::uint8_t> Tail(AData + Whole, AData + ASize);
    Tail.push_back(0x80);
    // Stopping at 56 leaves 8 bytes for the length. A 3-byte tail pads to 56 and makes one block;
    // a 60-byte tail is past 56 once 0x80 is added, so it pads to 120 and makes two.
    while (Tail.size() % 64 != 56)
        Tail.push_back(0);
    const std::uint64_t Bits = static_cast<std::uint64_t>(ASize) * 8;
    // The length goes in with its highest byte first.
    for (int Shift = 56; Shift >= 0; Shift -= 8)
        Tail.push_back(static_cast<std::uint8_t>(Bits >> Shift));
    for (std::size_t At = 0; At < Tail.size(); At += 64)
        Compress(State, Tail.data() + At);
    std::string Hex;
    for (const std::uint32_t Word : State) {
        // Eight digits and the terminating zero. The padding in %08x keeps leading zeros, so the
        // result has 64 characters.
        char Text[9];
        std::snprintf(Text, sizeof Text, "%08x", Word);
        Hex += Text;
    }
    return Hex;
}
