// The terminal output encoder on random screens: whole new screens, screens
// scrolled by some rows with new rows coming in, a few cells changed, a forgotten
// screen, bright backgrounds switched, on every kind of terminal (colour mode, back
// colour erase, REP, 80 columns wide or not). The promises: no byte of a cell
// reaches the terminal as a control character (nor as malformed UTF-8); the bytes
// sent make the terminal model of the unit tests show exactly the cells asked for;
// and a pass that changes nothing sends nothing.
#include "fuzz/fuzz.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "console/posix/terminal_output.h"
#include "console/posix/tests/terminal_model.h"

namespace {

// The encoder flushes to a file descriptor: an in-memory file.
int OutputFile()
{
    static int file = memfd_create("terminal-output", 0);
    FUZZ_CHECK(file >= 0, "no memory file");
    return file;
}

std::string Take(TerminalOutput* output)
{
    Flush(output);
    off_t end = lseek(output->File, 0, SEEK_CUR);
    std::string bytes(static_cast<size_t>(end), '\0');
    FUZZ_CHECK(pread(output->File, bytes.data(), bytes.size(), 0) == end, "the output cannot be read back");
    FUZZ_CHECK(ftruncate(output->File, 0) == 0 && lseek(output->File, 0, SEEK_SET) == 0, "the output cannot be emptied");
    return bytes;
}

struct Screen {
    Row Rows[ScreenRows];
};

Cell CellFrom(FuzzInput& input)
{
    uint8_t character = input.Byte();
    return Cell{character, input.Byte()};
}

FUZZ_CHECKING void CheckShown(const TerminalModel& model, const Screen& screen, bool bright, int pass)
{
    std::string difference = ModelDifference(model, screen.Rows, bright);
    FUZZ_CHECK(difference.empty(), "pass %d: %s", pass, difference.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint8_t terminal = input.Byte();
    ScreenPainter painter = {};
    painter.Colours = static_cast<ColourMode>(terminal % 3);
    painter.ErasesInBackground = terminal & 4;
    painter.RepeatsCharacters = terminal & 8;
    painter.ErasesToPictureEdge = terminal & 16;
    painter.BrightBackgrounds = terminal & 32;
    ForgetScreen(&painter);
    TerminalOutput output = {};
    output.File = OutputFile();
    TerminalModel model;
    model.BackColourErase = painter.ErasesInBackground;
    model.Repeats = painter.RepeatsCharacters;
    Screen screen;
    memset(&screen, 0, sizeof screen);

    for (int pass = 0; pass < 24 && (pass == 0 || !input.Empty()); ++pass) {
        uint8_t operation = input.Byte();
        switch (operation % 5) {
        case 0:  // a new screen (the rest stays as it was when the input runs out)
            for (int i = 0; i < ScreenRows * ScreenColumns && !input.Empty(); ++i)
                screen.Rows[i / ScreenColumns].Cells[i % ScreenColumns] = CellFrom(input);
            break;
        case 1: {  // scrolled by 1-24 rows either way; the rows that come in are new
            int shift = input.Byte() % (2 * ScreenRows - 1) - (ScreenRows - 1);
            Screen moved = screen;
            for (int y = 0; y < ScreenRows; ++y) {
                int from = y + shift;
                if (from >= 0 && from < ScreenRows) {
                    moved.Rows[y] = screen.Rows[from];
                } else {
                    Cell fill = CellFrom(input);
                    for (Cell& cell : moved.Rows[y].Cells)
                        cell = fill;
                    moved.Rows[y].Cells[y % ScreenColumns] = CellFrom(input);
                }
            }
            screen = moved;
            break;
        }
        case 2:  // a few cells change
            for (int count = input.Byte() % 16; count > 0; --count) {
                int at = input.Word() % (ScreenRows * ScreenColumns);
                screen.Rows[at / ScreenColumns].Cells[at % ScreenColumns] = CellFrom(input);
            }
            break;
        case 3:  // the terminal's contents are unknown: the next paint is complete
            ForgetScreen(&painter);
            break;
        case 4:  // the console switches bright backgrounds, which forgets the screen
            painter.BrightBackgrounds = !painter.BrightBackgrounds;
            ForgetScreen(&painter);
            break;
        }
        PaintScreen(&painter, screen.Rows, &output);
        std::string fault = model.Run(Take(&output));
        FUZZ_CHECK(fault.empty(), "pass %d: the terminal model cannot follow: %s", pass, fault.c_str());
        CheckShown(model, screen, painter.BrightBackgrounds, pass);
        PaintScreen(&painter, screen.Rows, &output);
        FUZZ_CHECK(Take(&output).empty(), "pass %d: painting the same screen again sent bytes", pass);
    }
    return 0;
}
