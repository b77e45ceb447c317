// SAUCE records: where the art ends (1Ah, comment block, record) and what the
// record's fields hold; and the writer agreeing with the container's trailer.
#include "tools/pack/tests/support.h"

#include "tools/pack/container_writer.h"

namespace {

// Builds a record whose author, group, date, data type and file type are fixed, so the cases below
// differ only in their title or in the fields they set afterwards.
SauceRecord Named(const std::string& title)
{
    SauceRecord sauce;
    sauce.Title = title;
    sauce.Author = "Author";
    sauce.Group = "Group";
    sauce.Date = "19960704";
    sauce.DataType = SauceCharacter;
    sauce.FileType = SauceFileAnsi;
    return sauce;
}

// Takes a by value and appends b, so neither caller's vector is changed.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the split table: the whole file, the art expected before any record, whether a record
// must be found, and the comments it must carry.
struct SplitCase {
    const char* Name;
    std::vector<uint8_t> File;
    std::vector<uint8_t> Content;
    bool HasRecord;
    std::vector<std::string> Comments;
};

TEST(Sauce, SplitsTheArtFromTheRecord)
{
    SauceRecord withComments = Named("Commented");
    withComments.Comments = {"first line", "second line, longer"};
    SauceRecord claimsComments = Named("Claims");
    claimsComments.Comments = {"x", "y", "z"};
    // A record whose comment count says 3 but whose block is missing: the count is
    // not believed, and the art still ends at the 1Ah before the record.
    std::vector<uint8_t> noBlock = WithSauce(Bytes("art"), claimsComments);
    // Keeps the first four bytes ("art" and its 1Ah) and the last 128 bytes (the record), and
    // drops everything between them, which is the comment block.
    noBlock.erase(noBlock.begin() + 4, noBlock.end() - 128);
    // No art and no 1Ah, so the file is the 128-byte record alone and the expected art is empty.
    std::vector<uint8_t> record = WithSauce({}, Named("Only"), false);

    // In "record without 1Ah" the 1Ah sits inside the art, not just before the record, so it stays
    // art. The SAUCE00 file is 207 bytes, and its last 128 bytes do not start with "SAUCE00", so
    // no record is found. The 12-byte file is too short to hold one.
    const SplitCase cases[] = {
        {"no record: every byte is art, a last 1Ah too", Bytes("ab\x1a"), Bytes("ab\x1a"), false, {}},
        {"record after 1Ah", WithSauce(Bytes("hello"), Named("T")), Bytes("hello"), true, {}},
        {"record without 1Ah", WithSauce(Bytes("hello\x1a!"), Named("T"), false), Bytes("hello\x1a!"), true, {}},
        {"comment block", WithSauce(Bytes("art"), withComments), Bytes("art"), true, {"first line", "second line, longer"}},
        {"comment count without its block", noBlock, Bytes("art"), true, {}},
        {"a record and nothing else", record, {}, true, {}},
        {"SAUCE inside the art is no record", Concat(Bytes("SAUCE00"), std::vector<uint8_t>(200, 'x')),
         Concat(Bytes("SAUCE00"), std::vector<uint8_t>(200, 'x')), false, {}},
        {"shorter than a record", Bytes("SAUCE00 tiny"), Bytes("SAUCE00 tiny"), false, {}},
    };
    for (const SplitCase& test : cases) {
        SCOPED_TRACE(test.Name);
        SplitArt split = SplitSauce(test.File);
        EXPECT_EQ(split.Content, test.Content);
        // ASSERT ends the test on a mismatch, so Sauce is never dereferenced below when it is
        // empty.
        ASSERT_EQ(split.Sauce.has_value(), test.HasRecord);
        if (test.HasRecord) {
            EXPECT_EQ(split.Sauce->Comments, test.Comments);
        }
    }
}

TEST(Sauce, FieldsReadBackAsWritten)
{
    // The title is exactly 35 characters and the author exactly 20, so each fills its whole field
    // and leaves no padding to strip.
    SauceRecord sauce = Named("A title of thirty-five characters!!");
    sauce.Author = "Twenty characters ok";
    sauce.DataType = SauceBinaryText;
    sauce.FileType = 40;
    sauce.Info[0] = 0x1234;
    sauce.Info[3] = 0xBEEF;
    sauce.Flags = SauceNonBlink;
    // Art made only of 1Ah bytes: only the single 1Ah in front of the record may be taken away.
    // FileSize must read back as the 320 bytes of art.
    std::vector<uint8_t> file = WithSauce(std::vector<uint8_t>(320, 0x1A), sauce);
    SplitArt split = SplitSauce(file);
    ASSERT_TRUE(split.Sauce);
    EXPECT_EQ(split.Content.size(), 320u) << "1Ah cells of the art stay art";
    EXPECT_EQ(split.Sauce->Title, sauce.Title);
    EXPECT_EQ(split.Sauce->Author, sauce.Author);
    EXPECT_EQ(split.Sauce->Group, "Group");
    EXPECT_EQ(split.Sauce->Date, "19960704");
    EXPECT_EQ(split.Sauce->FileSize, 320u);
    EXPECT_EQ(split.Sauce->DataType, SauceBinaryText);
    EXPECT_EQ(split.Sauce->FileType, 40);
    EXPECT_EQ(split.Sauce->Info[0], 0x1234);
    // An Info entry that was never set reads back as 0.
    EXPECT_EQ(split.Sauce->Info[1], 0);
    EXPECT_EQ(split.Sauce->Info[3], 0xBEEF);
    EXPECT_EQ(split.Sauce->Flags, SauceNonBlink);
}

TEST(Sauce, TextFieldsLoseTheirPadding)
{
    std::vector<uint8_t> file = WithSauce(Bytes("x"), Named(""));
    // The record is the last 128 bytes of the file.
    uint8_t* record = &file[file.size() - 128];
    // The title field starts right after the 7 bytes of "SAUCE00". Fifteen bytes are written here
    // (11 letters and 4 zero bytes), and the rest of the field keeps the writer's padding. The
    // author field starts at 42 (7 + 35). Its 17 bytes overwrite "Author", so only the trailing
    // blanks must go.
    memcpy(record + 7, "Zero padded\0\0\0\0", 15);     // title padded with zero bytes
    memcpy(record + 42, "  Blanks inside  ", 17);      // author: leading blanks kept
    SplitArt split = SplitSauce(file);
    ASSERT_TRUE(split.Sauce);
    EXPECT_EQ(split.Sauce->Title, "Zero padded");
    EXPECT_EQ(split.Sauce->Author, "  Blanks inside");
}

// The art writer and the container's trailer lay out the same record.
TEST(Sauce, WriterMatchesTheContainerTrailer)
{
    // Built without Named, so FileType keeps its default. The DataType of 8 is stored as a raw
    // number.
    SauceRecord sauce;
    sauce.Title = "Title";
    sauce.Author = "Author";
    sauce.Group = "Group";
    sauce.Date = "20240229";
    sauce.DataType = 8;
    std::vector<uint8_t> file = WithSauce(std::vector<uint8_t>(30308, 1), sauce);
    std::array<uint8_t, 128> trailer = SerializeSauce(SauceFields{"Title", "Author", "Group", "20240229"}, 30308);
    // The art is 30308 bytes, then one 1Ah, then the 128-byte record, so the record starts at
    // offset 30309.
    ASSERT_EQ(file.size(), 30308u + 129u);
    EXPECT_EQ(file[30308], 0x1A);
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), file.begin() + 30309));
}

} // namespace
