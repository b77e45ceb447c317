// The Windows end-to-end driver: runs the scenario lists (tests/scenarios/scenarios.txt
// and console/windows/tests/scenarios.txt) against the viewer on the console this
// program runs in. For each scenario it writes two marker lines to its own screen
// buffer, starts the container on the same console, presses keys and the mouse by
// writing input records, reads the active screen buffer's cells and the exit
// status, and checks them against the container's own rows. Results go to a log.
//
// usage: tessera-win-driver --log FILE --typed DIR --container NAME=PATH... LIST...
//   --typed DIR   for "typed" steps: the driver writes DIR\typed naming the key and
//                 waits until the test's shell, having typed it into the terminal,
//                 removes the file
// Only the scenarios made for this console's window size run (see scenarios.txt).
// Exit status: the number of scenarios that failed.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/container.h"

// Every comparison works on an 80x25 grid. ReadScreen reads at most this region from the top-left
// of the active buffer, and ShowsSection checks every cell of it.
constexpr int Columns = 80;
constexpr int Rows = 25;
// The interval between reads in each waiting loop. AwaitScreen, AwaitMoved, Blinks, Notice and
// Typed all poll at this rate until StateTimeoutMs runs out.
constexpr DWORD PollMs = 20;
constexpr DWORD StateTimeoutMs = 10000;  // how long a wanted screen or end may take on a busy machine
constexpr DWORD SettleMs = 300;          // a screen that stays this long has stopped moving
constexpr uint32_t BreakStatus = 0xC000013A;

// The lines the viewer must leave on the user's screen after a normal exit. UserScreenBack(2)
// wants both, in this order, right below the two marker lines.
static const char* const Banner[2] = {
    "Tessera 2.05+ - a text-art viewer by the Tessera developers",
    "Thanks for looking. Keep drawing text-mode art!",
};

// Opened in wmain from --log before any scenario runs. Note writes every PASS and FAIL line and
// the closing summary here.
static FILE* Log;
// Set from --typed. Typed appends "\typed" to it to name the request file the test's shell
// watches.
static std::wstring TypedDirectory;
// PrepareUserScreen rewrites this buffer before every run, and Finish makes it the active one
// again after every run, whatever the viewer did.
static HANDLE OwnScreen;  // the buffer this program writes to: the user's buffer of the scenarios
// This program's standard input. WriteRecords puts synthetic key and mouse records into its queue
// for the viewer to read, and ConsoleAsFound checks its mode after a run.
static HANDLE ConsoleIn;
// Both are captured once in wmain, before the first scenario. Every run is therefore checked
// against the console as it stood when the driver started, not as the previous run left it.
static DWORD InputMode;   // the console's input mode and the user's cursor as this program found them
static CONSOLE_CURSOR_INFO UserCursor;

// ---- Text -------------------------------------------------------------------------------------

static std::wstring Wide(const std::string& text)
{
    // A UTF-8 string never gives more UTF-16 units than it has bytes, so size + 1 always has room.
    // Passing -1 as the length converts the terminator too, so the count is one more than the
    // text. The resize drops that terminator, and a failed conversion (0) gives an empty string.
    std::wstring wide(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? length - 1 : 0);
    return wide;
}

static std::string Narrow(const std::wstring& text)
{
    // Each UTF-16 unit becomes at most 3 UTF-8 bytes, and a surrogate pair (2 units) becomes 4, so
    // size * 3 + 1 is always enough. The resize drops the converted terminator as in Wide.
    std::string narrow(text.size() * 3 + 1, '\0');
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), static_cast<int>(narrow.size()),
                                     nullptr, nullptr);
    narrow.resize(length > 0 ? length - 1 : 0);
    return narrow;
}

// The flush after each line keeps the log complete up to the last finished scenario, even if the
// driver is stopped during a later one.
static void Note(const std::string& text)
{
    fprintf(Log, "%s\n", text.c_str());
    fflush(Log);
}

// The character a PC shows for a byte, told independently of the viewer: Windows's
// own code page 437 table, and the PC's glyphs where that table has control codes.
static wchar_t ExpectedGlyph(uint8_t byte)
{
    // Indexed directly by the byte value 0x00..0x1F. Byte 0 is expected as a blank, which is also
    // how ShowsSection expects rows beyond a section's end to look.
    static const wchar_t Low[32] = {
        L' ',    L'\u263A', L'\u263B', L'\u2665', L'\u2666', L'\u2663', L'\u2660', L'\u2022',
        L'\u25D8', L'\u25CB', L'\u25D9', L'\u2642', L'\u2640', L'\u266A', L'\u266B', L'\u263C',
        L'\u25BA', L'\u25C4', L'\u2195', L'\u203C', L'\u00B6', L'\u00A7', L'\u25AC', L'\u21A8',
        L'\u2191', L'\u2193', L'\u2192', L'\u2190', L'\u221F', L'\u2194', L'\u25B2', L'\u25BC',
    };
    if (byte < 0x20)
        return Low[byte];
    if (byte == 0x7F)
        return L'\u2302';
    // Bytes 0x20..0x7E and 0x80..0xFF come from the system's code page 437 conversion. If that
    // conversion fails, the glyph stays 0 and no screen cell can match it.
    wchar_t glyph = 0;
    char narrow = static_cast<char>(byte);
    MultiByteToWideChar(437, 0, &narrow, 1, &glyph, 1);
    return glyph;
}

