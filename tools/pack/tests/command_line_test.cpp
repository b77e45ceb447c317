// The command line: what ParseCommandLine accepts and refuses, and the real
// tessera-pack's errors (message, status, no output written, an existing output
// untouched), its help, its default viewer and the file it writes.
#include "tools/pack/tests/support.h"

#include <sys/stat.h>

#include <filesystem>

#include "tools/pack/packer.h"

namespace {

struct UsageCase {
    std::vector<std::string> Arguments;
    std::string Message;
};

TEST(CommandLine, RefusesWhatNoPackingCouldSatisfy)
{
    const UsageCase cases[] = {
        {{}, "no output file; give -o OUTPUT"},
        {{"menu.ans"}, "no output file; give -o OUTPUT"},
        {{"-o", "out"}, "no MENU given"},
        {{"-o", "out", "--auto-menu"}, "--auto-menu needs at least one SECTION"},
        {{"-o"}, "-o needs a value"},
        {{"-o", "out", "menu.ans", "--title"}, "--title needs a value"},
        {{"--frobnicate", "-o", "out", "m.ans"}, "unknown option --frobnicate"},
        {{"-x", "-o", "out", "m.ans"}, "unknown option -x"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--hotspot", "2:1-10", "-o", "out", "m.ans"}, "--hotspot 2:1-10: expected N:X1-X2@Y, for example 2:10-40@12"},
        {{"--hotspot=2:a-3@4", "-o", "out", "m.ans"}, "--hotspot 2:a-3@4: expected N:X1-X2@Y, for example 2:10-40@12"},
        {{"--hotspot", "2:1-10@3x", "-o", "out", "m.ans"}, "--hotspot 2:1-10@3x: expected N:X1-X2@Y, for example 2:10-40@12"},
        {{"--hotspot", "-2:1-10@3", "-o", "out", "m.ans"}, "--hotspot -2:1-10@3: expected N:X1-X2@Y, for example 2:10-40@12"},
        {{"--hotspot", "2:1-999999@3", "-o", "out", "m.ans"}, "--hotspot 2:1-999999@3: expected N:X1-X2@Y, for example 2:10-40@12"},
        {{"--auto-menu", "--hotspot", "2:1-10@3", "-o", "out", "a.ans"},
         "--hotspot and --auto-menu do not go together: the auto menu places its own hotspots"},
        {{"--date", "2024131", "-o", "out", "m.ans"}, "--date 2024131: expected CCYYMMDD, for example 20250131"},
        {{"--date", "20241301", "-o", "out", "m.ans"}, "--date 20241301: expected CCYYMMDD, for example 20250131"},
        {{"--title", std::string(36, 't'), "-o", "out", "m.ans"}, "--title is 36 characters; the SAUCE record holds 35"},
        {{"--author", std::string(21, 'a'), "-o", "out", "m.ans"}, "--author is 21 characters; the SAUCE record holds 20"},
        {{"--group", std::string(21, 'g'), "-o", "out", "m.ans"}, "--group is 21 characters; the SAUCE record holds 20"},
        {{"--target", "amiga", "-o", "out", "m.ans"}, "--target amiga: expected one of linux, dos, windows, web"},
    };
    for (const UsageCase& test : cases) {
        std::string line;
        for (const std::string& argument : test.Arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        try {
            ParseCommandLine(test.Arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), test.Message);
        }
    }
}

TEST(CommandLine, AcceptsEveryFormOfItsOptions)
{
    PackOptions options = ParseCommandLine({"-oout", "--hotspot=3:1-80@255", "--hotspot", "1:5-5@1", "--viewer=v",
                                            "--title", "T", "--author=A", "--group", "G", "--date", "20240229", "menu.ans",
                                            "-", "--", "--auto-menu", "-o"});
    EXPECT_EQ(options.Output, "out");
    EXPECT_FALSE(options.AutoMenu) << "after --, every argument is a file";
    EXPECT_EQ(options.Inputs, (std::vector<std::string>{"menu.ans", "-", "--auto-menu", "-o"}));
    ASSERT_EQ(options.Hotspots.size(), 2u);
    EXPECT_EQ(options.Hotspots[0].Section, 3);
    EXPECT_EQ(options.Hotspots[0].X1, 1);
    EXPECT_EQ(options.Hotspots[0].X2, 80);
    EXPECT_EQ(options.Hotspots[0].Y, 255);
    EXPECT_EQ(options.Hotspots[1].Text, "1:5-5@1");
    EXPECT_EQ(options.Viewer, "v");
    EXPECT_EQ(options.Title, "T");
    EXPECT_EQ(options.Author, "A");
    EXPECT_EQ(options.Group, "G");
    EXPECT_EQ(options.Date, "20240229");
}

TEST(Packer, HelpVersionAndUsageErrors)
{
    PackerRun help = RunPacker({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Output.rfind("Usage: tessera-pack [options] -o OUTPUT MENU [SECTION...]\n", 0), 0u) << help.Output;
    for (const char* documented : {"--hotspot N:X1-X2@Y", "--auto-menu", "--viewer PATH", "--title", "--author", "--group",
                                   "--date", "--version", ".bin", ".ans", ".nfo", "iCE", "44 sections", "333 rows"})
        EXPECT_NE(help.Output.find(documented), std::string::npos) << documented;
    PackerRun version = RunPacker({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Output, "tessera-pack (Tessera) 2.05+\n");
    PackerRun usage = RunPacker({"-o", "out"});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_EQ(usage.Errors, "tessera-pack: no MENU given\nTry 'tessera-pack --help'.\n");
}

// ---- Errors of the real packer ----------------------------------------------------

std::vector<uint8_t> TextLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return Bytes(text);
}

// The inputs the error cases draw on, in one directory.
void WriteInputs(const ScratchDirectory& directory)
{
    WriteBytes(directory.Path("viewer"), std::vector<uint8_t>(1000, 0x90));
    WriteBytes(directory.Path("big-viewer"), std::vector<uint8_t>(12001, 0x90));
    WriteBytes(directory.Path("menu.txt"), TextLines(25));
    WriteBytes(directory.Path("page.txt"), TextLines(3));
    WriteBytes(directory.Path("big.txt"), TextLines(387));
    WriteBytes(directory.Path("tall.txt"), TextLines(300));
    SauceRecord wide;
    wide.DataType = SauceBinaryText;
    wide.FileType = 80;
    WriteBytes(directory.Path("wide.bin"), WithSauce(std::vector<uint8_t>(640, 7), wide));
}

struct ErrorCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "~/" stands for the scratch directory
    std::string Message;                 // likewise
};

// Puts the scratch directory in place of each "~/".
std::string Expand(std::string text, const ScratchDirectory& directory)
{
    for (size_t at = text.find("~/"); at != std::string::npos; at = text.find("~/", at + 1))
        text.replace(at, 2, directory.Path(""));
    return text;
}

std::vector<std::string> ManyPages(int count)
{
    std::vector<std::string> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back("~/page.txt");
    return pages;
}

TEST(Packer, ErrorsNameTheirCauseAndWriteNothing)
{
    std::vector<std::string> fortyFive = {"--viewer", "~/viewer", "-o", "~/out", "~/menu.txt"};
    for (const std::string& page : ManyPages(44))
        fortyFive.push_back(page);
    std::vector<std::string> autoFortyFive = {"--viewer", "~/viewer", "-o", "~/out", "--auto-menu"};
    for (const std::string& page : ManyPages(44))
        autoFortyFive.push_back(page);
    const std::vector<std::string> pack = {"--viewer", "~/viewer", "-o", "~/out"};
    auto with = [&pack](std::vector<std::string> more) {
        std::vector<std::string> arguments = pack;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };

    const ErrorCase cases[] = {
        {"unreadable input", with({"~/menu.txt", "~/missing.ans"}), "~/missing.ans: cannot read: No such file or directory"},
        {"a width other than 80", with({"~/menu.txt", "~/wide.bin"}),
         "~/wide.bin: 160 columns wide (SAUCE file type 80 = half the width); a container's rows are 80 columns"},
        {"45 sections", fortyFive, "45 sections; a container holds at most 44"},
        {"44 sections and the auto menu", autoFortyFive, "45 sections; a container holds at most 44"},
        {"more than 333 rows", with({"~/menu.txt", "~/big.txt"}),
         "412 rows; a container holds at most 333 (~/menu.txt 25, ~/big.txt 387)"},
        {"a hotspot for a section that does not exist", with({"--hotspot", "3:1-10@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 3:1-10@1: there is no section 3; the sections are 1 (the menu) to 2"},
        {"a hotspot for section 0", with({"--hotspot", "0:1-10@1", "~/menu.txt"}),
         "--hotspot 0:1-10@1: there is no section 0; the sections are 1 (the menu) only"},
        {"a hotspot past column 80", with({"--hotspot", "2:70-81@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:70-81@1: columns 70-81 lie outside the menu's columns 1-80 (or run backwards)"},
        {"a hotspot at column 0", with({"--hotspot", "2:0-5@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:0-5@1: columns 0-5 lie outside the menu's columns 1-80 (or run backwards)"},
        {"a hotspot running backwards", with({"--hotspot", "2:10-5@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:10-5@1: columns 10-5 lie outside the menu's columns 1-80 (or run backwards)"},
        {"a hotspot below the menu", with({"--hotspot", "2:1-10@26", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:1-10@26: row 26 lies outside the menu: ~/menu.txt has 25 rows"},
        {"a hotspot on row 0", with({"--hotspot", "2:1-10@0", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:1-10@0: row 0 lies outside the menu: ~/menu.txt has 25 rows"},
        {"a hotspot past row 255 of a long menu", with({"--hotspot", "2:1-10@256", "~/tall.txt", "~/page.txt"}),
         "--hotspot 2:1-10@256: row 256 is too low: hotspots lie within the menu's first 255 rows"},
        {"two hotspots for one section", with({"--hotspot", "2:1-10@1", "--hotspot", "2:1-10@2", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:1-10@2: section 2 already has its hotspot (--hotspot 2:1-10@1)"},
        {"a viewer over 12000 bytes", {"--viewer", "~/big-viewer", "-o", "~/out", "~/menu.txt"},
         "~/big-viewer: the viewer is 12001 bytes; a container leaves 12000 for it"},
        {"no viewer", {"--viewer", "~/nothing", "-o", "~/out", "~/menu.txt"},
         "~/nothing: cannot read: No such file or directory"},
        {"a viewer that is a directory", {"--viewer", "~/", "-o", "~/out", "~/menu.txt"}, "~/: cannot read: Is a directory"},
    };
    for (const ErrorCase& test : cases) {
        SCOPED_TRACE(test.Name);
        for (bool outputExists : {false, true}) {
            SCOPED_TRACE(outputExists ? "over an existing output" : "with no output yet");
            ScratchDirectory directory;
            WriteInputs(directory);
            std::string output = directory.Path("out");
            if (outputExists)
                WriteBytes(output, Bytes("the old container"));
            std::vector<std::string> names = directory.Names();
            std::vector<std::string> arguments;
            for (const std::string& argument : test.Arguments)
                arguments.push_back(Expand(argument, directory));
            PackerRun run = RunPacker(arguments);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Errors, "tessera-pack: " + Expand(test.Message, directory) + "\n");
            EXPECT_EQ(directory.Names(), names) << "a file was left behind or removed";
            if (outputExists) {
                EXPECT_EQ(ReadBytes(output), Bytes("the old container"));
            }
        }
    }
}

TEST(Packer, WriteFailuresLeaveNothingBehind)
{
    ScratchDirectory directory;
    WriteInputs(directory);
    std::filesystem::create_directory(directory.Path("dir"));
    std::vector<std::string> names = directory.Names();
    const std::string base[] = {"--viewer", directory.Path("viewer"), directory.Path("menu.txt")};

    PackerRun noDirectory = RunPacker({base[0], base[1], "-o", directory.Path("no/such/out"), base[2]});
    EXPECT_EQ(noDirectory.Status, 1);
    EXPECT_EQ(noDirectory.Errors, "tessera-pack: " + directory.Path("no/such/out") +
                                      ": cannot create a file beside it: No such file or directory\n");

    PackerRun ontoDirectory = RunPacker({base[0], base[1], "-o", directory.Path("dir"), base[2]});
    EXPECT_EQ(ontoDirectory.Status, 1);
    EXPECT_EQ(ontoDirectory.Errors, "tessera-pack: " + directory.Path("dir") + ": cannot replace it: Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory(directory.Path("dir")));
    EXPECT_EQ(directory.Names(), names);
}

TEST(Packer, WritesAnExecutableAndReplacesAnOldOne)
{
    ScratchDirectory directory;
    WriteInputs(directory);
    std::string output = directory.Path("out");
    WriteBytes(output, Bytes("the old container"));
    chmod(output.c_str(), 0600);
    PackerRun run = RunPacker({"--viewer", directory.Path("viewer"), "-o", output, directory.Path("menu.txt")});
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(run.Output, "");
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0111, 0111 & ~[] { mode_t mask = umask(0); umask(mask); return mask; }());
    EXPECT_NE(status.st_mode & 0100, 0u);
    EXPECT_EQ(ReadBytes(output).size(), RowOffset(25) + 129);
    std::vector<std::string> names = directory.Names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.find("out") == 0; }), 1)
        << "a temporary file was left behind";
}

TEST(Packer, WarningsGoToStandardErrorAndThePackGoesOn)
{
    ScratchDirectory directory;
    WriteInputs(directory);
    SauceRecord ice;
    ice.DataType = SauceBinaryText;
    ice.FileType = 40;
    ice.Flags = SauceNonBlink;
    WriteBytes(directory.Path("ice.bin"), WithSauce(std::vector<uint8_t>(160, 0xCF), ice));
    PackerRun run = RunPacker({"--viewer", directory.Path("viewer"), "-o", directory.Path("out"), "--hotspot", "2:1-4@1",
                               directory.Path("menu.txt"), directory.Path("ice.bin"), directory.Path("page.txt")});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Errors,
              "tessera-pack: warning: " + directory.Path("ice.bin") +
                  ": asks for iCE colours; the viewer shows attribute bit 7 as blink, so its bright backgrounds will blink\n"
                  "tessera-pack: warning: " + directory.Path("page.txt") +
                  ": no hotspot opens section 3; the viewer cannot reach it\n");
    std::vector<uint8_t> container = ReadBytes(directory.Path("out"));
    ASSERT_EQ(container.size(), RowOffset(29) + 129);
    EXPECT_EQ(container[RowOffset(25)], 0xCF) << "iCE cells are packed as they are";
    EXPECT_EQ(container[RowOffset(25) + 1], 0xCF);
}

// A viewer is told by its first bytes; the target picks the viewer beside the
// packer, refuses a --viewer of another kind and warns about an unusual suffix.
TEST(Packer, TargetsPickCheckAndNameTheirViewers)
{
    auto withHeader = [](std::vector<uint8_t> head) {
        head.resize(200, 0x90);
        return head;
    };
    std::vector<uint8_t> elf = withHeader({0x7F, 'E', 'L', 'F', 2, 1, 1});
    std::vector<uint8_t> mz = withHeader({'M', 'Z'});
    std::vector<uint8_t> pe = withHeader({'M', 'Z'});
    pe[60] = 128;
    pe[61] = pe[62] = pe[63] = 0;
    pe[128] = 'P', pe[129] = 'E', pe[130] = 0, pe[131] = 0;
    std::vector<uint8_t> page = Bytes("<!DOCTYPE html><html>");
    const struct {
        std::vector<uint8_t> Viewer;
        ViewerKind Kind;
    } kinds[] = {{elf, ViewerKind::Elf}, {mz, ViewerKind::Mz}, {pe, ViewerKind::Pe}, {page, ViewerKind::Page},
                 {Bytes("#!/bin/sh\n"), ViewerKind::Unknown}, {Bytes("MZ"), ViewerKind::Unknown}};
    for (const auto& test : kinds)
        EXPECT_EQ(IdentifyViewer(test.Viewer), test.Kind) << ViewerKindName(test.Kind);

    ScratchDirectory directory;
    WriteInputs(directory);
    std::string packer = directory.Path("tessera-pack");
    std::filesystem::copy_file(TESSERA_PACK, packer);
    WriteBytes(directory.Path("tessera-dos.exe"), mz);
    WriteBytes(directory.Path("elf"), elf);

    PackerRun dos = RunPacker({"--target", "dos", "-o", directory.Path("SHOW.EXE"), directory.Path("page.txt")}, packer);
    ASSERT_EQ(dos.Status, 0) << dos.Errors;
    EXPECT_EQ(dos.Errors, "");
    std::vector<uint8_t> container = ReadBytes(directory.Path("SHOW.EXE"));
    EXPECT_TRUE(std::equal(mz.begin(), mz.end(), container.begin()));

    PackerRun named = RunPacker({"--target=dos", "-o", directory.Path("show"), directory.Path("page.txt")}, packer);
    EXPECT_EQ(named.Status, 0);
    EXPECT_EQ(named.Errors, "tessera-pack: warning: " + directory.Path("show") +
                                ": a dos container is usually named NAME.exe\n");

    std::vector<std::string> names = directory.Names();
    PackerRun mismatch = RunPacker({"--target", "dos", "--viewer", directory.Path("elf"), "-o", directory.Path("X.EXE"),
                                    directory.Path("page.txt")}, packer);
    EXPECT_EQ(mismatch.Status, 1);
    EXPECT_EQ(mismatch.Errors, "tessera-pack: " + directory.Path("elf") +
                                   ": the viewer is an ELF executable; --target dos needs a DOS executable\n");
    EXPECT_EQ(directory.Names(), names);
}

// Without --viewer the packer takes the tessera in its own directory.
TEST(Packer, DefaultViewerIsTheOneBesideThePacker)
{
    ScratchDirectory directory;
    WriteInputs(directory);
    std::string packer = directory.Path("tessera-pack");
    std::filesystem::copy_file(TESSERA_PACK, packer);
    std::vector<std::string> arguments = {"-o", directory.Path("out"), directory.Path("page.txt")};

    PackerRun missing = RunPacker(arguments, packer);
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Errors, "tessera-pack: no viewer at " + directory.Path("tessera") +
                                  " (tessera-pack looks beside itself); build it or give --viewer PATH\n");
    EXPECT_FALSE(Exists(directory.Path("out")));

    std::vector<uint8_t> viewer = Bytes("a viewer beside the packer");
    WriteBytes(directory.Path("tessera"), viewer);
    PackerRun run = RunPacker(arguments, packer);
    ASSERT_EQ(run.Status, 0) << run.Errors;
    std::vector<uint8_t> container = ReadBytes(directory.Path("out"));
    ASSERT_GT(container.size(), HeaderOffset);
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), container.begin()));
    EXPECT_EQ(container[viewer.size()], 0);
}

} // namespace
