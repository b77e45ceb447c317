// The compression of the terminal viewer's code; see compression.h.
#include "console/posix/tools/compression.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace compression {

namespace {

// Each probability is the chance of a 0 bit as a fraction of 2048; the encoder and decoder give
// bit 0 the share bound = (range >> 11) * p of the range.
constexpr unsigned ProbabilityBits = 11;
constexpr uint16_t Even = 1 << (ProbabilityBits - 1);  // 1024: both bits equally likely
constexpr unsigned MoveBits = 5;
// The range is widened by a byte whenever it falls below 2^24, so a bound always keeps at least 13
// bits of precision.
constexpr uint32_t Top = 1u << 24;

using Probabilities = std::vector<uint16_t>;

// Moves the probability a 32nd of its distance toward the bit seen: from 1024, a 0 gives 1024 +
// (1024 >> 5) = 1056 and a 1 gives 1024 - 32 = 992. Near either end the step rounds to zero, so p
// never reaches 0 or 2048.
void Adapt(uint16_t* probability, int bit)
{
    if (bit == 0)
        *probability = static_cast<uint16_t>(*probability + (((1 << ProbabilityBits) - *probability) >> MoveBits));
    else
        *probability = static_cast<uint16_t>(*probability - (*probability >> MoveBits));
}

// LZMA's range encoder: a carry into bytes already written is kept back in Cache
// and the run of FFh bytes after it.
class Encoder {
public:
    // A 0 keeps the lower part [low, low + bound) of the interval and a 1 the upper part. Bits
    // must be coded with the same probability entries, in the same order, as the decoder reads
    // them.
    void Bit(uint16_t* probability, int bit)
    {
        uint32_t bound = (range_ >> ProbabilityBits) * *probability;
        if (bit == 0) {
            range_ = bound;
        } else {
            low_ += bound;
            range_ -= bound;
        }
        Adapt(probability, bit);
        while (range_ < Top) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    // Five shifts push out the four bytes still held in low, plus the cached byte and any FFh
    // bytes pending behind it.
    std::vector<uint8_t> Finish()
    {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
        out_.erase(out_.begin());  // always 0: the decoder starts with the four bytes after it
        return out_;
    }

private:
    // Writes the top byte of low once no later carry can change it. A byte of FFh with no carry is
    // held back, because a carry would turn it into 00 and add 1 to the byte before it. With cache
    // 12h, two pending FFh bytes and a carry of 1, the loop writes 13 00 00.
    void ShiftLow()
    {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t byte = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--pending_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++pending_;
        // Keeps the lower 24 bits, shifted up a byte; the byte above them has gone to the cache or
        // the pending count.
        low_ = (low_ & 0x00FFFFFF) << 8;
    }
    // The type is 64 bits so that bit 32 can hold the carry from low_ += bound.
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    // The number of bytes not yet written: the cached byte plus the FFh bytes after it.
    uint64_t pending_ = 1;
    std::vector<uint8_t> out_;
};

class Decoder {
public:
    // Only a reference to the stream is kept, so the stream must outlive the decoder. The first
    // four bytes fill code_ because Finish drops the encoder's leading byte.
    explicit Decoder(const std::vector<uint8_t>& stream) : stream_(stream)
    {
        for (int i = 0; i < 4; ++i)
            code_ = code_ << 8 | Next();
    }
    // The decoder widens the range before each bit rather than after it, as the encoder does, so
    // both sides see the same range for every bit.
    int Bit(uint16_t* probability)
    {
        if (range_ < Top) {
            range_ <<= 8;
            code_ = code_ << 8 | Next();
        }
        uint32_t bound = (range_ >> ProbabilityBits) * *probability;
        // A code below the bound lies in bit 0's lower part of the interval.
        int bit = code_ >= bound;
        if (bit == 0) {
            range_ = bound;
        } else {
            code_ -= bound;
            range_ -= bound;
        }
        Adapt(probability, bit);
        return bit;
    }
    bool Overrun() const { return at_ > stream_.size() + 4; }  // the decoder reads a little ahead

private:
    // Past the end it reads zeros but still counts at_, so Overrun can tell how far the reads have
    // gone.
    uint8_t Next() { return at_ < stream_.size() ? stream_[at_++] : (++at_, 0); }
    const std::vector<uint8_t>& stream_;
    size_t at_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint32_t code_ = 0;
};

// The bits of an interleaved Elias-gamma code for value >= 1: below the highest
// set bit, from the top, a 1 (go on) and the bit; then a 0 (stop).
template <typename Emit>
void GammaBits(uint32_t value, Emit emit)
{
    // For value 5 (101b) the top bit is implied and the calls are (0,1) (1,0) (2,1) (3,1) (4,0).
    // For value 1 only (0,0) is emitted. A 31-bit value reaches index 62, which still lies within
    // a 64-entry block.
    int step = 0;
    for (int k = 30 - __builtin_clz(value); k >= 0; --k, ++step) {
        emit(2 * step, 1);
        emit(2 * step + 1, value >> k & 1);
    }
    emit(2 * step, 0);
}

// The top three bits of the previous byte pick one of the eight literal trees.
unsigned LiteralContext(const std::vector<uint8_t>& data, size_t at) { return at == 0 ? 0 : data[at - 1] >> 5; }

struct Step {
    uint32_t Distance;  // 0 for a literal
    uint32_t Length;
};

// Codes the steps, adapting probabilities as it goes (left in *probabilities).
std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, const std::vector<Step>& steps, Probabilities* probabilities)
{
    Probabilities& p = *probabilities;
    // Every call starts from even probabilities, as the decoder does. The adapted values are left
    // behind for the next round's Parse to price with.
    p.assign(ProbabilityCount, Even);
    Encoder encoder;
    size_t at = 0;
    // Selects one of the two IsMatch entries. After a match no IsRepeat bit is coded, and the
    // distance always is.
    int afterMatch = 0;
    uint32_t lastDistance = 0;
    for (const Step& step : steps) {
        encoder.Bit(&p[IsMatch + afterMatch], step.Distance != 0);
        if (step.Distance == 0) {
            // Node indexes run from 1 to 255 within the context's 256 entries; after 8 bits the
            // node is 256 + byte, which is how the decoder recovers the byte.
            unsigned tree = Literals + LiteralContext(data, at) * 256, node = 1;
            for (int k = 7; k >= 0; --k) {
                int bit = data[at] >> k & 1;
                encoder.Bit(&p[tree + node], bit);
                node = node * 2 + bit;
            }
            at += 1;
            afterMatch = 0;
            continue;
        }
        bool repeat = false;
        if (!afterMatch) {
            // lastDistance starts at 0 and match distances are at least 1, so the first match is
            // never a repeat.
            repeat = step.Distance == lastDistance;
            encoder.Bit(&p[IsRepeat], repeat);
        }
        if (!repeat)
            GammaBits(step.Distance, [&](unsigned i, int bit) { encoder.Bit(&p[Distances + i], bit); });
        // Lengths are at least MinimumMatch (2), so length - 1 is at least 1, as the gamma code
        // needs.
        GammaBits(step.Length - 1, [&](unsigned i, int bit) { encoder.Bit(&p[Lengths + i], bit); });
        lastDistance = step.Distance;
        at += step.Length;
        afterMatch = 1;
    }
    return encoder.Finish();
}

// For each position, the matches worth a thought: from the nearest back, each
// one longer than all nearer ones.
std::vector<std::vector<Step>> FindMatches(const std::vector<uint8_t>& data)
{
    // Each bucket is keyed by the exact two-byte pair, so every earlier position in it already
    // matches the first two bytes.
    std::vector<std::vector<Step>> matches(data.size());
    std::vector<std::vector<uint32_t>> seen(1 << 16);
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        std::vector<uint32_t>& earlier = seen[data[i] << 8 | data[i + 1]];
        // A match is recorded only when it beats best, so the shortest one recorded has
        // MinimumMatch bytes.
        uint32_t best = MinimumMatch - 1;
        unsigned looked = 0;
        // Candidates are tried newest first, and at most 4096 per position, which bounds the time
        // spent on long runs of the same pair.
        for (auto j = earlier.rbegin(); j != earlier.rend() && ++looked <= 4096; ++j) {
            // A candidate can only be longer than best if the byte at offset best also matches. *j
            // < i, so *j + best stays inside the data.
            if (i + best >= data.size() || data[*j + best] != data[i + best])
                continue;  // cannot be longer than the best so far
            uint32_t length = 0;
            // The match may run into the current position (for example distance 1 over a run),
            // which the decoder's byte-by-byte copy reproduces.
            while (i + length < data.size() && length < MaximumMatch && data[*j + length] == data[i + length])
                ++length;
            if (length > best) {
                best = length;
                matches[i].push_back(Step{static_cast<uint32_t>(i - *j), length});
            }
        }
        // A position is added only after its own search, so it never matches itself.
        earlier.push_back(static_cast<uint32_t>(i));
    }
    return matches;
}

