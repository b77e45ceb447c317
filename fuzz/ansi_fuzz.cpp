// The ANSI reader on any bytes: no fault (the sanitizers watch every access and
// every overflow), a canvas of at most 10000 rows, and the text ends at 1Ah.
#include "fuzz/fuzz.h"

#include <string.h>

#include "tools/pack/art.h"

static bool SameRows(const std::vector<Row>& a, const std::vector<Row>& b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(Row)) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<Row> rows = ReadAnsi(bytes);
    FUZZ_CHECK(rows.size() <= 10000, "%zu rows", rows.size());

    // What follows an end-of-text byte is never read.
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data, EndOfText, size));
    if (end != nullptr) {
        std::vector<uint8_t> after(bytes.begin(), bytes.begin() + (end - data) + 1);
        after.insert(after.end(), {'\x1b', '[', '2', 'J', 'X'});
        FUZZ_CHECK(SameRows(ReadAnsi(after), rows), "the bytes after 1Ah changed the picture");
    }
    return 0;
}