// ---- Containers -------------------------------------------------------------------------------

struct Container {
    // Kept wide because Start passes it straight to CreateProcessW as both the application name
    // and the quoted command line.
    std::wstring Path;
    // False when the file is shorter than RowAreaOffset. Such a container loads with no sections,
    // Start does not wait for a first screen, and any screen or moved step on it fails with "no
    // section".
    bool HasTable = false;
    // Each row keeps exactly RowBytes bytes as character/attribute pairs: column c's character is
    // at 2c and its attribute at 2c+1, which is how ShowsSection and BlinkPhase index it.
    std::vector<std::vector<std::vector<uint8_t>>> Sections;  // [section - 1][row - 1]: 160 bytes
};

// Reads the whole file in one ReadFile and fails on an unopenable file or a short read. It then
// cuts the row area into sections, using the section count from the header, capped at MaxSections.
static bool LoadContainer(const std::string& path, Container* container)
{
    container->Path = Wide(path);
    HANDLE file = CreateFileW(container->Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    if (got != bytes.size())
        return false;
    container->HasTable = bytes.size() >= RowAreaOffset;
    if (!container->HasTable)
        return true;
    const uint8_t* header = bytes.data() + HeaderOffset;
    int count = header[SectionCountOffset];
    for (int section = 1; section <= count && section <= MaxSections; ++section) {
        std::vector<std::vector<uint8_t>> rows;
        // A section's rows run from its own start entry up to, but not including, the next
        // section's start. If that next start is not above this one, the section is empty.
        for (uint32_t row = EntryStartRow(header, section); row < EntryStartRow(header, section + 1); ++row) {
            uint32_t at = RowOffset(row);
            // A row that would run past the end of the file ends the section there. A section may
            // then hold fewer rows than its header entries span, and ShowsSection expects zero
            // cells for the rest.
            if (at + RowBytes > bytes.size())
                break;
            rows.emplace_back(bytes.begin() + at, bytes.begin() + at + RowBytes);
        }
        // An empty section is still pushed, so Sections[section - 1] stays aligned with the
        // 1-based section numbers used by the scenario steps.
        container->Sections.push_back(rows);
    }
    return true;
}

// ---- The console: screens, input, the viewer's process ------------------------------------------

struct Screen {
    // Always an 80x25 array, whatever the window size. Width and Height record the real window so
    // that LineText and Describe stop at its edge on smaller windows.
    CHAR_INFO Cells[Rows][Columns] = {};
    SHORT Width = 0, Height = 0;  // the buffer's window
    COORD Cursor = {};
};

// The active screen buffer: the viewer's own while it shows, else this program's.
static bool ReadScreen(Screen* screen)
{
    // CONOUT$ is reopened on every read because it names whichever buffer is active at that moment
    // (the viewer's own, or OwnScreen), while the stored handle always names this program's
    // buffer.
    HANDLE active = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (active == INVALID_HANDLE_VALUE)
        return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    // ReadConsoleOutputW uses this rectangle as both input and output. It asks for the top-left
    // 80x25 of the buffer, not of the window.
    SMALL_RECT region = {0, 0, Columns - 1, Rows - 1};
    bool ok = GetConsoleScreenBufferInfo(active, &info) &&
              ReadConsoleOutputW(active, &screen->Cells[0][0], COORD{Columns, Rows}, COORD{0, 0}, &region);
    CloseHandle(active);
    screen->Width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    screen->Height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    screen->Cursor = info.dwCursorPosition;
    // Callers rely on the cells only when this is true. Notice and the polling loops simply retry
    // on false.
    return ok;
}

static std::string LineText(const Screen& screen, int row)
{
    std::wstring text;
    // Only columns inside the window are taken. Trailing blanks are then stripped, so an empty row
    // compares equal to "" in UserScreenBack.
    for (int column = 0; column < Columns && column < screen.Width; ++column)
        text += screen.Cells[row][column].Char.UnicodeChar;
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return Narrow(text);
}

static std::string Describe(const Screen& screen)
{
    // An indented dump of every visible row, appended to failure messages so the log shows what
    // was on screen.
    std::string text;
    for (int row = 0; row < Rows && row < screen.Height; ++row)
        text += "    | " + LineText(screen, row) + "\n";
    return text;
}

static void WriteRecords(const std::vector<INPUT_RECORD>& records)
{
    DWORD written = 0;
    // The records join the console's input queue in order, as if typed, so the viewer sees them
    // exactly as it would see real input. The count actually written is not checked.
    WriteConsoleInputW(ConsoleIn, records.data(), static_cast<DWORD>(records.size()), &written);
}

struct Key {
    const char* Name;
    WORD VirtualKey;
    WORD Scan;
    bool Grey;  // a grey key: a real keyboard marks it ENHANCED_KEY
    wchar_t Character;
};
// The key names that tap and hold steps accept. Character is the UnicodeChar a record carries; it
// is 0 for keys that produce no character.
static const Key Keys[] = {
    {"Down", VK_DOWN, 0x50, true, 0},   {"Up", VK_UP, 0x48, true, 0},         {"PageDown", VK_NEXT, 0x51, true, 0},
    {"PageUp", VK_PRIOR, 0x49, true, 0}, {"Home", VK_HOME, 0x47, true, 0},    {"End", VK_END, 0x4F, true, 0},
    {"Esc", VK_ESCAPE, 0x01, false, 27}, {"R", 'R', 0x13, false, L'r'},
};

static const Key* FindKey(const std::string& name)
{
    for (const Key& key : Keys) {
        if (name == key.Name)
            return &key;
    }
    return nullptr;
}

// Builds a single press or release with a repeat count of 1. No modifier state is set except
// ENHANCED_KEY for grey keys.
static INPUT_RECORD KeyRecord(const Key& key, bool down)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key.VirtualKey;
    record.Event.KeyEvent.wVirtualScanCode = key.Scan;
    record.Event.KeyEvent.uChar.UnicodeChar = key.Character;
    record.Event.KeyEvent.dwControlKeyState = key.Grey ? ENHANCED_KEY : 0;
    return record;
}

