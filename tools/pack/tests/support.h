// What the packer's tests share: a scratch directory, files in and out, running
// the real tessera-pack, and the cells of rows for tables of expected output.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/cells.h"
#include "tools/pack/sauce.h"

// A fresh directory under /tmp, removed with everything in it at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

std::vector<uint8_t> Bytes(const std::string& text);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);

struct PackerRun {
    int Status = -1;
    std::string Output;
    std::string Errors;
};

// Runs an executable (tessera-pack unless given) with these arguments and takes
// its exit status, standard output and standard error.
PackerRun RunPacker(const std::vector<std::string>& arguments, const std::string& program = TESSERA_PACK);

// The rows of a BIN file as bytes.
std::vector<uint8_t> BinBytes(const std::vector<Row>& rows);

// A file of the given bytes with a SAUCE record behind them.
std::vector<uint8_t> WithSauce(std::vector<uint8_t> bytes, const SauceRecord& sauce, bool withEndOfText = true);

// Splits "a|b|c" as CMake hands lists to the tests.
std::vector<std::string> SplitList(const std::string& list);

// One expected cell: column and row counted from 1.
struct CellAt {
    int Column;
    int Row;
    uint8_t Character;
    uint8_t Attribute;
};

// Compares cells of rows with the expected ones and names the first that differs.
::testing::AssertionResult CellsAre(const std::vector<Row>& rows, const std::vector<CellAt>& cells);

// A reader's table row: an input, the number of rows it must give and some of their cells.
struct ReaderCase {
    const char* Name;
    std::string Input;
    size_t Rows;
    std::vector<CellAt> Cells;
};

// Runs each case through read (ReadAnsi, ReadText) and checks its rows and cells.
void ExpectReads(std::vector<Row> (*read)(const std::vector<uint8_t>&), const std::vector<ReaderCase>& cases);

// ---- Through the viewer on the virtual PC (tests/harness.h) ----------------------

class Machine;

// Section s of a container as the viewer's loader puts it into the line pool.
std::vector<Row> LoadedSection(const std::vector<uint8_t>& container, uint8_t section);

// One visit from the menu: a click on a cell (column and row from 1), the keys
// pressed and released while the page is open, then Esc back to the menu.
struct Visit {
    int Column;
    int Row;
    std::vector<uint8_t> Keys;  // make codes
};

// Runs the whole viewer on the container: the visits in turn, then Esc on the
// menu. Gives the (section, top) of every pass that drew, repeats folded; the
// run must end the normal way (status 154).
std::vector<std::pair<int, int>> VisitPages(const std::vector<uint8_t>& container, const std::vector<Visit>& visits);

// The text of a row's columns first-last (counted from 1).
std::string RowText(const Row& row, int first = 1, int last = ScreenColumns);