// The cheapest steps by the prices of the given probabilities (bits, as -log2 of
// the chance), from the end backwards, with whether the step before was a match
// as the state. The last distance's saving is left out of the prices.
std::vector<Step> Parse(const std::vector<uint8_t>& data, const std::vector<std::vector<Step>>& matches, const Probabilities& p)
{
    // For p = 1536 a 0 costs about 0.415 bits and a 1 costs 2 bits; for p = 1024 each bit costs 1.
    auto price = [&](unsigned index, int bit) {
        double chance = p[index] / double(1 << ProbabilityBits);
        return -log2(bit == 0 ? chance : 1 - chance);
    };
    auto gammaPrice = [&](unsigned base, uint32_t value) {
        double total = 0;
        GammaBits(value, [&](unsigned i, int bit) { total += price(base + i, bit); });
        return total;
    };
    size_t n = data.size();
    std::vector<double> lengthPrice(std::min<size_t>(n, MaximumMatch) + 1, 0);
    for (uint32_t length = MinimumMatch; length < lengthPrice.size(); ++length)
        lengthPrice[length] = gammaPrice(Lengths, length - 1);
    // cost[s][i] is the cheapest bit count for data[i..n) when the step before i was a literal (s
    // = 0) or a match (s = 1); cost[*][n] is 0.
    std::vector<double> cost[2] = {std::vector<double>(n + 1, 0), std::vector<double>(n + 1, 0)};
    std::vector<Step> choice[2] = {std::vector<Step>(n), std::vector<Step>(n)};
    for (size_t i = n; i-- > 0;) {
        unsigned tree = Literals + LiteralContext(data, i) * 256, node = 1;
        double literal = 0;
        for (int k = 7; k >= 0; --k) {
            int bit = data[i] >> k & 1;
            literal += price(tree + node, bit);
            node = node * 2 + bit;
        }
        for (int afterMatch = 0; afterMatch < 2; ++afterMatch) {
            // A literal moves to state 0 at i + 1; a match moves to state 1 at i + length.
            double best = price(IsMatch + afterMatch, 0) + literal + cost[0][i + 1];
            Step chosen = {0, 1};
            for (const Step& match : matches[i]) {
                // The IsRepeat 0 bit is priced only after a literal, matching what Encode writes.
                double base = price(IsMatch + afterMatch, 1) + (afterMatch ? 0 : price(IsRepeat, 0)) +
                              gammaPrice(Distances, match.Distance);
                // Every length up to 64, then the whole match only: long runs are not worth splitting.
                for (uint32_t length = MinimumMatch; length <= match.Length;
                     length = length < 64 || length == match.Length ? length + 1 : match.Length) {
                    // A match never runs past the data's end, so i + length stays at most n.
                    double total = base + lengthPrice[length] + cost[1][i + length];
                    if (total < best) {
                        best = total;
                        chosen = Step{match.Distance, length};
                    }
                }
            }
            cost[afterMatch][i] = best;
            choice[afterMatch][i] = chosen;
        }
    }
    std::vector<Step> steps;
    int afterMatch = 0;
    // Follows the choices from the start, switching state by the kind of each step. The lengths
    // add up to exactly n.
    for (size_t i = 0; i < n; i += steps.back().Length) {
        steps.push_back(choice[afterMatch][i]);
        afterMatch = steps.back().Distance != 0;
    }
    return steps;
}

}  // namespace

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data)
{
    // Matches depend on the data only, so they are found once for all rounds.
    std::vector<std::vector<Step>> matches = FindMatches(data);
    Probabilities probabilities(ProbabilityCount, Even);
    std::vector<uint8_t> best;
    // Each round prices the parse by the probabilities the previous one ended with.
    for (int round = 0; round < 4; ++round) {
        std::vector<Step> steps = Parse(data, matches, probabilities);
        std::vector<uint8_t> stream = Encode(data, steps, &probabilities);
        // Each stream starts from even probabilities, so any round's output decodes alone; the
        // shortest one is kept.
        if (best.empty() || stream.size() < best.size())
            best = stream;
    }
    return best;
}