// Column and row are cell coordinates on the console. For wheel events, the caller puts the wheel
// delta into the high word of buttons.
static INPUT_RECORD MouseRecord(int column, int row, DWORD buttons, DWORD flags)
{
    INPUT_RECORD record = {};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwEventFlags = flags;
    return record;
}

// ---- Expectations ------------------------------------------------------------------------------

// Whether the screen shows section `section` from row `top`, exactly the container's
// cells (rows past the section's end are the pool's zero bytes). Bit 7 blinks: such
// a cell shows either phase. Else names the first cell that differs.
static bool ShowsSection(const Container& container, const Screen& screen, int section, int top, std::string* why)
{
    // Section numbers are 1-based, as the scenario files write them. The check also protects the
    // indexing below.
    if (section < 1 || section > static_cast<int>(container.Sections.size())) {
        *why = "the container has no section " + std::to_string(section);
        return false;
    }
    const auto& rows = container.Sections[section - 1];
    for (int row = 0; row < Rows; ++row) {
        // top is the section's 1-based row shown on screen row 0. For example, top 3 puts the
        // section's row index 2 on screen row 0, and top 0 leaves screen row 0 before the
        // section's start.
        int index = top - 1 + row;
        for (int column = 0; column < Columns; ++column) {
            // Rows before the section's start or after its end are expected to be byte 0 in
            // attribute 0: a blank glyph on black.
            bool inSection = index >= 0 && index < static_cast<int>(rows.size());
            uint8_t character = inSection ? rows[index][column * 2] : 0;
            uint8_t attribute = inSection ? rows[index][column * 2 + 1] : 0;
            const CHAR_INFO& cell = screen.Cells[row][column];
            WORD visible = attribute & 0x7F;
            // The blink bit is dropped for the visible phase. The hidden phase copies the
            // background nibble into the foreground, so the text disappears. For example,
            // attribute 0x9E gives visible 0x1E and hidden 0x11, and a non-blinking 0x1E allows
            // only 0x1E.
            WORD hidden = (attribute & 0x80) ? static_cast<WORD>((attribute & 0x70) | (attribute & 0x70) >> 4) : visible;
            // Only the low byte of the console attribute is compared, so higher attribute flags on
            // a cell never cause a mismatch.
            WORD shown = cell.Attributes & 0xFF;
            if (cell.Char.UnicodeChar != ExpectedGlyph(character) || (shown != visible && shown != hidden)) {
                char text[160];
                snprintf(text, sizeof text, "row %d column %d: U+%04X in %02X, wanted U+%04X in %02X (section %d, top %d)",
                         row, column, cell.Char.UnicodeChar, shown, ExpectedGlyph(character), visible, section, top);
                *why = text;
                return false;
            }
        }
    }
    return true;
}

// The blink phase that the screen's blinking cells show: 0 visible, 1 hidden, -1 when
// none tells (or they disagree, which is reported as 2).
static int BlinkPhase(const Container& container, const Screen& screen, int section, int top)
{
    // Callers first make sure that ShowsSection passed for the same section and top, so the
    // section exists and every blinking cell shows one of its two phases.
    const auto& rows = container.Sections[section - 1];
    int phase = -1;
    for (int row = 0; row < Rows; ++row) {
        int index = top - 1 + row;
        if (index < 0 || index >= static_cast<int>(rows.size()))
            continue;
        for (int column = 0; column < Columns; ++column) {
            uint8_t attribute = rows[index][column * 2 + 1];
            WORD hidden = static_cast<WORD>((attribute & 0x70) | (attribute & 0x70) >> 4);
            // Skips cells that do not blink, and blinking cells whose two phases look the same.
            // For example, 0x91 gives visible 0x11 and hidden 0x11, so it cannot tell the phase.
            if (!(attribute & 0x80) || hidden == (attribute & 0x7F))
                continue;
            // Any blinking cell not showing the hidden attribute is counted as visible;
            // ShowsSection has already ruled out a third attribute.
            int cellPhase = (screen.Cells[row][column].Attributes & 0xFF) == hidden ? 1 : 0;
            // The first cell that disagrees with the phase seen so far ends the scan with 2.
            if (phase >= 0 && cellPhase != phase)
                return 2;
            phase = cellPhase;
        }
    }
    return phase;
}

