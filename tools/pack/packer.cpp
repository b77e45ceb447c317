// The packer; see packer.h.
#include "tools/pack/packer.h"

#include "tools/pack/cp437.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tools/pack/web_container.h"

const char PackerVersion[] = "tessera-pack (Tessera) 2.05+\n";

// Printed on standard error when no arguments are given, with status 2.
const char PackerUsage[] = R"(Usage: tessera-pack [options] -o OUTPUT MENU [SECTION...]
       tessera-pack [options] -o OUTPUT --auto-menu SECTION...
Packs art files into one executable file that shows them when it is run.
Try 'tessera-pack --help' for more.
)";

// Printed on standard output by --help.
const char PackerHelp[] = R"(Usage: tessera-pack [options] -o OUTPUT MENU [SECTION...]
       tessera-pack [options] -o OUTPUT --auto-menu SECTION...

Packs art files into a container: one executable file that holds the Tessera
viewer and the art, and shows the art when it is run. MENU becomes section 1,
the page shown first; each SECTION becomes section 2, 3, ... in order. A click
on a menu hotspot opens its section; Esc or the right button goes back.

Inputs (told apart by extension, else by their SAUCE record, else by content):
  .bin                  raw cells, character then attribute, 160 bytes a row
  .ans                  CP437 text with ANSI.SYS escape sequences (colours,
                        cursor moves, erase), wrapping at column 80; 256-colour
                        and 24-bit colours become the nearest PC colours
  .asc .txt .nfo .diz   plain CP437 text, light grey on black
Every input must be 80 columns wide (for BIN the SAUCE file type holds half
the width), and text art at all: images, archives, programs and binary data
are refused. The SAUCE record of every input is read.

iCE colours: art drawn for bright backgrounds says so in its SAUCE record.
When the menu or any section does, the container shows attribute bit 7 as
background colours 8-15 instead of blink, on all its pages; --ice and --blink
decide it instead. Pages that disagree (some blink, some use iCE colours) are
named in a warning.

Warnings (the container is still written) name the file and say what will not
look as drawn: pages that disagree about bit 7, colours shown as the nearest
PC colours, an ANSI line running past column 80 where no SAUCE record gives
the width, a BIN of no whole rows, a section that no hotspot opens.

Options:
  -o OUTPUT             the container to write, with the executable bit; it is
                        written to a temporary file beside OUTPUT and renamed
  --hotspot N:X1-X2@Y   place the hotspot that opens section N (1 = the menu
                        itself) on the menu's row Y, columns X1 to X2, all
                        counted from 1; repeatable, one hotspot per section
  --auto-menu           write the menu page: a title line and one line per
                        SECTION (its SAUCE title, else its file name), each
                        line the hotspot of its section
  --target NAME         the system the container runs on: linux (the
                        terminal viewer), dos, windows or web; it picks the
                        viewer beside tessera-pack (tessera, tessera-dos.exe,
                        tessera-win.exe, tessera.html); default: linux.
                        A web container is one HTML page: the viewer page
                        with the container's bytes inside it
  --viewer PATH         the viewer executable put in front, at most 12000
                        bytes (default: the --target's viewer beside
                        tessera-pack); with --target it must be of that kind
  --ice                 show attribute bit 7 as bright backgrounds (iCE
                        colours), whatever the inputs ask for
  --blink               show attribute bit 7 as blink, whatever they ask for
  --title TEXT          the container's SAUCE title (at most 35 characters),
  --author TEXT         author (20) and group (20); each defaults to the one
  --group TEXT          in the menu's SAUCE, else empty; --title also heads
                        the page that --auto-menu writes. UTF-8 text is
                        stored as code page 437; a character it has no
                        glyph for is refused
  --date CCYYMMDD       the date of the container's SAUCE (default: today)
  --help                show this help and exit
  --version             show the version and exit

Limits of a container: 44 sections (the menu included), 333 rows in all;
hotspots lie within the menu's first 255 rows.

Exit status: 0 when the container was written; 1 when an input, the viewer or
a limit stood in the way, or OUTPUT is one of the inputs or the viewer (then
nothing is written and an existing OUTPUT stays as it was); 2 when the command
line cannot be followed (an option given twice included).