// Reads the same probability entries in the same order as Encode writes them, so each Bit call
// adapts the entry the encoder adapted.
bool Decompress(const std::vector<uint8_t>& stream, size_t size, std::vector<uint8_t>* data)
{
    Probabilities p(ProbabilityCount, Even);
    Decoder decoder(stream);
    data->clear();
    int afterMatch = 0;
    uint32_t lastDistance = 0;
    while (data->size() < size) {
        if (!decoder.Bit(&p[IsMatch + afterMatch])) {
            unsigned tree = Literals + (data->empty() ? 0 : data->back() >> 5) * 256, node = 1;
            // The node starts at 1 and ends at 256 + byte; the cast drops the 256.
            while (node < 256)
                node = node * 2 + decoder.Bit(&p[tree + node]);
            data->push_back(static_cast<uint8_t>(node));
            afterMatch = 0;
        } else {
            auto gamma = [&](unsigned base) {
                uint32_t value = 1;
                // Reverses GammaBits, starting from the implied top bit. Reading stops once value
                // reaches 2^24, so the index stays within the 64-entry block even on a corrupt
                // stream.
                for (unsigned step = 0; value < (1u << 24) && decoder.Bit(&p[base + 2 * step]); ++step)
                    value = value * 2 + decoder.Bit(&p[base + 2 * step + 1]);
                return value;
            };
            // The IsRepeat bit is read only after a literal, in the encoder's order; otherwise a
            // new distance replaces lastDistance.
            if (afterMatch || !decoder.Bit(&p[IsRepeat]))
                lastDistance = gamma(Distances);
            uint32_t length = gamma(Lengths) + 1;
            if (lastDistance == 0 || lastDistance > data->size())
                return false;
            // Copying one byte at a time lets a match overlap its own output: distance 1 with
            // length 5 repeats the last byte five times.
            for (uint32_t k = 0; k < length; ++k) {
                uint8_t byte = (*data)[data->size() - lastDistance];
                data->push_back(byte);
            }
            afterMatch = 1;
        }
        if (decoder.Overrun())
            return false;
    }
    // Trims whatever a final match copied beyond size.
    data->resize(size);
    return true;
}

