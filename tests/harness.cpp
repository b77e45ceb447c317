// The test harness: see harness.h.
#include "tests/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

// Builds a row whose text is "S<section> R<row>" with the row zero-padded to three digits, so
// section 1 row 5 reads "S1 R005". Its attribute is 0x10 * (section % 8) + 1 + row % 15, which
// gives 0x16 for that example. The low nibble is always 1 to 15, so a labelled row never has
// attribute 0 and cannot pass for a blank line in ScreenShows.
Row LabelRow(int section, int row)
{
    char text[32];
    snprintf(text, sizeof text, "S%d R%03d", section, row);
    return TextRow(text, static_cast<uint8_t>(0x10 * (section % 8) + 1 + row % 15));
}

std::vector<Row> LabelRows(int section, int first, int count)
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(LabelRow(section, first + i));
    return rows;
}

// Parses only the first eight cells, which is enough for "S10 R123". Anything that does not yield
// two numbers gives {0, 0}. A label for section 0 also gives a section of 0, which callers read as
// no label.
std::pair<int, int> LabelOf(const Row& row)
{
    char text[9] = {};
    for (int i = 0; i < 8; ++i)
        text[i] = static_cast<char>(row.Cells[i].Character);
    int section = 0, number = 0;
    if (sscanf(text, "S%d R%d", &section, &number) != 2)
        return {0, 0};
    return {section, number};
}

// Fills the buffer with 0x4D + 7 * i, truncated to a byte. The first four bytes are then
// overwritten with the ELF magic; a buffer shorter than four bytes keeps only the part of the
// magic that fits.
std::vector<uint8_t> FakeViewer(size_t bytes)
{
    std::vector<uint8_t> viewer(bytes);
    for (size_t i = 0; i < bytes; ++i)
        viewer[i] = static_cast<uint8_t>(0x4D + i * 7);
    const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
    for (size_t i = 0; i < sizeof elf && i < bytes; ++i)
        viewer[i] = elf[i];
    return viewer;
}

// The VirtualPc is a shared anonymous mapping, so writes made by the forked child in Run are still
// visible to the parent after the child exits. mkdtemp fills in the XXXXXX of the pattern, and the
// result is copied into directory_.
Machine::Machine()
{
    void* shared = mmap(nullptr, sizeof(VirtualPc), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        abort();
    pc_ = static_cast<VirtualPc*>(shared);
    ResetVirtualPc(pc_);
    char pattern[] = "/tmp/tessera-test-XXXXXX";
    directory_ = mkdtemp(pattern);
}

// Restores owner permissions before removing the directory, so a test that made it unwritable can
// still be cleaned up. Filesystem errors are ignored.
Machine::~Machine()
{
    std::error_code ignored;
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory_, ignored);
    munmap(pc_, sizeof(VirtualPc));
}

// Writes the file and records its full path as the program path. snprintf cuts the path to the
// size of ProgramPath if it is longer.
std::string Machine::Container(const std::vector<uint8_t>& bytes, const std::string& name)
{
    std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    snprintf(pc_->ProgramPath, sizeof pc_->ProgramPath, "%s", path.c_str());
    return path;
}

// An out-of-order time only records a test failure; the key is still appended after the others.
void Machine::Key(uint32_t time, uint8_t byte)
{
    if (pc_->KeyCount > 0 && pc_->Keys[pc_->KeyCount - 1].Time > time)
        ADD_FAILURE() << "keys must be scheduled in time order";
    pc_->Keys[pc_->KeyCount++] = ScheduledKey{time, byte};
}

void Machine::Keys(uint32_t time, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        Key(time, byte);
}

// Converts a text cell to pixel coordinates at 8 pixels per cell, so column 3, row 2 becomes (24,
// 16). Any scheduled move also marks the mouse as installed.
void Machine::Pointer(uint32_t time, int column, int row, uint8_t buttons)
{
    if (pc_->MouseCount > 0 && pc_->Mouse[pc_->MouseCount - 1].Time > time)
        ADD_FAILURE() << "pointer moves must be scheduled in time order";
    pc_->MouseInstalled = true;
    pc_->Mouse[pc_->MouseCount++] = ScheduledMouse{time, static_cast<uint16_t>(column * 8), static_cast<uint16_t>(row * 8), buttons};
}

ShownRows ScreenShows(const Cell* text)
{
    ShownRows shown = {};
    const Row* lines = reinterpret_cast<const Row*>(text);
    auto [section, row] = LabelOf(lines[0]);
    if (section == 0)
        return shown;
    shown.Section = static_cast<uint8_t>(section);
    shown.FirstRow = static_cast<uint16_t>(row);
    while (shown.Lines < ScreenRows && LabelOf(lines[shown.Lines]) == std::make_pair(section, row + shown.Lines))
        ++shown.Lines;
    shown.BlankBelow = true;
    for (int line = shown.Lines; line < ScreenRows; ++line)
        for (const Cell& cell : lines[line].Cells)
            shown.BlankBelow &= cell.Character == 0 && cell.Attribute == 0;
    return shown;
}