Examples:
  tessera-pack -o show --auto-menu cover.ans notes.txt
  tessera-pack -o show --hotspot 2:10-40@12 --hotspot 3:10-40@14 menu.ans a.bin b.nfo
)";

namespace {

constexpr int MaxHotspotRow = 255;  // Y is one byte
// These lengths count CP437 bytes, checked after conversion, so one character is one byte.
constexpr size_t TitleLength = 35, AuthorLength = 20, GroupLength = 20;

// Reads a decimal number at text[at], moving at past it; -1 when there is none.
int ReadNumber(const std::string& text, size_t& at)
{
    size_t start = at;
    long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        // The cap keeps the value well inside an int: "123456" is refused at its sixth digit, and
        // the caller turns the -1 into a usage error.
        if (value > 99999)
            return -1;
        ++at;
    }
    return at == start ? -1 : static_cast<int>(value);
}

// Example: "2:10-40@12" gives section 2, columns 10 to 40 and row 12. Only the form is checked
// here; PlaceHotspots checks the numbers against the sections and the menu.
HotspotOption ParseHotspot(const std::string& text)
{
    HotspotOption hotspot;
    hotspot.Text = text;
    size_t at = 0;
    // A number and the separator after it (none after the last).
    auto field = [&](char separator) {
        int value = ReadNumber(text, at);
        // The last field must end the text, so "2:10-40@12x" and "2:10-40@" are both refused, as
        // is a wrong separator such as "2:10,40@12".
        bool separated = separator == 0 ? at == text.size() : at < text.size() && text[at++] == separator;
        if (value < 0 || !separated)
            throw UsageError("--hotspot " + text + ": expected N:X1-X2@Y, for example 2:10-40@12");
        return value;
    };
    hotspot.Section = field(':');
    hotspot.X1 = field('-');
    hotspot.X2 = field('@');
    hotspot.Y = field(0);
    return hotspot;
}

// Converts a SAUCE text from UTF-8 to CP437 and checks its length in characters.
void ConvertSauceText(const char* option, std::optional<std::string>& text, size_t limit)
{
    // An option that was not given stays unset, so its SAUCE field falls back later.
    if (!text)
        return;
    std::string cp437, problem;
    if (!Utf8ToCp437(*text, cp437, problem))
        throw UsageError(std::string(option) + " " + problem + "; SAUCE text is code page 437");
    // The length is counted after conversion, so "é", which is two bytes of UTF-8, counts as one
    // character.
    if (cp437.size() > limit)
        throw UsageError(std::string(option) + " is " + std::to_string(cp437.size()) +
                         " characters; the SAUCE record holds " + std::to_string(limit));
    // The option now holds CP437 bytes, which the SAUCE writer and the auto menu store as they
    // are.
    text = cp437;
}

bool IsDate(const std::string& date)
{
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Only digits reach stoi. The month is checked against 1-12 and the day against 1-31 with no
    // regard to the month, so day 31 passes in any month.
    int month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // A path with no slash is its own base name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char a = text[text.size() - end.size() + i], b = end[i];
        // Only ASCII letters are folded, so "SHOW.HTML" ends with ".html".
        if ((a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) != (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b))
            return false;
    }
    return true;
}

// Device and inode identify the file itself, so two spellings of a path, a hard link or a symbolic
// link to the same file all match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Refuses an output that is (whatever the path) one of the inputs or the viewer:
// the container would replace it.
void CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs, const std::string& viewer)
{
    struct stat target;
    if (stat(output.c_str(), &target) != 0)
        return;  // not there yet: it is none of them
    struct stat other;
    for (const std::string& input : inputs) {
        // An input that stat cannot reach is passed over here; LoadArtFile reports it when it is
        // read.
        if (stat(input.c_str(), &other) == 0 && SameFile(target, other))
            throw PackError("-o " + output + ": that is the input " + input + "; the container would replace it");
    }
    if (stat(viewer.c_str(), &other) == 0 && SameFile(target, other))
        throw PackError("-o " + output + ": that is the viewer " + viewer + "; the container would replace it");
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return joined;
}

