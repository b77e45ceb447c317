// Files on the page: there is one, the container the page shows. A browser gives a
// page no way to read its own file from disk, so the page carries the container's
// bytes from offset 12000 on (section table, rows, trailer) inside itself, or takes
// them from a container dropped on it; the script puts them into memory through
// DocumentBuffer before the viewer starts. Reads go through the same offsets as
// on every other target. Before offset 12000 stands the viewer (the page itself),
// which the viewer never reads: those bytes read as zero.

#include "console/web/page.h"
#include "system/system.h"
#include "viewer/container.h"

uint16_t FileError;

constexpr FileHandle ContainerHandle = 5;  // the first handle a DOS program is given
constexpr uint16_t InvalidHandle = 6;

static uint8_t* Document;     // the container's bytes from HeaderOffset on
static uint32_t DocumentSize;
static uint32_t Position;
static bool Opened;

// Called by the script before the start; returns where to put the bytes, or null
// when memory is short.
__attribute__((export_name("DocumentBuffer"))) uint8_t* DocumentBuffer(uint32_t size)
{
    Document = AllocateMemory(size);
    DocumentSize = Document ? size : 0;
    return Document;
}

static bool IsOpen(FileHandle file)
{
    FileError = Opened && file == ContainerHandle ? 0 : InvalidHandle;
    return FileError == 0;
}

// Any path names the container (argument zero is the container's own name).
FileHandle OpenFile(const char*)
{
    if (Document == nullptr) {
        FileError = 2;  // file not found
        return -1;
    }
    Opened = true;
    Position = 0;
    FileError = 0;
    return ContainerHandle;
}

void SetFilePosition(FileHandle file, uint32_t offset)
{
    if (IsOpen(file))
        Position = offset;
}

uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count)
{
    if (!IsOpen(file))
        return 0;
    uint32_t end = HeaderOffset + DocumentSize;
    uint16_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (; done < count && Position < end; ++done, ++Position)
        out[done] = Position < HeaderOffset ? 0 : Document[Position - HeaderOffset];
    return done;
}

uint32_t GetFilePosition(FileHandle file)
{
    IsOpen(file);
    return Position;
}

uint32_t SetFilePositionToEnd(FileHandle file)
{
    if (IsOpen(file))
        Position = HeaderOffset + DocumentSize;
    return Position;
}
