// The table of targets; see targets.h. Adding a target is one row.
#include "tools/pack/targets.h"

#include <string.h>

const Target Targets[] = {
    {"linux", "tessera", ViewerKind::Elf, "", "the terminal viewer for Linux (x86-64)"},
    {"dos", "tessera-dos.exe", ViewerKind::Mz, ".exe", "the DOS viewer (real mode, 386 or later)"},
    {"windows", "tessera-win.exe", ViewerKind::Pe, ".exe", "the Windows console viewer (x86-64)"},
    {"web", "tessera.html", ViewerKind::Page, ".html", "the web page viewer (any current browser)"},
};
// Derived from the array, so a new row counts without further change.
const size_t TargetCount = sizeof Targets / sizeof Targets[0];

// Exact, case-sensitive match; an unknown name gives nullptr, which callers must check.
const Target* FindTarget(const std::string& name)
{
    for (const Target& target : Targets) {
        if (name == target.Name)
            return &target;
    }
    return nullptr;
}

// Dereferences without a check, so the "windows" and "linux" rows must stay in Targets.
const Target& HostTarget()
{
#if defined(_WIN32)
    return *FindTarget("windows");
#else
    return *FindTarget("linux");
#endif
}

// Only ASCII capitals are lowered in bytes; text must already be lowercase to match.
static bool StartsWithNoCase(const std::vector<uint8_t>& bytes, const char* text)
{
    size_t length = strlen(text);
    if (bytes.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<uint8_t>(byte - 'A' + 'a');
        if (byte != static_cast<uint8_t>(text[i]))
            return false;
    }
    return true;
}

ViewerKind IdentifyViewer(const std::vector<uint8_t>& viewer)
{
    if (viewer.size() >= 4 && viewer[0] == 0x7F && viewer[1] == 'E' && viewer[2] == 'L' && viewer[3] == 'F')
        return ViewerKind::Elf;
    // An MZ file of under 64 bytes cannot hold the pointer at 3Ch and counts as DOS.
    if (viewer.size() >= 28 && viewer[0] == 'M' && viewer[1] == 'Z') {
        // A Windows executable's DOS header points at "PE\0\0" (offset at 3Ch).
        if (viewer.size() >= 64) {
            // Little-endian: 80 00 00 00 means "PE\0\0" is expected at byte 128.
            uint32_t at = viewer[60] | viewer[61] << 8 | viewer[62] << 16 | static_cast<uint32_t>(viewer[63]) << 24;
            // at >= 64 keeps the signature past the header; at <= size - 4 keeps all four reads
            // inside the file. The size check above keeps that subtraction from wrapping.
            if (at >= 64 && at <= viewer.size() - 4 && viewer[at] == 'P' && viewer[at + 1] == 'E' && viewer[at + 2] == 0 &&
                viewer[at + 3] == 0)
                return ViewerKind::Pe;
        }
        return ViewerKind::Mz;
    }
    // Case is ignored, but a leading blank or byte-order mark makes the page Unknown.
    if (StartsWithNoCase(viewer, "<!doctype html"))
        return ViewerKind::Page;
    return ViewerKind::Unknown;
}

const char* ViewerKindName(ViewerKind kind)
{
    switch (kind) {
    case ViewerKind::Elf: return "an ELF executable";
    case ViewerKind::Mz: return "a DOS executable";
    case ViewerKind::Pe: return "a Windows executable";
    case ViewerKind::Page: return "an HTML page";
    case ViewerKind::Unknown: break;
    }
    // Reached for Unknown and for any value outside the enum.
    return "not an executable of any target";
}

std::string TargetNames()
{
    std::string names;
    for (const Target& target : Targets)
        names += (names.empty() ? "" : ", ") + std::string(target.Name);
    return names;
}