// A warning naming the pages drawn for the other use of attribute bit 7 than the
// container's: pages that ask for iCE colours where it blinks, pages that blink
// where it shows bright backgrounds.
void WarnAboutBit7(const std::vector<Art>& arts, bool bright, std::vector<std::string>& warnings)
{
    std::vector<std::string> ice, blink;
    for (const Art& art : arts) {
        // A page that asks for iCE colours is never also listed as blinking.
        if (art.AsksForIce)
            ice.push_back(art.Path);
        else if (art.UsesBlink)
            blink.push_back(art.Path);
    }
    auto verb = [](const std::vector<std::string>& names, const char* one, const char* many) {
        return JoinNames(names) + (names.size() == 1 ? one : many);
    };
    // Three cases need a warning. The first is a bright display with both kinds of page. The
    // second is a bright display with blinking pages only, which only --ice reaches, since an iCE
    // page without --blink would be listed. The third is a blinking display with iCE pages, which
    // only --blink reaches in PackArts. A blinking display with only blinking pages needs no
    // warning.
    if (bright && !blink.empty() && !ice.empty())
        warnings.push_back("pages disagree about attribute bit 7: " + verb(ice, " asks", " ask") +
                           " for iCE colours, " + verb(blink, " blinks", " blink") +
                           "; the container shows bright backgrounds, so " + JoinNames(blink) +
                           " will not blink (--blink blinks instead)");
    else if (bright && !blink.empty())
        warnings.push_back("--ice: " + verb(blink, " blinks", " blink") +
                           "; the container shows bright backgrounds instead");
    else if (!bright && !ice.empty())
        warnings.push_back("--blink: " + verb(ice, " asks", " ask") +
                           " for iCE colours; the container blinks instead of showing bright backgrounds");
}

std::vector<uint8_t> ReadViewer(const std::string& path, bool given)
{
    // Only the default path gets the hint to build the viewer or give --viewer; for a missing
    // --viewer path, ReadWholeFile reports the system's message.
    if (!given && access(path.c_str(), F_OK) != 0)
        throw PackError("no viewer at " + path + " (tessera-pack looks beside itself); build it or give --viewer PATH");
    std::vector<uint8_t> viewer = ReadWholeFile(path);
    if (viewer.empty())
        throw PackError(path + ": the viewer is empty");
    // The viewer must fit before the header at HeaderOffset; ContainerLimitError checks the same
    // again on the composed image.
    if (viewer.size() > HeaderOffset)
        throw PackError(path + ": the viewer is " + std::to_string(viewer.size()) + " bytes; a container leaves " +
                        std::to_string(HeaderOffset) + " for it");
    return viewer;
}

// Puts each hotspot into the entry of its section after checking it against the
// sections and the menu.
void PlaceHotspots(std::vector<SectionContent>& sections, const std::vector<HotspotOption>& hotspots,
                   const std::string& menuName)
{
    // Indexed by section number, from 1 to the number of sections, with slot 0 unused. sections
    // must hold at least the menu, whose height is read next.
    std::vector<const HotspotOption*> placed(sections.size() + 1, nullptr);
    int menuRows = static_cast<int>(sections[0].Rows.size());
    for (const HotspotOption& hotspot : hotspots) {
        std::string name = "--hotspot " + hotspot.Text + ": ";
        int count = static_cast<int>(sections.size());
        if (hotspot.Section < 1 || hotspot.Section > count)
            throw PackError(name + "there is no section " + std::to_string(hotspot.Section) + "; the sections are 1 (the menu)" +
                            (count > 1 ? " to " + std::to_string(count) : std::string(" only")));
        std::string columns = "columns " + std::to_string(hotspot.X1) + "-" + std::to_string(hotspot.X2);
        // This is checked before the order of the columns, so "0-100" is reported as outside
        // rather than as running backwards.
        if (hotspot.X1 < 1 || hotspot.X2 > ScreenColumns)
            throw PackError(name + columns + " lie outside the menu's columns 1-80");
        if (hotspot.X1 > hotspot.X2)
            throw PackError(name + columns + " run backwards; give the first column first");
        // The row is checked against the menu's real height first and then against the one-byte
        // limit, so a row past 255 in a taller menu gets its own message.
        if (hotspot.Y < 1 || hotspot.Y > menuRows)
            throw PackError(name + "row " + std::to_string(hotspot.Y) + " lies outside the menu: " + menuName + " has " +
                            std::to_string(menuRows) + " rows");
        if (hotspot.Y > MaxHotspotRow)
            throw PackError(name + "row " + std::to_string(hotspot.Y) + " is too low: hotspots lie within the menu's first " +
                            std::to_string(MaxHotspotRow) + " rows");
        // A second hotspot for the same section is refused, and the message quotes the first one.
        if (placed[hotspot.Section] != nullptr)
            throw PackError(name + "section " + std::to_string(hotspot.Section) + " already has its hotspot (--hotspot " +
                            placed[hotspot.Section]->Text + ")");
        placed[hotspot.Section] = &hotspot;
        // Section numbers start at 1, so section N's hotspot goes into sections[N - 1], and
        // section 1's hotspot lies in the menu's own entry. The casts fit, since X is within 1-80
        // and Y within 1-255.
        SectionContent& section = sections[hotspot.Section - 1];
        section.X1 = static_cast<uint8_t>(hotspot.X1);
        section.X2 = static_cast<uint8_t>(hotspot.X2);
        section.Y = static_cast<uint8_t>(hotspot.Y);
    }
}

