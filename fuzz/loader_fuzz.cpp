// The viewer on a damaged container, run whole on the virtual PC: any section
// table and rows (or a file cut short anywhere), with keys, pointer moves and
// clicks, then Esc twice; and, when the input asks, a file operation that fails
// on the way. The promises: every read stays within the pool and the table (the
// sanitizers watch both), every draw shows a section of the table, and the run
// ends: normally (154), with runtime error 100 when the table is cut short, or with
// the error of the failed operation; and however it ends, the keyboard is given
// back, and after a runtime error the screen is as it was at the start.
//
// The viewer runs in a child process (its globals start at zero, as in a new
// process); the child hands its coverage counters back so that libFuzzer sees
// what the run reached.
#include "fuzz/fuzz.h"

#include <string.h>

#include "fuzz/child_coverage.h"
#include "tests/harness.h"

namespace {

void (*CaptureViewerState)();

// In the child, at the end of the process: the harness's capture, then the coverage.
void CaptureWithCoverage()
{
    if (CaptureViewerState != nullptr)
        CaptureViewerState();
    HandBackChildCoverage();
}

constexpr uint8_t Release = 0x80;
constexpr uint8_t Esc = 0x01;
const uint8_t Keys[] = {Esc, 0x13, 0x47, 0x48, 0x49, 0x4F, 0x50, 0x51, 0x39};  // Esc R Home Up PgUp End Down PgDn Space

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint8_t flags = input.Byte();
    bool mouse = flags & 1;
    uint16_t cut = input.Word() % HeaderOffset;
    int events = input.Byte() % 40;

    Machine machine;
    machine.Pc().DrawCostMs = 1;  // a held key that draws pass after pass lets time go on
    constexpr uint16_t DeviceFailure = 152;
    if (flags & 4) {  // the Nth call of an operation fails
        FileOperation operation = static_cast<FileOperation>(input.Byte() % 4);
        machine.Pc().Faults[machine.Pc().FaultCount++] = FileFault{operation, static_cast<uint16_t>(input.Word() % 1024 + 1), DeviceFailure};
    }
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)  // a screen to be given back
        machine.Pc().Text[i] = Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i / ScreenColumns + 1)};
    std::vector<Cell> startScreen(machine.Pc().Text, machine.Pc().Text + ScreenRows * ScreenColumns);
    if (mouse)
        machine.Pointer(0, 40, 10);
    uint32_t time = 100;
    for (int i = 0; i < events; ++i) {
        uint8_t kind = input.Byte() % 4, a = input.Byte(), b = input.Byte();
        uint32_t hold = input.Byte();
        if (kind == 0 || !mouse) {  // a key held for a while
            uint8_t key = Keys[a % sizeof Keys];
            machine.Key(time, key);
            machine.Key(time + hold, key | Release);
        } else if (kind == 1) {  // the pointer moves
            machine.Pointer(time, a % ScreenColumns, b % ScreenRows);
        } else {  // a left or right click, the pointer moving on while the button is down
            uint8_t button = kind == 2 ? 1 : 2;
            machine.Pointer(time, a % ScreenColumns, b % ScreenRows, button);
            machine.Pointer(time + hold / 2, (a + hold) % ScreenColumns, b % ScreenRows, button);
            machine.Pointer(time + hold, (a + hold) % ScreenColumns, b % ScreenRows);
        }
        time += hold + 1;
    }
    // Off the scrolling lines, then Esc (back to the menu) and Esc (quit).
    if (mouse)
        machine.Pointer(time, 40, 10);
    machine.Key(time + 100, Esc);
    machine.Key(time + 150, Esc | Release);
    machine.Key(time + 300, Esc);
    machine.Key(time + 350, Esc | Release);

    std::vector<uint8_t> container = FakeViewer();
    container.resize(HeaderOffset);
    if (flags & 2)
        container.resize(cut);  // cut short within the viewer's part
    else
        for (uint8_t byte : input.Rest())
            container.push_back(byte);
    machine.Container(container);

    PrepareChildCoverage();
    RunResult result = machine.Run([] {
        CaptureViewerState = VirtualCaptureViewer;
        VirtualCaptureViewer = CaptureWithCoverage;
        RunViewer();
    });
    MergeChildCoverage();

    FUZZ_CHECK(result.Failure.empty(), "the virtual PC stopped the run: %s", result.Failure.c_str());
    FUZZ_CHECK(result.Signal == 0, "the run died of signal %d", result.Signal);
    int expected = container.size() < RowAreaOffset ? 100 : NormalExitCode % 256;
    bool failed = (flags & 4) && result.Status == DeviceFailure;
    FUZZ_CHECK(result.Status == expected || failed, "a container of %zu bytes ended with %d, not %d", container.size(),
               result.Status, expected);
    const VirtualPc& end = machine.Pc();
    FUZZ_CHECK(end.Vector9 == 0, "the keyboard was not given back (status %d)", result.Status);
    if (result.Status != NormalExitCode % 256)
        FUZZ_CHECK(memcmp(end.Text, startScreen.data(), sizeof(Cell) * startScreen.size()) == 0 && end.Mode == end.StartMode,
                   "runtime error %d: the screen was not given back", result.Status);
    const uint8_t* header = container.size() >= RowAreaOffset ? &container[HeaderOffset] : nullptr;
    int sections = header == nullptr ? 0 : header[SectionCountOffset] > MaxSections ? MaxSections : header[SectionCountOffset];
    for (const LogEntry& draw : machine.Events(Event::Draw))
        FUZZ_CHECK(draw.Section >= 1 && draw.Section <= (sections < 1 ? 1 : sections), "a draw of section %d of %d",
                   draw.Section, sections);
    return 0;
}
