// The compression of the terminal viewer's code: LZ77 matches and literals, each
// bit coded with an adaptive binary range coder, the parse chosen for the fewest
// bits. The format is what console/posix/tools/unpack_x86_64.S decodes:
//
//   per step, until the output is complete:
//     IsMatch[after a match]                 0: a literal, 1: a match
//     literal: 8 bits, high bit first, on a bit tree selected by the top 3 bits
//              of the byte before it (the byte before the output's start is 0)
//     match:   after a literal, IsRepeat: 1 reuses the last distance
//              else the distance, then the length - 1, each as an interleaved
//              Elias-gamma code (DecodeGamma below)
//
// Each probability is 11 bits (of 2048) and moves a 32nd of the way to each bit
// coded with it; the range coder is LZMA's, without its leading zero byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace compression {

// The probabilities' layout, shared with the decoder: 16-bit entries.
constexpr unsigned LiteralContexts = 8;
constexpr unsigned Literals = 0;                          // 8 x 256: one bit tree per context
constexpr unsigned IsMatch = Literals + LiteralContexts * 256;  // 2: after a literal, after a match
constexpr unsigned IsRepeat = IsMatch + 2;
constexpr unsigned Distances = IsRepeat + 1;              // 64: continue and data bit per step
constexpr unsigned Lengths = Distances + 64;              // 64
constexpr unsigned ProbabilityCount = Lengths + 64;
constexpr unsigned MinimumMatch = 2;
constexpr uint32_t MaximumMatch = 0xFFFF;

// The compressed form of data. The decoder must be told data.size().
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data);
// The reverse, as the decoder does it; false when the stream is cut short or a
// match reaches before the start.
bool Decompress(const std::vector<uint8_t>& stream, size_t size, std::vector<uint8_t>* data);

// x86 call targets from relative to absolute: each E8 byte's 32-bit operand gets
// the address after it (address of data[0] is origin) added; the decoder
// subtracts it again. The opcode bytes stay as they are, so both directions skip
// the same operands. Calls to the same procedure then have the same bytes.
void AbsoluteCalls(std::vector<uint8_t>* data, uint32_t origin);
void RelativeCalls(std::vector<uint8_t>* data, uint32_t origin);

}  // namespace compression