void PutText(Row& row, int column, const std::string& text, uint8_t attribute)
{
    // The column counts from 1, and text reaching past column 80 is cut: starting at column 3
    // leaves room for 78 characters.
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= ScreenColumns; ++i)
        row.Cells[column - 1 + i] = Cell{static_cast<uint8_t>(text[i]), attribute};
}

} // namespace

// Any argument not starting with '-', a lone "-", and everything after "--" is an input. No
// arguments at all sets Usage. Usage, --help and --version return before the checks that need -o
// and inputs, but an unknown option or a bad value still throws while the arguments are read.
PackOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    PackOptions options;
    options.Usage = arguments.empty();
    bool onlyFiles = false;
    std::vector<std::pair<std::string, std::string>> given;  // single-valued options and their values
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyFiles || argument.size() < 2 || argument[0] != '-') {
            options.Inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        // "-o X", "-oX", "--name X" and "--name=X"
        std::string name = argument;
        std::optional<std::string> attached;
        size_t equals = argument.find('=');
        // An attached value starts after the first '=', so "--title=A=B" has the value "A=B". Only
        // -o takes a value run straight on, as in "-oshow".
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        } else if (argument.rfind("-o", 0) == 0 && argument.size() > 2) {
            name = "-o";
            attached = argument.substr(2);
        }
        // A value that is not attached is the next argument, whatever it looks like: "-o --ice"
        // sets the output to a file named --ice.
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        // An option that takes one value, once: a second would silently win.
        auto once = [&]() -> std::string {
            std::string text = value();
            // Names are compared after splitting, so "-o a" and "-ob" count as the same option
            // given twice.
            for (const auto& [option, earlier] : given) {
                if (option == name)
                    throw UsageError(name + " is given twice (" + earlier + ", " + text + "); give it once");
            }
            given.emplace_back(name, text);
            return text;
        };
        auto flag = [&](bool& target) {
            // A flag written with "=value" is refused rather than read as true or false.
            if (attached)
                throw UsageError(name + " takes no value");
            target = true;
        };
        if (name == "--help" || name == "-h")
            flag(options.Help);
        else if (name == "--version")
            flag(options.Version);
        else if (name == "--auto-menu")
            flag(options.AutoMenu);
        else if (name == "--ice")
            flag(options.Ice);
        else if (name == "--blink")
            flag(options.Blink);
        else if (name == "-o")
            options.Output = once();
        else if (name == "--hotspot")
            options.Hotspots.push_back(ParseHotspot(value()));
        else if (name == "--viewer")
            options.Viewer = once();
        else if (name == "--target") {
            std::string target = once();
            // FindTarget gives null for a name it does not know, which becomes a usage error
            // listing the names.
            options.ForTarget = FindTarget(target);
            if (options.ForTarget == nullptr)
                throw UsageError("--target " + target + ": expected one of " + TargetNames());
        }
        else if (name == "--title")
            options.Title = once();
        else if (name == "--author")
            options.Author = once();
        else if (name == "--group")
            options.Group = once();
        else if (name == "--date")
            options.Date = once();
        else
            throw UsageError("unknown option " + argument);
    }
    if (options.Usage || options.Help || options.Version)
        return options;
    if (options.Output.empty())
        throw UsageError("no output file; give -o OUTPUT");
    if (options.Inputs.empty())
        throw UsageError(options.AutoMenu ? "--auto-menu needs at least one SECTION" : "no MENU given");
    if (options.AutoMenu && !options.Hotspots.empty())
        throw UsageError("--hotspot and --auto-menu do not go together: the auto menu places its own hotspots");
    if (options.Date && !IsDate(*options.Date))
        throw UsageError("--date " + *options.Date + ": expected CCYYMMDD, for example 20250131");
    if (options.Ice && options.Blink)
        throw UsageError("--ice and --blink do not go together");
    // The SAUCE texts are converted last, so every other command-line error is reported before a
    // bad title, author or group.
    ConvertSauceText("--title", options.Title, TitleLength);
    ConvertSauceText("--author", options.Author, AuthorLength);
    ConvertSauceText("--group", options.Group, GroupLength);
    return options;
}