// ---- Scenarios ----------------------------------------------------------------------------------

struct Scenario {
    std::string Name;
    // Set by "on NAME" on the scenario line. It must match a NAME given with --container, or wmain
    // fails the scenario without running it.
    std::string ContainerName = "default";
    // Set by "in WxH". wmain runs a scenario only when both numbers equal the console window's
    // size.
    int Width = Columns, Height = Rows;
    // With "redirected", Start sends the viewer's standard output to a temporary file, and the
    // checks read that file instead of the screen.
    bool Redirected = false;
    // One entry per step line, split into words; Run::Step dispatches on the first word.
    std::vector<std::vector<std::string>> Steps;
};

static std::vector<std::string> Words(const std::string& line)
{
    // Everything from the first '#' on is a comment. The rest is split on whitespace, so a blank
    // or comment-only line gives no words.
    std::istringstream stream(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Appends to the list, so several scenario files given on the command line add up. Step lines
// before the first scenario line are dropped, and unknown words on a scenario line are ignored.
static bool ReadScenarios(const std::string& path, std::vector<Scenario>* scenarios)
{
    std::ifstream file(path);
    if (!file)
        return false;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "scenario" && words.size() >= 2) {
            Scenario scenario;
            scenario.Name = words[1];
            for (size_t i = 2; i < words.size(); ++i) {
                if (words[i] == "on" && i + 1 < words.size())
                    scenario.ContainerName = words[++i];
                else if (words[i] == "in" && i + 1 < words.size())
                    sscanf(words[++i].c_str(), "%dx%d", &scenario.Width, &scenario.Height);
                else if (words[i] == "redirected")
                    scenario.Redirected = true;
            }
            scenarios->push_back(scenario);
        } else if (!scenarios->empty()) {
            scenarios->back().Steps.push_back(words);
        }
    }
    return true;
}

// Carries one scenario against one container. Execute calls Start, runs steps until the first one
// fails, and always ends with Finish. An empty Failure afterwards means the scenario passed. The
// scenario and container are held by reference, so both must outlive the Run.
class Run {
public:
    Run(const Scenario& scenario, const Container& container) : Scenario_(scenario), Container_(container) {}
    bool Execute();
    const std::string& Why() const { return Failure; }

private:
    bool Fail(const std::string& why)
    {
        // The steps stop at the first failure, so this normally holds that step's message. Finish
        // adds its own only when nothing failed before.
        Failure = why;
        return false;
    }
    bool Start();
    bool Step(const std::vector<std::string>& words);
    bool AwaitScreen(int section, int top);
    bool AwaitMoved(int section, int low, int high);
    bool AwaitEnd(uint32_t status);
    bool UserScreenBack(int bannerLines);
    bool OutputEmpty();
    bool ConsoleAsFound();
    bool Report(uint32_t number);
    bool Blinks(int section, int top);
    bool Notice();
    bool Typed(const std::string& key);
    void Finish();

    const Scenario& Scenario_;
    const Container& Container_;
    // Zeroed so that Finish can tell from a null hProcess that no process was ever started.
    PROCESS_INFORMATION Process = {};
    // OutputPath and Output are only set for redirected scenarios. Finish closes and deletes the
    // file only when Output was opened.
    std::wstring OutputPath;
    HANDLE Output = INVALID_HANDLE_VALUE;
    // Set once the viewer is known to have exited, including when its status was wrong, so Finish
    // does not send Esc to a process that is gone.
    bool Ended = false;
    std::string Failure;
};

