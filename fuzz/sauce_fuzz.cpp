// The SAUCE reader on any file: the art is a prefix of the file; a record is only
// found in the last 128 bytes, its texts within their fields; and writing the
// record back behind the art and reading it again gives the same art and record.
#include "fuzz/fuzz.h"

#include <string.h>

#include <algorithm>

#include "tools/pack/sauce.h"

static bool SameRecord(const SauceRecord& a, const SauceRecord& b)
{
    return a.Title == b.Title && a.Author == b.Author && a.Group == b.Group && a.Date == b.Date &&
           a.DataType == b.DataType && a.FileType == b.FileType && memcmp(a.Info, b.Info, sizeof a.Info) == 0 &&
           a.Flags == b.Flags && a.Comments == b.Comments;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    SplitArt split = SplitSauce(file);
    FUZZ_CHECK(split.Content.size() <= size && std::equal(split.Content.begin(), split.Content.end(), data),
               "the art is not the start of the file");
    if (!split.Sauce) {
        FUZZ_CHECK(split.Content == file, "a file without a record lost bytes");
        return 0;
    }
    const SauceRecord& sauce = *split.Sauce;
    FUZZ_CHECK(size >= SauceRecordBytes && memcmp(data + size - SauceRecordBytes, "SAUCE", 5) == 0,
               "a record found where none ends the file");
    FUZZ_CHECK(split.Content.size() + SauceRecordBytes + (sauce.Comments.empty() ? 0 : 5 + 64 * sauce.Comments.size()) <= size,
               "the art overlaps the record or its comments");
    FUZZ_CHECK(sauce.Title.size() <= 35 && sauce.Author.size() <= 20 && sauce.Group.size() <= 20 && sauce.Date.size() <= 8,
               "a text longer than its field");
    FUZZ_CHECK(sauce.Comments.size() <= 255, "%zu comment lines", sauce.Comments.size());
    for (const std::string& line : sauce.Comments)
        FUZZ_CHECK(line.size() <= SauceCommentBytes, "a comment line of %zu characters", line.size());

    std::vector<uint8_t> again = split.Content;
    AppendSauce(again, sauce);
    SplitArt reread = SplitSauce(again);
    FUZZ_CHECK(reread.Content == split.Content, "the art changed when its record was written back");
    FUZZ_CHECK(reread.Sauce && SameRecord(*reread.Sauce, sauce), "the record changed when written back");
    FUZZ_CHECK(reread.Sauce->FileSize == split.Content.size(), "the file size written is not the art's");
    return 0;
}