// The layout is AutoMenuFirstRow - 1 blank rows with the title on row 2, then one row per entry, a
// blank row and a grey hint. The hotspot of entry i opens section i + 2, because section 1 is the
// menu itself.
AutoMenu MakeAutoMenu(const std::string& title, const std::vector<std::string>& entries)
{
    constexpr int Indent = 3;  // the column where the title and the lines begin
    // 78 characters fit from column 3 to column 80.
    constexpr size_t Longest = ScreenColumns - Indent + 1;
    AutoMenu menu;
    menu.Rows.assign(AutoMenuFirstRow - 1, TextRow(""));
    PutText(menu.Rows[1], Indent, title, 0x0F);  // bright white on row 2
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are CP437 bytes, so cutting at 78 bytes cuts at 78 columns: a 90-character name
        // keeps 78, and its hotspot spans columns 3 to 80.
        std::string line = entries[i].substr(0, Longest);
        if (line.empty())
            line = "(no name)";
        Row row = TextRow("");
        PutText(row, Indent, line, 0x0B);  // bright cyan
        menu.Rows.push_back(row);
        HotspotOption hotspot;
        hotspot.Section = static_cast<int>(i) + 2;
        hotspot.X1 = Indent;
        hotspot.X2 = Indent + static_cast<int>(line.size()) - 1;
        // Y is the row just pushed, counted from 1, so the first entry gets row AutoMenuFirstRow.
        hotspot.Y = static_cast<int>(menu.Rows.size());
        hotspot.Text = std::to_string(hotspot.Section) + ":" + std::to_string(hotspot.X1) + "-" +
                       std::to_string(hotspot.X2) + "@" + std::to_string(hotspot.Y);
        menu.Hotspots.push_back(hotspot);
    }
    menu.Rows.push_back(TextRow(""));
    Row hint = TextRow("");
    PutText(hint, Indent, "Click a line to open it; Esc or the right button comes back here.", 0x08);
    menu.Rows.push_back(hint);
    return menu;
}

std::string DefaultViewerPath(const Target& target)
{
    char self[PATH_MAX];
    // /proc/self/exe is Linux's link to the running program. One byte is kept back, and the
    // returned length is used, since readlink does not end the path with a zero.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        throw PackError("cannot find the directory of tessera-pack to look for the viewer; give --viewer PATH");
    std::string path(self, static_cast<size_t>(length));
    // Everything up to the last slash, with the slash kept, is the directory of tessera-pack.
    return path.substr(0, path.find_last_of('/') + 1) + target.ViewerFile;
}

std::string Today()
{
    time_t now = time(nullptr);
    struct tm local;
    // Local time gives the date where the packer runs.
    localtime_r(&now, &local);
    char date[16];
    strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
}