// With origin 1000h, an E8 at offset 10h with operand 20h becomes 20h + 1000h + 10h + 5 = 1035h.
// The sum wraps modulo 2^32.
void AbsoluteCalls(std::vector<uint8_t>* data, uint32_t origin)
{
    std::vector<uint8_t>& d = *data;
    for (size_t i = 0; i + 5 <= d.size(); ++i) {
        if (d[i] != 0xE8)
            continue;
        uint32_t operand;
        // The operand is copied because it may be unaligned; it is read in host byte order.
        memcpy(&operand, &d[i + 1], 4);
        operand += origin + static_cast<uint32_t>(i) + 5;
        memcpy(&d[i + 1], &operand, 4);
        // Skips the operand, so an E8 byte inside it is not taken as an opcode.
        i += 4;
    }
}

// Subtracts the same amount modulo 2^32, so 1035h at offset 10h with origin 1000h returns to 20h.
void RelativeCalls(std::vector<uint8_t>* data, uint32_t origin)
{
    std::vector<uint8_t>& d = *data;
    for (size_t i = 0; i + 5 <= d.size(); ++i) {
        if (d[i] != 0xE8)
            continue;
        uint32_t operand;
        memcpy(&operand, &d[i + 1], 4);
        operand -= origin + static_cast<uint32_t>(i) + 5;
        memcpy(&d[i + 1], &operand, 4);
        i += 4;
    }
}

}  // namespace compression
