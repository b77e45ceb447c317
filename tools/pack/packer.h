// The packer: the command line, the checks that keep a container within its
// limits, the auto menu, and the writing of the file through a temporary file
// beside it. main.cpp only reports what these throw.
#pragma once

#include <optional>
#include <stdint.h>
#include <string>
#include <vector>

#include "tools/pack/art.h"
#include "tools/pack/container_writer.h"
#include "tools/pack/targets.h"

// A command line the packer cannot act on; it ends with status 2 and a pointer to --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --hotspot N:X1-X2@Y, as given and as read.
struct HotspotOption {
    std::string Text;
    int Section = 0;
    int X1 = 0;
    int X2 = 0;
    int Y = 0;
};

struct PackOptions {
    bool Usage = false;    // no arguments at all: show how to use it
    bool Help = false;
    bool Version = false;
    std::string Output;
    bool AutoMenu = false;
    std::vector<std::string> Inputs;    // the menu first, unless AutoMenu
    std::vector<HotspotOption> Hotspots;
    std::optional<std::string> Viewer;
    const Target* ForTarget = nullptr;  // --target; the host's target when not given
    std::optional<std::string> Title;   // CP437, converted from the command line's UTF-8
    std::optional<std::string> Author;
    std::optional<std::string> Group;
    std::optional<std::string> Date;    // CCYYMMDD; today when not given
    bool Ice = false;                   // --ice: bit 7 as bright backgrounds, whatever the inputs say
    bool Blink = false;                 // --blink: bit 7 as blink
};

// Throws UsageError for what no packing could satisfy: unknown options, a missing
// value or output, an option given twice, a malformed hotspot, no input, a text
// that SAUCE cannot hold.
PackOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The menu --auto-menu writes: the title on row 2, one line per entry from row
// AutoMenuFirstRow on, each line the hotspot of its section, and a hint at the end.
constexpr int AutoMenuFirstRow = 4;
struct AutoMenu {
    std::vector<Row> Rows;
    std::vector<HotspotOption> Hotspots;  // one per entry, for sections 2, 3, ...
};
AutoMenu MakeAutoMenu(const std::string& title, const std::vector<std::string>& entries);

// Where the viewer is looked for when --viewer is not given: the target's viewer
// file ("tessera" for linux) in the directory of the running packer.
std::string DefaultViewerPath(const Target& target);

struct PackResult {
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Warnings;
};

// Reads the viewer and every input and lays out the container; throws PackError
// naming the file or option at fault. Writes nothing. Attribute bit 7 is shown as
// bright backgrounds when --ice is given, or when the menu or any section asks for
// iCE colours and --blink is not given; the container's SAUCE record says so.
PackResult Pack(const PackOptions& options);

// Lays out the container from a viewer and the inputs already loaded (LoadArt, in
// the order of options.Inputs): converts them for the display they ask for, then
// as Pack, without the target's own wrapping (a web page's). The viewer must fit
// before the table.
PackResult PackArts(const PackOptions& options, std::vector<uint8_t> viewer, std::vector<Art> arts);

// Writes bytes to a temporary file beside path, makes it executable (as far as
// the umask allows) and renames it over path. On failure the temporary file is
// removed, an existing file at path is untouched, and PackError is thrown.
void WriteExecutable(const std::string& path, const std::vector<uint8_t>& bytes);

// Today's date as CCYYMMDD, local time.
std::string Today();

extern const char PackerVersion[];
extern const char PackerUsage[];
extern const char PackerHelp[];