// The order of steps matters. The section count comes first, then the viewer's path, then the
// output check before any file is read. Next come the viewer and its kind, then the inputs, loaded
// but not yet converted. Packing follows, and the web wrapping comes last so that it wraps the
// finished container.
PackResult Pack(const PackOptions& options)
{
    // Checked before any file is read, and again by PackArts.
    size_t sectionCount = options.Inputs.size() + (options.AutoMenu ? 1 : 0);
    if (sectionCount > MaxSections)
        throw PackError(std::to_string(sectionCount) + " sections; a container holds at most " + std::to_string(MaxSections));

    const Target& target = options.ForTarget ? *options.ForTarget : HostTarget();
    std::string viewerPath = options.Viewer ? *options.Viewer : DefaultViewerPath(target);
    // Done before the viewer and inputs are read, so a clash stops the run with nothing read or
    // written.
    CheckOutputIsNoInput(options.Output, options.Inputs, viewerPath);
    std::vector<uint8_t> viewer = ReadViewer(viewerPath, options.Viewer.has_value());
    ViewerKind kind = IdentifyViewer(viewer);
    // An unknown viewer is always refused. With --target the kind must also match; without it, any
    // known kind is accepted, and the host target supplies only the default path and the suffix.
    if (kind == ViewerKind::Unknown)
        throw PackError(viewerPath + ": is no viewer; it is " + ViewerKindName(kind) + " (" + TargetNames() + ")");
    if (options.ForTarget && kind != target.Kind)
        throw PackError(viewerPath + ": the viewer is " + ViewerKindName(kind) + "; --target " + target.Name +
                        " needs " + ViewerKindName(target.Kind));
    std::vector<Art> arts;
    for (const std::string& input : options.Inputs)
        arts.push_back(LoadArtFile(input));
    // The size is kept before the viewer is moved away, for the web container.
    size_t viewerBytes = viewer.size();
    PackResult result = PackArts(options, std::move(viewer), std::move(arts));
    // A web container is made when the viewer is a page or the target asks for one.
    if (kind == ViewerKind::Page || target.Kind == ViewerKind::Page)
        result.Bytes = MakeWebContainer(result.Bytes, viewerBytes);
    // An empty suffix means the target has no usual one; the warning goes first in the list.
    if (*target.Suffix != 0 && !EndsWithNoCase(options.Output, target.Suffix))
        result.Warnings.insert(result.Warnings.begin(), options.Output + ": a " + target.Name +
                                                            " container is usually named NAME" + target.Suffix);
    return result;
}