// The user's screen before each run: two marker lines, the cursor below them.
static void PrepareUserScreen()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(OwnScreen, &info);
    // The whole buffer is blanked, not just the window, so nothing from the previous run can match
    // a later row check.
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), written;
    FillConsoleOutputCharacterW(OwnScreen, L' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(OwnScreen, 7, cells, COORD{0, 0}, &written);
    SetConsoleTextAttribute(OwnScreen, 7);
    SetConsoleCursorPosition(OwnScreen, COORD{0, 0});
    // After these two lines the cursor stands at column 0 of row 2. UserScreenBack and Report
    // expect the viewer's output to start there.
    const wchar_t text[] = L"before 1\r\nbefore 2\r\n";
    WriteConsoleW(OwnScreen, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
    // The previous run may have left another buffer active; the viewer must start from the user's
    // buffer.
    SetConsoleActiveScreenBuffer(OwnScreen);
}

bool Run::Start()
{
    PrepareUserScreen();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    BOOL inherit = FALSE;
    if (Scenario_.Redirected) {
        wchar_t directory[MAX_PATH], name[MAX_PATH];
        GetTempPathW(MAX_PATH, directory);
        GetTempFileNameW(directory, L"out", 0, name);
        OutputPath = name;
        // The handle must be inheritable, and bInheritHandles is TRUE only for redirected runs,
        // for the child to write to it.
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        // FILE_SHARE_READ lets ReadWholeFile open the file for reading while this handle stays
        // open until Finish.
        Output = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = Output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    // The quotes keep a path with spaces as a single argument 0 on the command line.
    std::wstring command = L"\"" + Container_.Path + L"\"";
    // A path of MAX_PATH characters or more needs the long-path prefix.
    std::wstring application = Container_.Path.size() >= MAX_PATH ? L"\\\\?\\" + Container_.Path : Container_.Path;
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup,
                        &Process))
        return Fail("cannot start " + Narrow(Container_.Path) + ": error " + std::to_string(GetLastError()));
    // Only when the window is at least 80x25 and the container has sections must the viewer first
    // show section 1 from its top row. Smaller windows are left to steps such as notice.
    if (Container_.HasTable && Scenario_.Width >= Columns && Scenario_.Height >= Rows)
        return AwaitScreen(1, 1);
    return true;
}

bool Run::AwaitScreen(int section, int top)
{
    Screen screen;
    std::string why = "the screen could not be read";
    // Polls until the whole 80x25 region matches or the timeout runs out. The message then carries
    // the last mismatch and a dump of the last read.
    for (DWORD start = GetTickCount(); GetTickCount() - start < StateTimeoutMs; Sleep(PollMs)) {
        if (ReadScreen(&screen) && ShowsSection(Container_, screen, section, top, &why))
            return true;
    }
    return Fail("screen " + std::to_string(section) + " " + std::to_string(top) + ": " + why + "\n" + Describe(screen));
}

// The screen shows the section from a top in low..high, and still does a moment later.
bool Run::AwaitMoved(int section, int low, int high)
{
    Screen screen;
    std::string why = "no top in the range";
    for (DWORD start = GetTickCount(); GetTickCount() - start < StateTimeoutMs; Sleep(PollMs)) {
        if (!ReadScreen(&screen))
            continue;
        // Tries each top in order. The first one that matches must still match SettleMs later, so
        // a scroll that is still passing through the range does not count. For example, "moved 1 5
        // 9" accepts section 1 coming to rest with any top from 5 to 9.
        for (int top = low; top <= high; ++top) {
            std::string mismatch;
            if (!ShowsSection(Container_, screen, section, top, &mismatch))
                continue;
            Sleep(SettleMs);
            Screen later;
            if (ReadScreen(&later) && ShowsSection(Container_, later, section, top, &mismatch))
                return true;
            why = "it moved on from row " + std::to_string(top);
            // After a match that did not hold, polling goes on with a fresh read rather than
            // trying the other tops on the stale screen.
            break;
        }
    }
    return Fail("moved " + std::to_string(section) + " " + std::to_string(low) + " " + std::to_string(high) + ": " + why +
                "\n" + Describe(screen));
}

bool Run::AwaitEnd(uint32_t status)
{
    // A viewer that does not end within StateTimeoutMs fails the step. Finish then tries Esc and
    // finally terminates it.
    if (WaitForSingleObject(Process.hProcess, StateTimeoutMs) != WAIT_OBJECT_0)
        return Fail("the viewer is still running");
    Ended = true;
    DWORD code = 0;
    // The exit code is compared as a full 32-bit value, so a status such as a large NTSTATUS can
    // be given to an ended step.
    GetExitCodeProcess(Process.hProcess, &code);
    if (code != status)
        return Fail("exit status " + std::to_string(code) + ", wanted " + std::to_string(status));
    return true;
}

static std::string ReadWholeFile(const std::wstring& path)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    std::string text;
    if (handle == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    // Reads in 4 KB pieces until ReadFile fails or reports 0 bytes, the end of the file.
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(handle);
    return text;
}

// The user's buffer is the active one, with the marker lines as they were, then the
// given lines from the row where the cursor stood (row 2), and the cursor below them.
bool Run::UserScreenBack(int bannerLines)
{
    Screen screen;
    if (!ReadScreen(&screen))
        return Fail("the active buffer cannot be read");
    std::vector<std::string> wanted = {"before 1", "before 2"};
    for (int line = 0; line < bannerLines; ++line)
        wanted.push_back(Banner[line]);
    // The row after the wanted lines must also be blank, so nothing extra was printed below them.
    wanted.push_back("");
    for (size_t row = 0; row < wanted.size(); ++row) {
        if (LineText(screen, static_cast<int>(row)) != wanted[row])
            return Fail("the user's screen, row " + std::to_string(row) + ": '" + LineText(screen, static_cast<int>(row)) +
                        "', wanted '" + wanted[row] + "'\n" + Describe(screen));
    }
    // The cursor must be at column 0 of the row after the last wanted line. That is row 4 after a
    // normal exit with both banner lines, or row 2 when nothing was printed.
    if (screen.Cursor.X != 0 || screen.Cursor.Y != 2 + bannerLines)
        return Fail("the cursor is at " + std::to_string(screen.Cursor.X) + "," + std::to_string(screen.Cursor.Y) +
                    ", wanted 0," + std::to_string(2 + bannerLines));
    return ConsoleAsFound();
}

