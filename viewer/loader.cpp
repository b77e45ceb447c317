// The container and the line pool: the memory test and the pool's allocation, the
// opening of the container with its section table, and the loading of one section
// row by row straight into the pool. Every file operation is checked at once; a
// failure ends the program through ReportRuntimeError.
#include "viewer/viewer.h"

uint8_t ContainerHeader[HeaderBytes];
FileHandle ContainerFile;
PoolBlock LinePool;
uint8_t CurrentSection;
uint16_t LineCount;
bool BrightBackgrounds;

// Sections beyond the table's 44 are never looked at, whatever the count says.
static int LastSection()
{
    int count = SectionCount() > MaxSections ? MaxSections : SectionCount();
    return count < 1 ? 1 : count;
}

// Tests the free memory (twice the pool's size is asked for); writes the message
// and ends with 666 when it is short, else allocates the 80000-byte pool.
void AllocateLinePool()
{
    if (FreeMemory() < FreeMemoryNeeded) {
        WriteText("You'll need about ");
        WriteNumber(FreeMemoryNeeded - FreeMemory());
        WriteText(" more memory to run this.");
        WriteLineEnd();
        CheckFileResult();
        EndProgram(NormalExitCode);
    }
    LinePool = AllocatePool(static_cast<uint32_t>(LinePoolRows) * RowBytes);
    if (LinePool == NoPool)
        ReportRuntimeError(203, CodeLocation(CALLER_ADDRESS()));
}

void OpenContainer()
{
    ContainerFile = OpenFile(ContainerPath);
    CheckFileResult();
    SetFilePosition(ContainerFile, HeaderOffset);
    CheckFileResult();
    uint16_t count = ReadFile(ContainerFile, ContainerHeader, HeaderBytes);
    if (FileError == 0 && count < HeaderBytes)
        FileError = 100; // the section table is cut short
    CheckFileResult();

    // The SAUCE record in the container's last 128 bytes, up to its flags. A file
    // without one (or with another kind of record there) asks for nothing.
    static uint8_t record[TrailerFlagsOffset + 1];
    static const char Identifier[] = "SAUCE00";
    uint32_t size = SetFilePositionToEnd(ContainerFile);
    CheckFileResult();
    SetFilePosition(ContainerFile, size - TrailerRecordBytes);
    CheckFileResult();
    ReadFile(ContainerFile, record, sizeof record);
    CheckFileResult();
    for (int i = 0; i < 7; ++i) {
        if (record[i] != Identifier[i])
            return;
    }
    BrightBackgrounds = record[TrailerFlagsOffset] & TrailerBrightBackgrounds;
}

// Reads rows from the section's start until the file position reaches the next
// section's start or the file ends; LineCount ends as the number of reads plus 1.
// A load never writes past pool row 500, whatever the table says.
void LoadSection(uint8_t section)
{
    int entry = section > LastSection() ? LastSection() : section;
    uint32_t start = RowOffset(EntryStartRow(ContainerHeader, entry));
    uint32_t end = RowOffset(EntryStartRow(ContainerHeader, entry + 1));

    CurrentSection = section;
    ClearPool(LinePool, static_cast<uint32_t>(ClearedPoolRows) * RowBytes);
    SetFilePosition(ContainerFile, start);
    CheckFileResult();
    LineCount = 0;
    for (;;) {
        LineCount = LineCount + 1;
        uint16_t count = ReadFileIntoPool(ContainerFile, LinePool, static_cast<uint32_t>(LineCount - 1) * RowBytes, RowBytes);
        CheckFileResult();
        uint32_t position = GetFilePosition(ContainerFile);
        CheckFileResult();
        if (position == end || count == 0 || LineCount == LinePoolRows)
            break;
    }
    LineCount = LineCount + 1;
}

void FreeLinePool()
{
    ReleasePool(LinePool);
    LinePool = NoPool;
}

// The screen image for top is the 4000 bytes from pool row top; a top that would
// run past the pool's end is held back so that nothing outside it is read.
void ShowPoolRows(int32_t top)
{
    if (top > LinePoolRows - ScreenRows + 1)
        top = LinePoolRows - ScreenRows + 1;
    if (top < 1)
        top = 1;
    CopyPoolToScreen(LinePool, static_cast<uint32_t>(top - 1) * RowBytes);
}