// Runs in the child for each log entry and records the viewer's position. Only Draw entries also
// get a screen snapshot.
static void ObserveViewer(LogEntry* entry)
{
    entry->Top = Top;
    entry->Section = CurrentSection;
    if (entry->Kind == Event::Draw)
        entry->Shown = ScreenShows(Pc->Text);
}

// Copies the viewer's globals into shared memory so the parent can read them after the child ends.
// The pool is copied, and PoolCaptured set, only once a pool has been allocated.
static void CaptureViewer()
{
    Pc->Top = Top;
    Pc->SavedTop = SavedTop;
    Pc->CurrentSection = CurrentSection;
    Pc->LineCount = LineCount;
    Pc->QuitRequested = QuitRequested;
    Pc->LastScan = LastScan;
    if (LinePool != nullptr) {
        memcpy(Pc->Pool, LinePool, sizeof Pc->Pool);
        Pc->PoolCaptured = true;
    }
}

// Output is flushed before fork so that buffered text is not written by both processes. The parent
// waits for the child, and Status stays -1 unless the child exited normally.
RunResult Machine::Run(const std::function<void()>& body)
{
    fflush(nullptr);
    RunResult result;
    pid_t child = fork();
    if (child < 0) {
        result.Failure = std::string("the run could not be started: ") + strerror(errno);
        return result;
    }
    if (child == 0) {
        signal(SIGALRM, SIG_DFL);  // not the handler of the process that runs the tests (libFuzzer has one)
        alarm(30); // a run that hangs is ended by SIGALRM and reported
        ::Pc = pc_;
        VirtualObserveViewer = ObserveViewer;
        VirtualCaptureViewer = CaptureViewer;
        if (body)
            body();
        else
            RunViewer();
        EndProgram(0);
    }
    // A signal to this process (libFuzzer's timer, say) must not cut the wait short.
    int status = 0;
    pid_t ended;
    do
        ended = waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    // errno here comes from the last waitpid call.
    if (ended != child) {
        result.Failure = std::string("the run was lost: ") + strerror(errno);
        return result;
    }
    if (WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    result.Failure = pc_->Failure;
    return result;
}

// Keeps the log's order.
std::vector<LogEntry> Machine::Events(Event kind) const
{
    std::vector<LogEntry> events;
    for (int i = 0; i < pc_->LogCount; ++i)
        if (pc_->Log[i].Kind == kind)
            events.push_back(pc_->Log[i]);
    return events;
}

std::vector<LogEntry> Machine::Log() const { return std::vector<LogEntry>(pc_->Log, pc_->Log + pc_->LogCount); }

// Columns and the row are 1-based, as At expects.
std::string Machine::ScreenText(int row) const
{
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column)
        text += static_cast<char>(At(column, row).Character);
    return text;
}

::testing::AssertionResult EndedWith(const Machine& machine, const RunResult& result, int status)
{
    // A stop by the virtual PC is reported ahead of a signal, and a signal ahead of the exit
    // status. The machine argument is not used.
    if (!result.Failure.empty())
        return ::testing::AssertionFailure() << "the virtual PC stopped the run: " << result.Failure;
    if (result.Signal != 0)
        return ::testing::AssertionFailure() << "the run died of signal " << result.Signal;
    (void)machine;
    if (result.Status != status)
        return ::testing::AssertionFailure() << "ended with " << result.Status << ", expected " << status;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsRows(const LogEntry& draw, int section, int firstRow, int sectionRows)
{
    // The expected line count is the section's remaining rows, capped at the screen height. With
    // 113 rows shown from row 100 that is 14 lines, with blank lines required below them. Shown
    // from row 1 it is 25 lines, and the blank check then has nothing to test.
    int lines = sectionRows - firstRow + 1 < ScreenRows ? sectionRows - firstRow + 1 : ScreenRows;
    const ShownRows& shown = draw.Shown;
    if (shown.Section == section && shown.FirstRow == firstRow && shown.Lines == lines && shown.BlankBelow)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "the draw at " << draw.Time << " ms shows ";
    if (shown.Section == 0)
        failure << "no labelled row on line 0";
    else
        failure << "S" << int(shown.Section) << " R" << shown.FirstRow << " and " << int(shown.Lines) << " lines on from it"
                << (shown.Lines < ScreenRows && !shown.BlankBelow ? ", then lines that are not blank" : "");
    return failure << "; expected S" << section << " R" << firstRow << " and " << lines << " lines on from it"
                   << (lines < ScreenRows ? ", then blank lines" : "");
}

::testing::AssertionResult RowMatches(const Machine& machine, int screenRow, const Row& expected)
{
    // Stops at the first differing cell and prints both cells in hex. A character outside 32 to
    // 126 is printed as '?'.
    for (int column = 1; column <= ScreenColumns; ++column) {
        const Cell& got = machine.At(column, screenRow);
        const Cell& want = expected.Cells[column - 1];
        if (got.Character != want.Character || got.Attribute != want.Attribute) {
            char text[160];
            snprintf(text, sizeof text, "row %d column %d: got %02Xh '%c' in %02Xh, expected %02Xh '%c' in %02Xh",
                     screenRow, column, got.Character, got.Character >= 32 && got.Character < 127 ? got.Character : '?',
                     got.Attribute, want.Character, want.Character >= 32 && want.Character < 127 ? want.Character : '?',
                     want.Attribute);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}