PackResult PackArts(const PackOptions& options, std::vector<uint8_t> viewer, std::vector<Art> arts)
{
    PackResult result;
    if (arts.empty())
        throw PackError("nothing to pack: no input");
    // Repeated here for callers that reach PackArts directly with arts already loaded.
    size_t sectionCount = arts.size() + (options.AutoMenu ? 1 : 0);
    if (sectionCount > MaxSections)
        throw PackError(std::to_string(sectionCount) + " sections; a container holds at most " + std::to_string(MaxSections));
    // One choice holds for every page: --ice, or any page asking for iCE colours unless --blink is
    // given. Example: with three pages, one asking for iCE and no option given, all three show
    // bright backgrounds, and either other page is named in a warning if it blinks.
    bool bright = options.Ice;
    for (const Art& art : arts)
        bright = bright || (art.AsksForIce && !options.Blink);
    for (Art& art : arts) {
        // Pages are converted only after the choice, because ANSI colours come out differently for
        // bright backgrounds.
        ConvertArt(art, bright);
        result.Warnings.insert(result.Warnings.end(), art.Warnings.begin(), art.Warnings.end());
    }
    WarnAboutBit7(arts, bright, result.Warnings);

    // Section 1 is the first input, or the menu written here.
    std::vector<SectionContent> sections;
    std::vector<std::string> names;
    std::vector<HotspotOption> hotspots = options.Hotspots;
    std::optional<SauceRecord> menuSauce;
    if (options.AutoMenu) {
        std::vector<std::string> entries;
        for (const Art& art : arts)
            entries.push_back(art.Sauce && !art.Sauce->Title.empty() ? art.Sauce->Title
                                                                     : Utf8ToCp437Lenient(BaseName(art.Path)));
        // options.Title was already converted to CP437 by ParseCommandLine.
        AutoMenu menu = MakeAutoMenu(options.Title.value_or("Contents"), entries);
        sections.push_back(SectionContent{menu.Rows});
        names.push_back("the auto menu");
        // The menu's own hotspots replace any given ones; ParseCommandLine refuses the two
        // together.
        hotspots = menu.Hotspots;
    } else {
        // The first input is the menu, and its SAUCE supplies the container texts that the options
        // leave out.
        menuSauce = arts[0].Sauce;
    }
    for (const Art& art : arts) {
        sections.push_back(SectionContent{art.Rows});
        names.push_back(art.Path);
    }

    size_t rows = 0;
    std::string perSection;
    for (size_t i = 0; i < sections.size(); ++i) {
        rows += sections[i].Rows.size();
        // Example: an auto menu of 12 rows with inputs of 200 and 150 rows totals 362, which is
        // over 333, and the message lists "the auto menu 12, a.ans 200, b.bin 150".
        perSection += (i == 0 ? "" : ", ") + names[i] + " " + std::to_string(sections[i].Rows.size());
    }
    if (rows > MaxRows)
        throw PackError(std::to_string(rows) + " rows; a container holds at most " + std::to_string(MaxRows) + " (" +
                        perSection + ")");

    // names[0] names the menu in row errors. Hotspots are placed only after the row total is known
    // to fit.
    PlaceHotspots(sections, hotspots, names[0]);
    for (size_t i = 1; i < sections.size(); ++i) {
        // A placed hotspot always has a Y of at least 1, so a Y of 0 marks a section that nothing
        // opens. The menu, index 0, is skipped, and messages number sections from 1.
        if (sections[i].Y == 0)
            result.Warnings.push_back(names[i] + ": no hotspot opens section " + std::to_string(i + 1) +
                                      "; the viewer cannot reach it");
    }

    ContainerImage image = ComposeContainer(std::move(viewer), sections);
    // An option wins, then the menu's SAUCE, then empty; with --auto-menu there is no menu SAUCE.
    image.Sauce.Title = options.Title ? *options.Title : menuSauce ? menuSauce->Title : "";
    image.Sauce.Author = options.Author ? *options.Author : menuSauce ? menuSauce->Author : "";
    image.Sauce.Group = options.Group ? *options.Group : menuSauce ? menuSauce->Group : "";
    image.Sauce.Date = options.Date ? *options.Date : Today();
    // The flag tells the viewer which use of bit 7 was chosen for all pages.
    image.Sauce.Flags = bright ? TrailerBrightBackgrounds : 0;
    // This runs on the composed image, so it also covers the section table, which the earlier
    // checks did not see.
    std::string limit = ContainerLimitError(image);
    if (!limit.empty())
        throw PackError(limit);
    result.Bytes = SerializeContainer(image);
    return result;
}

void WriteExecutable(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary file lies in path's own directory, so the final rename replaces path in one
    // step. If anything fails before it, an existing file is left as it was.
    std::string pattern = path + ".partial-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int file = mkstemp(temporary.data());
    if (file < 0)
        throw PackError(path + ": cannot create a file beside it: " + strerror(errno));
    // errno is kept first because close and unlink may change it; every failure removes the
    // temporary file.
    auto fail = [&](const char* what) {
        int error = errno;
        if (file >= 0)
            close(file);
        unlink(temporary.data());
        throw PackError(path + ": cannot " + what + ": " + strerror(error));
    };
    size_t written = 0;
    // write may write less than asked, so the loop goes on from where it stopped.
    while (written < bytes.size()) {
        ssize_t done = write(file, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            fail("write");
        written += static_cast<size_t>(done);
    }
    // umask can only be read by setting it, so it is set and put back at once. With a umask of
    // 022, the mode becomes 0755.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file, 0777 & ~mask) != 0)
        fail("set the executable bit");
    // fsync comes before the rename, so the new name never points at data that is not yet written.
    if (fsync(file) != 0)
        fail("write");
    int closing = close(file);
    // fail closes only an open file, so marking it closed keeps a failed close from being
    // attempted twice.
    file = -1;
    if (closing != 0)
        fail("write");
    if (rename(temporary.data(), path.c_str()) != 0)
        fail("replace it");
}
