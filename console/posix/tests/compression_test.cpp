// The compression behind the self-unpacking viewer: whatever goes in comes out,
// through the decoder that mirrors the unpacking entry, and the call filter is its
// own inverse. The entry itself is checked by every end-to-end test, which runs
// the compressed viewer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/posix/tools/compression.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RoundTrip {
    const char* Name;
    Bytes Data;
    bool Repetitive = false;  // then less than half of it comes out
};

std::vector<RoundTrip> RoundTrips()
{
    std::mt19937 random(1985);
    Bytes noise(3000), zeros(5000, 0), text, far(70000), calls;
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    for (int i = 0; i < 400; ++i)
        text.insert(text.end(), {'r', 'o', 'w', ' ', static_cast<uint8_t>('0' + i % 10), '\n'});
    for (size_t i = 0; i < far.size(); ++i)  // noise whose first 10000 bytes come again 60000 bytes later
        far[i] = i < 60000 ? static_cast<uint8_t>(random()) : far[i - 60000];
    for (int i = 0; i < 200; ++i)  // calls to a few places, and an E8 cut short at the end
        calls.insert(calls.end(), {0xE8, static_cast<uint8_t>(i * 3), 0xFF, 0xFF, 0xFF, 0x90});
    calls.insert(calls.end(), {0xE8, 0x01, 0x02});
    return {{"empty", {}}, {"one byte", {0xE8}}, {"noise", noise}, {"zeros", zeros, true},
            {"text", text, true}, {"far match", far, false}, {"calls", calls, true}};
}

TEST(Compression, WhatGoesInComesOut)
{
    for (const RoundTrip& test : RoundTrips()) {
        SCOPED_TRACE(test.Name);
        Bytes filtered = test.Data;
        compression::AbsoluteCalls(&filtered, 0x400100);
        Bytes stream = compression::Compress(filtered);
        Bytes back;
        ASSERT_TRUE(compression::Decompress(stream, filtered.size(), &back));
        compression::RelativeCalls(&back, 0x400100);
        EXPECT_EQ(back, test.Data);
        if (test.Repetitive)
            EXPECT_LT(stream.size(), test.Data.size() / 2);
    }
}

TEST(Compression, CallsToOnePlaceLookAlike)
{
    Bytes code = {0xE8, 0xFB, 0x00, 0x00, 0x00, 0x90, 0xE8, 0xF5, 0x00, 0x00, 0x00};  // both call 0x400200
    compression::AbsoluteCalls(&code, 0x400100);
    EXPECT_EQ(Bytes(code.begin() + 1, code.begin() + 5), Bytes(code.begin() + 7, code.begin() + 11));
}

TEST(Compression, ACutStreamIsRefused)
{
    Bytes text(2000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>("the tessera viewer "[i % 19]);
    Bytes stream = compression::Compress(text);
    stream.resize(stream.size() / 2);
    Bytes back;
    EXPECT_FALSE(compression::Decompress(stream, text.size(), &back) && back == text);
}

} // namespace