// The input mode and the user's cursor (size, visibility) are as they were.
bool Run::ConsoleAsFound()
{
    DWORD mode = 0;
    CONSOLE_CURSOR_INFO cursor = {};
    GetConsoleMode(ConsoleIn, &mode);
    // The cursor is read from OwnScreen, the user's buffer, so that changes made to the viewer's
    // own buffer do not count.
    GetConsoleCursorInfo(OwnScreen, &cursor);
    if (mode != InputMode)
        return Fail("the input mode is " + std::to_string(mode) + ", was " + std::to_string(InputMode));
    if (cursor.dwSize != UserCursor.dwSize || cursor.bVisible != UserCursor.bVisible)
        return Fail("the user's cursor changed");
    return true;
}

// Standard output, where it is a file, got nothing.
bool Run::OutputEmpty()
{
    // Only redirected runs have a file to check; on the console, UserScreenBack covers what was
    // printed.
    if (Scenario_.Redirected && !ReadWholeFile(OutputPath).empty())
        return Fail("standard output got: " + ReadWholeFile(OutputPath));
    return true;
}

// "Runtime error NNN at SSSS:OOOO." and a line end, at the user's cursor or in the file.
bool Run::Report(uint32_t number)
{
    // The process's exit status must equal the full number given. The printed report only shows it
    // modulo 256.
    if (!AwaitEnd(number))
        return false;
    char prefix[32];
    // The number is printed in three digits, modulo 256. For example, report 515 wants "Runtime
    // error 003 at ".
    snprintf(prefix, sizeof prefix, "Runtime error %03u at ", number % 256);
    auto wellFormed = [&](const std::string& text) {
        unsigned segment, offset;
        char dot = 0;
        // After the prefix there must be exactly 10 characters: two hex fields separated by a
        // colon (4 + 1 + 4) and a final dot.
        return text.rfind(prefix, 0) == 0 && text.size() == strlen(prefix) + 10 &&
               sscanf(text.c_str() + strlen(prefix), "%4X:%4X%c", &segment, &offset, &dot) == 3 && dot == '.';
    };
    if (Scenario_.Redirected) {
        std::string text = ReadWholeFile(OutputPath);
        // In a redirected run, the file must hold the report line ending in CRLF and nothing else.
        // The screen must be back as before with no banner.
        if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n" || !wellFormed(text.substr(0, text.size() - 2)))
            return Fail("standard output holds '" + text + "', wanted the report");
        return UserScreenBack(0);
    }
    Screen screen;
    ReadScreen(&screen);
    // On the console, the report must stand on row 2, where the marker lines left the cursor, and
    // the cursor must end at column 0 of row 3.
    if (!wellFormed(LineText(screen, 2)))
        return Fail("row 2 is '" + LineText(screen, 2) + "', wanted the report\n" + Describe(screen));
    if (LineText(screen, 0) != "before 1" || LineText(screen, 1) != "before 2" || screen.Cursor.Y != 3 || screen.Cursor.X != 0)
        return Fail("the user's screen is not as it was around the report\n" + Describe(screen));
    return ConsoleAsFound();
}

// Over a little more than two seconds the blinking cells show both phases in turn,
// about twice a second each, and all of them the same phase at a time.
bool Run::Blinks(int section, int top)
{
    if (!AwaitScreen(section, top))
        return false;
    // changes counts phase switches between consecutive reads; seen records which of the two
    // phases showed at all.
    int changes = 0, last = -1;
    bool seen[2] = {};
    for (DWORD start = GetTickCount(); GetTickCount() - start < 2200; Sleep(PollMs)) {
        Screen screen;
        std::string why;
        // Every read during the window must still show the section at this top. Only the blink
        // phase may vary from read to read.
        if (!ReadScreen(&screen) || !ShowsSection(Container_, screen, section, top, &why))
            return Fail("while blinking: " + why);
        int phase = BlinkPhase(Container_, screen, section, top);
        if (phase == 2)
            return Fail("blinking cells show both phases at once\n" + Describe(screen));
        if (phase < 0)
            return Fail("no blinking cells in section " + std::to_string(section));
        seen[phase] = true;
        // A switch is counted only from the second read on, when last already holds a phase.
        changes += last >= 0 && phase != last;
        last = phase;
    }
    // At 1.9 Hz, 2.2 s hold about 8 phase changes; a busy machine may skip a few reads.
    if (!seen[0] || !seen[1] || changes < 3 || changes > 16)
        return Fail("blink: " + std::to_string(changes) + " phase changes in 2.2 s, wanted about 8");
    return true;
}

