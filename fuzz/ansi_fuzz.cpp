// The ANSI reader on any bytes, for a display that blinks and for one with bright
// backgrounds: no fault (the sanitizers watch every access and every overflow), a
// canvas of at most 10000 rows, the text ends at 1Ah, and where the display blinks
// a cell blinks only when the reader noted blink in use (the packer's warning
// rests on that note).
#include "fuzz/fuzz.h"

#include <string.h>

#include "tools/pack/art.h"

namespace {

FUZZ_CHECKING bool SameRows(const std::vector<Row>& a, const std::vector<Row>& b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(Row)) == 0);
}

FUZZ_CHECKING bool AnyBlinks(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
        for (const Cell& cell : row.Cells)
            if (cell.Attribute & 0x80)
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    for (bool bright : {false, true}) {
        AnsiNotes notes;
        std::vector<Row> rows = ReadAnsi(bytes, bright, notes);
        FUZZ_CHECK(rows.size() <= 10000, "%zu rows", rows.size());
        if (!bright)
            FUZZ_CHECK(notes.BlinkUsed || !AnyBlinks(rows), "a cell blinks, but no blink was noted");
        if (bright)
            continue;
        // What follows an end-of-text byte is never read.
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data, EndOfText, size));
        if (end != nullptr) {
            std::vector<uint8_t> after(bytes.begin(), bytes.begin() + (end - data) + 1);
            after.insert(after.end(), {'\x1b', '[', '2', 'J', 'X'});
            AnsiNotes ignored;
            FUZZ_CHECK(SameRows(ReadAnsi(after, bright, ignored), rows), "the bytes after 1Ah changed the picture");
        }
    }
    return 0;
}
