// The packer tests' helpers; see support.h.
#include "tools/pack/tests/support.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/harness.h"

ScratchDirectory::ScratchDirectory()
{
    // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/tessera-pack-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

ScratchDirectory::~ScratchDirectory()
{
    // This overload reports errors through the error_code instead of throwing, so the destructor
    // cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Names() const
{
    std::vector<std::string> names;
    // directory_iterator gives no order, so the names are sorted before they are returned so that
    // tests can compare them directly.
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies each char as one byte, 1Ah included. A literal passed in ends at its first zero byte when
// it becomes a std::string.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes without skipping whitespace. A file that cannot be
    // opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

static std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

PackerRun RunPacker(const std::vector<std::string>& arguments, const std::string& program)
{
    // Holds the files that receive the child's standard output and standard error. They are read
    // back before the directory is removed on return.
    ScratchDirectory capture;
    std::string out = capture.Path("out"), err = capture.Path("err");
    // Flushes every stdio buffer of the test before forking, so the child does not write the
    // parent's buffered output a second time.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Points descriptors 1 and 2 at the capture files, so the program's output goes there
        // instead of the test's terminal.
        dup2(outFile, 1);
        dup2(errFile, 2);
        std::vector<char*> argv;
        // argv[0] is the program path, then each argument, then the null pointer that execv
        // requires. The strings outlive the call.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the test process's exit
        // handlers, and the parent then sees status 127.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    PackerRun run;
    // A child that was ended by a signal gives -1.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = ReadText(out);
    run.Errors = ReadText(err);
    return run;
}

std::vector<uint8_t> BinBytes(const std::vector<Row>& rows)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rows.data());
    // Copies the rows' memory exactly as it lies, rows.size() * sizeof(Row) bytes.
    return std::vector<uint8_t>(bytes, bytes + rows.size() * sizeof(Row));
}

std::vector<uint8_t> WithSauce(std::vector<uint8_t> bytes, const SauceRecord& sauce, bool withEndOfText)
{
    // The caller's vector is untouched because bytes arrived as a copy.
    AppendSauce(bytes, sauce, withEndOfText);
    return bytes;
}

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    // Using <= yields a final item after a trailing bar, and one empty item for an empty list. For
    // example, "a|b|" gives "a", "b" and "", and "" gives "".
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos)
            bar = list.size();
        items.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return items;
}

::testing::AssertionResult CellsAre(const std::vector<Row>& rows, const std::vector<CellAt>& cells)
{
    for (const CellAt& want : cells) {
        // Rows are counted from 1, so row 0 and any row past the last one fail here.
        if (want.Row < 1 || want.Row > static_cast<int>(rows.size()))
            return ::testing::AssertionFailure() << "no row " << want.Row << " (" << rows.size() << " rows)";
        const Cell& got = rows[want.Row - 1].Cells[want.Column - 1];
        if (got.Character != want.Character || got.Attribute != want.Attribute) {
            char text[128];
            // Only the first differing cell is reported, with its character and attribute in hex.
            snprintf(text, sizeof text, "column %d row %d: got %02Xh in %02Xh, expected %02Xh in %02Xh", want.Column,
                     want.Row, got.Character, got.Attribute, want.Character, want.Attribute);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- Through the viewer on the virtual PC ---------------------------------------

std::vector<Row> LoadedSection(const std::vector<uint8_t>& container, uint8_t section)
{
    // A fresh machine runs only the loader's steps in order: find the program's path, allocate the
    // pool, open the container, and load the section.
    Machine machine;
    machine.Container(container);
    RunResult result = machine.Run([section] {
        GetProgramPath(ContainerPath, sizeof ContainerPath);
        AllocateLinePool();
        OpenContainer();
        LoadSection(section);
    });
    EXPECT_TRUE(EndedWith(machine, result, 0));
    // If the pool was never captured, or it has no lines, the result is empty.
    if (!machine.Pc().PoolCaptured || machine.Pc().LineCount < 1)
        return {};
    // Takes LineCount - 1 rows from the start of the pool, so a LineCount of 1 also gives no rows.
    return std::vector<Row>(machine.Pc().Pool, machine.Pc().Pool + machine.Pc().LineCount - 1);
}

std::vector<std::pair<int, int>> VisitPages(const std::vector<uint8_t>& container, const std::vector<Visit>& visits)
{
    // Setting bit 7 of a make code gives its release code.
    constexpr uint8_t Esc = 0x01, Release = 0x80;
    Machine machine;
    machine.Container(container);
    machine.Pc().DrawCostMs = 1;  // so that a held key that draws pass after pass lets time go on
    machine.Pointer(0, 40, 10);  // off the top and bottom lines, which scroll
    // Each event is 50 ms after the previous one, and each step advances 100 ms. For example, with
    // one key the click is at 100 and 150, the key at 200 and 250, and Esc at 300 and 350.
    uint32_t time = 100;
    for (const Visit& visit : visits) {
        machine.Pointer(time, visit.Column - 1, visit.Row - 1, 1);
        machine.Pointer(time + 50, visit.Column - 1, visit.Row - 1, 0);
        time += 100;
        for (uint8_t key : visit.Keys) {
            machine.Keys(time, {key});
            machine.Keys(time + 50, {static_cast<uint8_t>(key | Release)});
            time += 100;
        }
        machine.Key(time, Esc);
        machine.Key(time + 50, Esc | Release);
        time += 100;
    }
    // This last Esc is on the menu, so it ends the viewer.
    machine.Key(time, Esc);
    machine.Key(time + 50, Esc | Release);
    RunResult result = machine.Run();
    EXPECT_TRUE(EndedWith(machine, result, 154));
    std::vector<std::pair<int, int>> drawn;
    // Every pass draws, so consecutive draws of the same section and top are folded into one
    // entry.
    for (const LogEntry& draw : machine.Events(Event::Draw)) {
        std::pair<int, int> shown{draw.Section, draw.Top};
        if (drawn.empty() || drawn.back() != shown)
            drawn.push_back(shown);
    }
    return drawn;
}

std::string RowText(const Row& row, int first, int last)
{
    std::string text;
    // Columns are counted from 1, and both first and last are included.
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(row.Cells[column - 1].Character);
    return text;
}

void ExpectReads(std::vector<Row> (*read)(const std::vector<uint8_t>&), const std::vector<ReaderCase>& cases)
{
    for (const ReaderCase& test : cases) {
        // The case name labels each failure, and EXPECT lets every case run even after one fails.
        SCOPED_TRACE(test.Name);
        std::vector<Row> rows = read(Bytes(test.Input));
        EXPECT_EQ(rows.size(), test.Rows);
        EXPECT_TRUE(CellsAre(rows, test.Cells));
    }
}