bool Run::Notice()
{
    // Looked for with find, so the notice may stand anywhere on the row, for example centred with
    // leading spaces.
    const std::string notice = "Please make this window at least 80x25";
    Screen screen;
    for (DWORD start = GetTickCount(); GetTickCount() - start < StateTimeoutMs; Sleep(PollMs)) {
        // The middle row is (Height - 1) / 2: row 12 of a 25-row window, row 11 of a 24-row one.
        if (ReadScreen(&screen) && screen.Height > 0 && LineText(screen, (screen.Height - 1) / 2).find(notice) != std::string::npos)
            return true;
    }
    return Fail("no notice on the middle row\n" + Describe(screen));
}

// The test's shell types the key into the terminal; this waits until it says so.
bool Run::Typed(const std::string& key)
{
    std::wstring request = TypedDirectory + L"\\typed";
    // The key name is written under a ".new" name and then moved into place, so the shell never
    // reads a partly written request.
    HANDLE file = CreateFileW((request + L".new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, key.c_str(), static_cast<DWORD>(key.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW((request + L".new").c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
    // The shell signals that it has typed the key by deleting the file; its absence ends the wait.
    for (DWORD start = GetTickCount(); GetTickCount() - start < StateTimeoutMs; Sleep(PollMs)) {
        if (GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES)
            return true;
    }
    // Removing a request nobody served keeps it from being typed during a later scenario.
    DeleteFileW(request.c_str());
    return Fail("nobody typed " + key + " into the terminal");
}

bool Run::Step(const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    // Gives -1 for a missing word and atoi's 0 for a non-numeric one, so a malformed coordinate or
    // count still reaches the API calls.
    auto number = [&](size_t i) { return i < words.size() ? atoi(words[i].c_str()) : -1; };
    if ((verb == "tap" || verb == "hold") && words.size() >= 2) {
        const Key* key = FindKey(words[1]);
        if (key == nullptr)
            return Fail("no key " + words[1]);
        if (verb == "tap") {  // a tap quicker than a scroll pass: press and release in one batch
            WriteRecords({KeyRecord(*key, true), KeyRecord(*key, false)});
            return true;
        }
        // Held: the press, the keyboard's repeats (after 500 ms, 30 a second), the release.
        DWORD held = static_cast<DWORD>(number(2)), start = GetTickCount();
        WriteRecords({KeyRecord(*key, true)});
        for (DWORD next = 500; GetTickCount() - start < held; Sleep(5)) {
            if (GetTickCount() - start >= next) {
                WriteRecords({KeyRecord(*key, true)});
                next += 33;
            }
        }
        WriteRecords({KeyRecord(*key, false)});
        return true;
    }
    if (verb == "click" && words.size() >= 4) {
        // Any word other than "right" presses the left button.
        DWORD button = words[3] == "right" ? RIGHTMOST_BUTTON_PRESSED : FROM_LEFT_1ST_BUTTON_PRESSED;
        // Moving first and then pressing on the same cell gives the viewer the position before the
        // press. The release follows 150 ms later.
        WriteRecords({MouseRecord(number(1), number(2), 0, MOUSE_MOVED), MouseRecord(number(1), number(2), button, 0)});
        Sleep(150);
        WriteRecords({MouseRecord(number(1), number(2), 0, 0)});
        return true;
    }
    if (verb == "pointer" && words.size() >= 3) {
        WriteRecords({MouseRecord(number(1), number(2), 0, MOUSE_MOVED)});
        return true;
    }
    if (verb == "wheel" && words.size() >= 4) {
        int16_t delta = words[1] == "up" ? WHEEL_DELTA : -WHEEL_DELTA;
        // The signed delta goes into the high word of the button state, positive for up: +120
        // gives 0x0078 there and -120 gives 0xFF88.
        WriteRecords({MouseRecord(number(2), number(3), static_cast<DWORD>(static_cast<uint16_t>(delta)) << 16, MOUSE_WHEELED)});
        return true;
    }
    if (verb == "screen" && words.size() >= 3)
        return AwaitScreen(number(1), number(2));
    if (verb == "moved" && words.size() >= 4)
        return AwaitMoved(number(1), number(2), number(3));
    if (verb == "blinks" && words.size() >= 3)
        return Blinks(number(1), number(2));
    if (verb == "exit" && words.size() >= 2)
        return AwaitEnd(static_cast<uint32_t>(number(1))) && UserScreenBack(2) && OutputEmpty();
    if (verb == "ended" && words.size() >= 2)
        return AwaitEnd(static_cast<uint32_t>(strtoul(words[1].c_str(), nullptr, 0))) && UserScreenBack(0) && OutputEmpty();
    if (verb == "report" && words.size() >= 2)
        return Report(static_cast<uint32_t>(number(1)));
    if (verb == "notice")
        return Notice();
    if (verb == "typed" && words.size() >= 2)
        return Typed(words[1]);
    if (verb == "ctrl-c") {  // (Wine sends no Ctrl+Break events: it fails with error 6)
        // Process group 0 sends the event to every process on the console, including this one,
        // which IgnoreBreak keeps alive.
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            return Fail("no Ctrl+C event could be sent: error " + std::to_string(GetLastError()));
        return true;
    }
    return Fail("cannot run the step '" + verb + "'");
}

// A viewer still running is ended with Esc (from a section, twice); one that will
// not end is terminated, and this program's buffer made the active one again.
void Run::Finish()
{
    // CreateProcessW failed, so there is no process to end and nothing to close or delete.
    if (Process.hProcess == nullptr)
        return;
    // Up to four Esc presses, each followed by a one-second wait, because a viewer showing a
    // section needs two Esc presses to exit.
    for (int tries = 0; !Ended && tries < 4; ++tries) {
        const Key* esc = FindKey("Esc");
        WriteRecords({KeyRecord(*esc, true), KeyRecord(*esc, false)});
        Ended = WaitForSingleObject(Process.hProcess, 1000) == WAIT_OBJECT_0;
    }
    if (!Ended) {
        TerminateProcess(Process.hProcess, 1);
        WaitForSingleObject(Process.hProcess, 5000);
        // A failure recorded earlier is kept, so the log names the first cause rather than the
        // clean-up.
        if (Failure.empty())
            Failure = "the viewer did not end with Esc";
    }
    // Restored even when the viewer was terminated with its own buffer still active, so the next
    // run's reads start from the user's buffer.
    SetConsoleActiveScreenBuffer(OwnScreen);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
    if (Output != INVALID_HANDLE_VALUE) {
        CloseHandle(Output);
        DeleteFileW(OutputPath.c_str());
    }
}

bool Run::Execute()
{
    // If Start fails, no step runs, but Finish still ends the process and removes the temporary
    // file.
    if (Start()) {
        for (const auto& words : Scenario_.Steps) {
            if (!Step(words))
                break;
        }
    }
    Finish();
    return Failure.empty();
}

// A Ctrl+C event reaches every program on the console: this one ignores it.
static BOOL WINAPI IgnoreBreak(DWORD) { return TRUE; }

// Arguments are handled in order. --log, --typed and --container each take the next argument as
// their value, and any other argument is read as a scenario file. The first container or scenario
// file that cannot be read ends the program with status 100 before any run.
int wmain(int argc, wchar_t** argv)
{
    std::map<std::string, Container> containers;
    std::vector<Scenario> scenarios;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        std::string argument = Narrow(argv[i]);
        std::string value = i + 1 < argc ? Narrow(argv[i + 1]) : "";
        if (argument == "--log") {
            logPath = value, ++i;
        } else if (argument == "--typed") {
            TypedDirectory = Wide(value), ++i;
        } else if (argument == "--container") {
            ++i;
            size_t equals = value.find('=');
            // NAME=PATH is split at the first '='. The map entry for NAME is created before
            // loading, and the load fills it in place.
            if (equals == std::string::npos || !LoadContainer(value.substr(equals + 1), &containers[value.substr(0, equals)])) {
                fprintf(stderr, "cannot read the container %s\n", value.c_str());
                return 100;
            }
        } else if (!ReadScenarios(argument, &scenarios)) {
            fprintf(stderr, "cannot read the scenarios %s\n", argument.c_str());
            return 100;
        }
    }
    // An empty or unwritable log path makes this fail, which ends the program with status 100
    // below.
    Log = _wfopen(Wide(logPath).c_str(), L"w");
    OwnScreen = GetStdHandle(STD_OUTPUT_HANDLE);
    ConsoleIn = GetStdHandle(STD_INPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (Log == nullptr || !GetConsoleScreenBufferInfo(OwnScreen, &info)) {
        fprintf(stderr, "needs a log file and a console\n");
        return 100;
    }
    // The ctrl-c step sends its event to this process too; without this handler the driver would
    // stop with the viewer.
    SetConsoleCtrlHandler(IgnoreBreak, TRUE);
    GetConsoleMode(ConsoleIn, &InputMode);
    GetConsoleCursorInfo(OwnScreen, &UserCursor);
    // The window's size, not the buffer's, decides which scenarios run.
    int width = info.srWindow.Right - info.srWindow.Left + 1, height = info.srWindow.Bottom - info.srWindow.Top + 1;
    int failures = 0, run = 0;
    for (const Scenario& scenario : scenarios) {
        // Scenarios written for another window size are skipped without a log line and are not
        // counted in run.
        if (scenario.Width != width || scenario.Height != height)
            continue;
        auto container = containers.find(scenario.ContainerName);
        // A scenario whose container was not given counts as a failure without starting a viewer.
        if (container == containers.end()) {
            Note("FAIL " + scenario.Name + ": no container " + scenario.ContainerName);
            ++failures;
            continue;
        }
        Run attempt(scenario, container->second);
        ++run;
        DWORD start = GetTickCount();
        if (attempt.Execute()) {
            Note("PASS " + scenario.Name + " (" + std::to_string(GetTickCount() - start) + " ms)");
        } else {
            Note("FAIL " + scenario.Name + ": " + attempt.Why());
            ++failures;
        }
    }
    Note(std::to_string(run) + " scenarios in " + std::to_string(width) + "x" + std::to_string(height) + ", " +
         std::to_string(failures) + " failed");
    fclose(Log);
    // The exit status is the number of failed scenarios, so 0 means every scenario that ran
    // passed.
    return failures;
}
