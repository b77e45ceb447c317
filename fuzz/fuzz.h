// What the fuzzing harnesses share: the libFuzzer entry every harness defines, a
// check that stops the run with a message (libFuzzer then keeps the input), and a
// reader that takes numbers from the front of the input.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A promise of the reader under test: when it does not hold, the run stops.
#define FUZZ_CHECK(condition, ...)                                                        \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: promise broken: %s\n  ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                                 \
            fputc('\n', stderr);                                                          \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

// On the harness's own checks: no coverage is gathered there, so that libFuzzer
// neither spends its time on them nor steers by them.
#if defined(__clang__)
#define FUZZ_CHECKING __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_CHECKING
#endif

// Takes values from the front of the input; past its end every value is 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return static_cast<uint32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
    bool Empty() const { return at_ >= size_; }
    // Up to count bytes.
    std::vector<uint8_t> Bytes(size_t count)
    {
        size_t taken = count < size_ - at_ ? count : size_ - at_;
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + taken);
        at_ += taken;
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
