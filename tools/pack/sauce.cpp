// SAUCE records; see sauce.h. Layout of the 128 bytes: "SAUCE" "00", title 35,
// author 20, group 20, date 8, file size 4, data type 1, file type 1, TInfo1-4
// (2 each), comment count 1, flags 1, info string 22. Little-endian numbers.
#include "tools/pack/sauce.h"

#include <string.h>

namespace {

// Offsets into the 128-byte record, each the previous plus its field's width: after "SAUCE00" (7
// bytes) come title 7+35=42, author 42+20=62, group 62+20=82, date 82+8=90, file size 90+4=94, the
// two type bytes, then four 2-byte TInfo values 96..103, so the comment count lands at 104 and the
// flags at 105.
constexpr size_t TitleAt = 7, AuthorAt = 42, GroupAt = 62, DateAt = 82, FileSizeAt = 90;
constexpr size_t DataTypeAt = 94, FileTypeAt = 95, InfoAt = 96, CommentsAt = 104, FlagsAt = 105;
constexpr size_t CommentIdBytes = 5;  // "COMNT"

// A fixed-width text field: cut at the first zero byte, trailing blanks removed.
std::string TextField(const uint8_t* field, size_t width)
{
    // The zero byte is cut first and the blanks trimmed after, so "Hi  " followed by a zero and
    // leftovers gives "Hi"; an all-blank field gives an empty string.
    size_t length = 0;
    while (length < width && field[length] != 0)
        ++length;
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void PutTextField(uint8_t* field, size_t width, const std::string& text)
{
    // Pads with blanks, as SAUCE fields are padded, and writes no terminating zero; longer text is
    // cut at width, so a 40-character title keeps its first 35.
    memset(field, ' ', width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

SauceRecord ParseRecord(const uint8_t* record)
{
    SauceRecord sauce;
    sauce.Title = TextField(record + TitleAt, 35);
    sauce.Author = TextField(record + AuthorAt, 20);
    sauce.Group = TextField(record + GroupAt, 20);
    sauce.Date = TextField(record + DateAt, 8);
    // Little-endian: the bytes 10 01 00 00 give 0x110 = 272. This accumulates into FileSize's
    // default of 0.
    for (int i = 0; i < 4; ++i)
        sauce.FileSize |= static_cast<uint32_t>(record[FileSizeAt + i]) << (8 * i);
    sauce.DataType = record[DataTypeAt];
    sauce.FileType = record[FileTypeAt];
    for (int i = 0; i < 4; ++i)
        sauce.Info[i] = static_cast<uint16_t>(record[InfoAt + 2 * i] | record[InfoAt + 2 * i + 1] << 8);
    // The comment count is read by SplitSauce, which needs the file around the record to check it.
    sauce.Flags = record[FlagsAt];
    return sauce;
}

} // namespace

SplitArt SplitSauce(const std::vector<uint8_t>& file)
{
    SplitArt split;
    size_t end = file.size();
    // Only "SAUCE" is compared, not the version; a file shorter than a record is returned whole.
    if (end < SauceRecordBytes || memcmp(&file[end - SauceRecordBytes], "SAUCE", 5) != 0) {
        split.Content = file;
        return split;
    }
    const uint8_t* record = &file[end - SauceRecordBytes];
    split.Sauce = ParseRecord(record);
    end -= SauceRecordBytes;
    // The comment count is only believed when "COMNT" stands where it says.
    size_t lines = record[CommentsAt];
    // Two lines make 5 + 2 × 64 = 133 bytes. The count is one byte, at most 255, so this cannot
    // overflow.
    size_t block = CommentIdBytes + lines * SauceCommentBytes;
    // When this check fails, the bytes before the record stay in Content and Comments stays empty
    // even though the count was nonzero.
    if (lines > 0 && end >= block && memcmp(&file[end - block], "COMNT", CommentIdBytes) == 0) {
        for (size_t i = 0; i < lines; ++i)
            split.Sauce->Comments.push_back(TextField(&file[end - block + CommentIdBytes + i * SauceCommentBytes], SauceCommentBytes));
        end -= block;
    }
    // A single 1Ah directly before the block (or record) is dropped; one further back belongs to
    // the art.
    if (end > 0 && file[end - 1] == EndOfText)
        --end;
    split.Content.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    return split;
}

void AppendSauce(std::vector<uint8_t>& file, const SauceRecord& sauce, bool withEndOfText)
{
    // Taken before anything is appended, so FileSize counts only the art, not the 1Ah, comments or
    // record.
    uint32_t size = static_cast<uint32_t>(file.size());
    if (withEndOfText)
        file.push_back(EndOfText);
    if (!sauce.Comments.empty()) {
        file.insert(file.end(), {'C', 'O', 'M', 'N', 'T'});
        for (const std::string& line : sauce.Comments) {
            uint8_t field[SauceCommentBytes];
            PutTextField(field, sizeof field, line);
            file.insert(file.end(), field, field + sizeof field);
        }
    }
    // Zero-filled, so the 22-byte info string after the flags stays zeros.
    uint8_t record[SauceRecordBytes] = {};
    memcpy(record, "SAUCE00", 7);
    PutTextField(record + TitleAt, 35, sauce.Title);
    PutTextField(record + AuthorAt, 20, sauce.Author);
    PutTextField(record + GroupAt, 20, sauce.Group);
    PutTextField(record + DateAt, 8, sauce.Date);
    for (int i = 0; i < 4; ++i)
        record[FileSizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
    record[DataTypeAt] = sauce.DataType;
    record[FileTypeAt] = sauce.FileType;
    for (int i = 0; i < 4; ++i) {
        record[InfoAt + 2 * i] = static_cast<uint8_t>(sauce.Info[i]);
        record[InfoAt + 2 * i + 1] = static_cast<uint8_t>(sauce.Info[i] >> 8);
    }
    record[CommentsAt] = static_cast<uint8_t>(sauce.Comments.size());
    record[FlagsAt] = sauce.Flags;
    file.insert(file.end(), record, record + sizeof record);
}
