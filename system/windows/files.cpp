// Windows file calls for the viewer, read-only, with Windows error numbers turned
// into the error numbers of the runtime error report; and the program's own path.
// Paths are UTF-8 inside the viewer and UTF-16 towards the system, so any name
// the system can hold opens.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "system/system.h"

uint16_t FileError;

constexpr DWORD LongestPath = 32767;  // the system's limit, in UTF-16 units
constexpr unsigned ProgramPathCapacity = 256;

// The module's full path, with the long-path prefix where it needs one.
static wchar_t ProgramPath[LongestPath + 8];
// The path as GetProgramPath gave it to the viewer (UTF-8, perhaps cut short).
static char ProgramPathText[ProgramPathCapacity];
static wchar_t OpenedPath[LongestPath + 8];
static char Utf8Path[3 * LongestPath + 1];

// Windows error      number  meaning
// 2, 3, 4, 5         same    file not found, path not found, too many open files,
//                            access denied: the DOS numbers
// 19 to 31           150+    the DOS critical errors 0 to 12 (write-protected,
//                    (n-19)  not ready, CRC, ..., general failure)
// anything else      162     150 + critical error 12: general failure
static uint16_t ErrorNumber(DWORD error)
{
    if (error >= ERROR_FILE_NOT_FOUND && error <= ERROR_ACCESS_DENIED)
        return static_cast<uint16_t>(error);
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return static_cast<uint16_t>(150 + (error - ERROR_WRITE_PROTECT));
    return 162;
}

static void NoteResult(BOOL succeeded) { FileError = succeeded ? 0 : ErrorNumber(GetLastError()); }

static HANDLE SystemHandle(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

// A drive path ("C:\...") or a share ("\\server\share\...") of MAX_PATH characters or
// more gets the prefix that lifts the limit: "\\?\" or "\\?\UNC\".
static void PrefixLongPath(wchar_t* path, DWORD length)
{
    if (length < MAX_PATH || path[0] == 0 || (path[0] == L'\\' && path[2] == L'?'))
        return;
    bool share = path[0] == L'\\' && path[1] == L'\\';
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    DWORD prefixLength = share ? 7 : 4;
    DWORD skipped = share ? 1 : 0;  // "\\server" becomes "\\?\UNC\server"
    for (DWORD i = length + 1; i-- > skipped;)
        path[i + prefixLength - skipped] = path[i];
    for (DWORD i = 0; i < prefixLength; ++i)
        path[i] = prefix[i];
}

static bool SameText(const char* one, const char* other)
{
    while (*one != 0 && *one == *other)
        ++one, ++other;
    return *one == *other;
}

// The module's own path (GetModuleFileNameW), so that a renamed or moved container
// opens itself, as UTF-8 cut at capacity - 1 bytes on a character boundary. The
// full path is kept: OpenFile given this text opens the whole of it, however long.
void GetProgramPath(char* destination, unsigned capacity)
{
    DWORD length = GetModuleFileNameW(nullptr, ProgramPath, LongestPath);
    if (length >= LongestPath)
        length = 0;
    ProgramPath[length] = 0;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, ProgramPath, static_cast<int>(length), Utf8Path, sizeof Utf8Path - 1,
                                    nullptr, nullptr);
    unsigned kept = bytes > 0 ? static_cast<unsigned>(bytes) : 0;
    if (capacity > ProgramPathCapacity)
        capacity = ProgramPathCapacity;
    if (kept > capacity - 1) {
        kept = capacity - 1;
        while (kept > 0 && (static_cast<uint8_t>(Utf8Path[kept]) & 0xC0) == 0x80)
            --kept;  // never half a character
    }
    for (unsigned i = 0; i < kept; ++i)
        destination[i] = ProgramPathText[i] = Utf8Path[i];
    destination[kept] = ProgramPathText[kept] = 0;
    PrefixLongPath(ProgramPath, length);
}

FileHandle OpenFile(const char* path)
{
    const wchar_t* name = ProgramPath;
    if (!SameText(path, ProgramPathText) || ProgramPath[0] == 0) {
        int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, OpenedPath, LongestPath);
        if (length <= 0)
            OpenedPath[0] = 0;
        PrefixLongPath(OpenedPath, length > 0 ? static_cast<DWORD>(length - 1) : 0);
        name = OpenedPath;
    }
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    NoteResult(file != INVALID_HANDLE_VALUE);
    // Kernel handles carry 32 significant bits, so they fit the contract's int.
    return static_cast<FileHandle>(reinterpret_cast<intptr_t>(file));
}

void SetFilePosition(FileHandle file, uint32_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    NoteResult(SetFilePointerEx(SystemHandle(file), position, nullptr, FILE_BEGIN));
}

uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count)
{
    DWORD got = 0;
    NoteResult(::ReadFile(SystemHandle(file), buffer, count, &got, nullptr));
    return static_cast<uint16_t>(got);
}

static uint32_t MoveBy(FileHandle file, DWORD from)
{
    LARGE_INTEGER none, position;
    none.QuadPart = 0;
    position.QuadPart = 0;
    NoteResult(SetFilePointerEx(SystemHandle(file), none, &position, from));
    return static_cast<uint32_t>(position.QuadPart);
}

uint32_t GetFilePosition(FileHandle file) { return MoveBy(file, FILE_CURRENT); }
uint32_t SetFilePositionToEnd(FileHandle file) { return MoveBy(file, FILE_END); }
