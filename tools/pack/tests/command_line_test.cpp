// The command line: what ParseCommandLine accepts and refuses, and the real
// tessera-pack's errors (message, status, no output written, an existing output
// untouched), its help, its default viewer and the file it writes.
#include "tools/pack/tests/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness.h"
#include "tools/pack/cp437.h"
#include "tools/pack/packer.h"

namespace {

struct UsageCase {
    std::vector<std::string> Arguments;
    std::string Message;
};

// ParseCommandLine alone must refuse these with exactly the message, so none of the files named
// needs to exist. An option given twice is refused even with the same value, and SAUCE lengths
// count characters: 36 two-byte ü make 36.
TEST(CommandLine, RefusesWhatNoPackingCouldSatisfy)
{
    const UsageCase cases[] = {
        {{"menu.ans"}, "no output file; give -o OUTPUT"},
        {{"-o", "copy.ans", "-o", "out", "m.ans"}, "-o is given twice (copy.ans, out); give it once"},
        {{"-oa", "--viewer=v", "--viewer", "w", "m.ans"}, "--viewer is given twice (v, w); give it once"},
        {{"-oa", "--title", "T", "--title=U", "m.ans"}, "--title is given twice (T, U); give it once"},
        {{"-oa", "--target", "dos", "--target", "dos", "m.ans"}, "--target is given twice (dos, dos); give it once"},
        {{"--ice", "--blink", "-o", "out", "m.ans"}, "--ice and --blink do not go together"},
        {{"--title", "5 \xe2\x82\xac", "-o", "out", "m.ans"},
         "--title holds \xe2\x82\xac (U+20AC), which code page 437 has no glyph for; SAUCE text is code page 437"},
        {{"--group", "\xf0\x9f\x8e\xa8 crew", "-o", "out", "m.ans"},
         "--group holds \xf0\x9f\x8e\xa8 (U+1F3A8), which code page 437 has no glyph for; SAUCE text is code page 437"},
        {{"--title", "\xfc" "ber", "-o", "out", "m.ans"},
         "--title is not UTF-8 text (FCh at byte 1); SAUCE text is code page 437"},
        {{"--title", "cut \xc3", "-o", "out", "m.ans"}, "--title is not UTF-8 text (C3h at byte 5); SAUCE text is code page 437"},
        {{"--author", "a\tb", "-o", "out", "m.ans"}, "--author holds a control character (U+0009); SAUCE text is code page 437"},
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
        {{"--title", [] { std::string t; for (int i = 0; i < 36; ++i) t += "\xc3\xbc"; return t; }(), "-o", "out", "m.ans"},
         "--title is 36 characters; the SAUCE record holds 35"},
        {{"--author", std::string(21, 'a'), "-o", "out", "m.ans"}, "--author is 21 characters; the SAUCE record holds 20"},
        {{"--group", std::string(21, 'g'), "-o", "out", "m.ans"}, "--group is 21 characters; the SAUCE record holds 20"},
        {{"--target", "amiga", "-o", "out", "m.ans"}, "--target amiga: expected one of linux, dos, windows, web"},
    };
    // Joins the arguments only to name the case in failure output.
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
    // A short option takes an attached value ("-oout"); a long one takes "=value" or the next
    // argument. "-" is an input, and after "--" even "--auto-menu" and "-o" are file names.
    PackOptions options = ParseCommandLine({"-oout", "--hotspot=3:1-80@255", "--hotspot", "1:5-5@1", "--viewer=v",
                                            "--title", "T", "--author=A", "--group", "G", "--date", "20240229", "menu.ans",
                                            "-", "--", "--auto-menu", "-o"});
    EXPECT_EQ(options.Output, "out");
    EXPECT_FALSE(options.AutoMenu) << "after --, every argument is a file";
    EXPECT_EQ(options.Inputs, (std::vector<std::string>{"menu.ans", "-", "--auto-menu", "-o"}));
    ASSERT_EQ(options.Hotspots.size(), 2u);
    // N:X1-X2@Y splits into section, first and last column, and row; 80 and 255 are accepted as
    // the top of their ranges.
    EXPECT_EQ(options.Hotspots[0].Section, 3);
    EXPECT_EQ(options.Hotspots[0].X1, 1);
    EXPECT_EQ(options.Hotspots[0].X2, 80);
    EXPECT_EQ(options.Hotspots[0].Y, 255);
    // The hotspot keeps its text as given, for quoting in later messages.
    EXPECT_EQ(options.Hotspots[1].Text, "1:5-5@1");
    EXPECT_EQ(options.Viewer, "v");
    EXPECT_EQ(options.Title, "T");
    EXPECT_EQ(options.Author, "A");
    EXPECT_EQ(options.Group, "G");
    EXPECT_EQ(options.Date, "20240229");
    EXPECT_FALSE(options.Ice || options.Blink || options.Usage);

    // SAUCE texts from UTF-8 to code page 437, counted in characters.
    std::string title;
    for (int i = 0; i < 35; ++i)
        title += "\xc3\xbc";  // ü, two bytes in UTF-8
    // Conversion is per character: Ü to 9Ah, ï to 8Bh, ♥ to 03h, β to E1h (the sharp s glyph), the
    // box drawings to C9h and CDh, and a no-break space to FFh.
    options = ParseCommandLine({"--ice", "--title", title, "--author", "\xc3\x9cn\xc3\xaf" "code \xe2\x99\xa5",
                                "--group", "\xce\xb2\xe2\x95\x94\xe2\x95\x90\xc2\xa0", "-o", "x", "m"});
    EXPECT_TRUE(options.Ice);
    // 35 ü are 70 bytes of UTF-8 but 35 characters, exactly the title's limit.
    EXPECT_EQ(options.Title, std::string(35, '\x81'));
    EXPECT_EQ(options.Author, "\x9an\x8b" "code \x03");
    EXPECT_EQ(options.Group, "\xe1\xc9\xcd\xff") << "beta as sharp s, box drawing, no-break space";

    // No arguments at all asks for the usage text rather than failing.
    EXPECT_TRUE(ParseCommandLine({}).Usage);
}

// Every CP437 glyph but the blank at 00h converts back to its byte.
TEST(CommandLine, SauceTextsTakeEveryCp437Glyph)
{
    std::string utf8, expected;
    // Encodes the glyph of each byte 01h-FFh as UTF-8 by hand, with one, two or three bytes by
    // code point range.
    for (int byte = 1; byte < 256; ++byte) {
        uint32_t code = Cp437Glyphs[byte];
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
        expected += static_cast<char>(byte == 0x20 ? 0x20 : byte);
    }
    std::string cp437, problem;
    // The strict converter reports why it fails in problem, which is shown if it does.
    ASSERT_TRUE(Utf8ToCp437(utf8, cp437, problem)) << problem;
    EXPECT_EQ(cp437, expected);
    // The lenient converter turns a character with no glyph (€) and a byte that is not UTF-8 (FFh)
    // into '?', and converts the rest, é to 82h.
    EXPECT_EQ(Utf8ToCp437Lenient("caf\xc3\xa9 \xe2\x82\xac\xff"), "caf\x82 ??");
}

TEST(Packer, HelpVersionAndUsageErrors)
{
    // Help and version go to standard output with status 0. Usage errors go to standard error with
    // status 2, while the pack failures further down exit with 1.
    PackerRun help = RunPacker({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Output.rfind("Usage: tessera-pack [options] -o OUTPUT MENU [SECTION...]\n", 0), 0u) << help.Output;
    for (const char* documented : {"--hotspot N:X1-X2@Y", "--auto-menu", "--viewer PATH", "--title", "--author", "--group",
                                   "--date", "--version", "--ice", "--blink", ".bin", ".ans", ".nfo", "iCE", "24-bit",
                                   "code page 437", "44 sections", "333 rows"})
        EXPECT_NE(help.Output.find(documented), std::string::npos) << documented;
    PackerRun version = RunPacker({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Output, "tessera-pack (Tessera) 2.05+\n");
    PackerRun usage = RunPacker({"-o", "out"});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_EQ(usage.Errors, "tessera-pack: no MENU given\nTry 'tessera-pack --help'.\n");
    // With no arguments at all, the whole usage text goes to standard error and nothing to
    // standard output.
    PackerRun bare = RunPacker({});
    EXPECT_EQ(bare.Status, 2);
    EXPECT_EQ(bare.Output, "");
    EXPECT_EQ(bare.Errors, PackerUsage);
    EXPECT_EQ(bare.Errors.rfind("Usage: tessera-pack [options] -o OUTPUT MENU [SECTION...]\n", 0), 0u);
}

// ---- Errors of the real packer ----------------------------------------------------

std::vector<uint8_t> TextLines(int count)
{
    // Each line ends in CR LF, so TextLines(n) reads as n rows.
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return Bytes(text);
}

// The inputs the error cases draw on, in one directory.
void WriteInputs(const ScratchDirectory& directory)
{
    // 12001 bytes is one more than the 12000 a container leaves for the viewer.
    WriteBytes(directory.Path("viewer"), FakeViewer(1000));
    WriteBytes(directory.Path("big-viewer"), FakeViewer(12001));
    // The links point to names relative to the scratch directory; the output checks must see
    // through them to catch "-o same.txt" and "-o viewer-link".
    symlink("viewer", directory.Path("viewer-link").c_str());
    WriteBytes(directory.Path("menu.txt"), TextLines(25));
    symlink("menu.txt", directory.Path("same.txt").c_str());
    WriteBytes(directory.Path("page.txt"), TextLines(3));
    // 25 menu rows plus 387 make 412, past the 333-row limit; tall.txt's 300 rows let a hotspot
    // reach past row 255.
    WriteBytes(directory.Path("big.txt"), TextLines(387));
    WriteBytes(directory.Path("tall.txt"), TextLines(300));
    SauceRecord wide;
    wide.DataType = SauceBinaryText;
    // File type 80 declares 160 columns, which a container refuses.
    wide.FileType = 80;
    WriteBytes(directory.Path("wide.bin"), WithSauce(std::vector<uint8_t>(640, 7), wide));
    std::vector<uint8_t> png = Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    // Padding with 'A' keeps the control-code share low, so only the first bytes can be the reason
    // for refusal.
    png.resize(300, 0x41);
    WriteBytes(directory.Path("image.png"), png);
    std::vector<uint8_t> noise;
    for (uint32_t i = 0; i < 4000; ++i) {
        uint8_t byte = static_cast<uint8_t>((i * 2654435761u) >> 13);
        // A 1Ah would end the text early and hide the rest from the control-code count, so it is
        // replaced by 01h.
        noise.push_back(byte == EndOfText ? 1 : byte);  // random bytes that run to the end
    }
    // 200 'x' up front make the 4200 bytes of which the expected message counts 437 control codes.
    noise.insert(noise.begin(), 200, 'x');
    WriteBytes(directory.Path("noise.txt"), noise);
}

// Every file of a directory with its content, to tell that nothing was written.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Snapshot(const ScratchDirectory& directory)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const std::string& name : directory.Names())
        files.emplace_back(name, std::filesystem::is_directory(directory.Path(name)) ? std::vector<uint8_t>{} : ReadBytes(directory.Path(name)));
    return files;
}

struct ErrorCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "~/" stands for the scratch directory
    std::string Message;                 // likewise
};

// Puts the scratch directory in place of each "~/".
std::string Expand(std::string text, const ScratchDirectory& directory)
{
    // Resumes the search one character past each replacement, inside the inserted path.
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
    // The menu plus 44 sections make 45. With --auto-menu the generated menu is the extra one, so
    // 44 sections again make 45.
    std::vector<std::string> fortyFive = {"--viewer", "~/viewer", "-o", "~/out", "~/menu.txt"};
    for (const std::string& page : ManyPages(44))
        fortyFive.push_back(page);
    std::vector<std::string> autoFortyFive = {"--viewer", "~/viewer", "-o", "~/out", "--auto-menu"};
    for (const std::string& page : ManyPages(44))
        autoFortyFive.push_back(page);
    const std::vector<std::string> pack = {"--viewer", "~/viewer", "-o", "~/out"};
    // Puts the viewer and output options before the given inputs.
    auto with = [&pack](std::vector<std::string> more) {
        std::vector<std::string> arguments = pack;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };

    // Sections count from 1 for the menu. A hotspot must lie in columns 1-80 and within the menu's
    // real height, and no lower than row 255. Outputs are compared as files rather than names, so
    // "~/./page.txt" and a symlink to menu.txt are both seen as inputs.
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
         "--hotspot 2:70-81@1: columns 70-81 lie outside the menu's columns 1-80"},
        {"a hotspot at column 0", with({"--hotspot", "2:0-5@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:0-5@1: columns 0-5 lie outside the menu's columns 1-80"},
        {"a hotspot running backwards", with({"--hotspot", "2:10-5@1", "~/menu.txt", "~/page.txt"}),
         "--hotspot 2:10-5@1: columns 10-5 run backwards; give the first column first"},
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
        {"a viewer that is no executable", {"--viewer", "~/menu.txt", "-o", "~/out", "~/page.txt"},
         "~/menu.txt: is no viewer; it is not an executable of any target (linux, dos, windows, web)"},
        {"an image given as art", with({"~/menu.txt", "~/image.png"}), "~/image.png: looks like a PNG image, not text art"},
        {"a program given as art", with({"~/viewer"}), "~/viewer: looks like an ELF executable, not text art"},
        {"binary data given as text", with({"~/noise.txt"}),
         "~/noise.txt: looks like binary data, not text art: 437 of its 4200 bytes are control codes"},
        {"the output is the menu", {"--viewer", "~/viewer", "-o", "~/menu.txt", "~/menu.txt"},
         "-o ~/menu.txt: that is the input ~/menu.txt; the container would replace it"},
        {"the output is a section under another path", {"--viewer", "~/viewer", "-o", "~/./page.txt", "~/menu.txt", "~/page.txt"},
         "-o ~/./page.txt: that is the input ~/page.txt; the container would replace it"},
        {"the output is a link to an input", {"--viewer", "~/viewer", "-o", "~/same.txt", "~/menu.txt"},
         "-o ~/same.txt: that is the input ~/menu.txt; the container would replace it"},
        {"the output is the viewer", {"--viewer", "~/viewer", "-o", "~/viewer-link", "~/menu.txt"},
         "-o ~/viewer-link: that is the viewer ~/viewer; the container would replace it"},
    };
    for (const ErrorCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case runs twice: with no output yet, and over an old one that must survive
        // unchanged.
        for (bool outputExists : {false, true}) {
            SCOPED_TRACE(outputExists ? "over an existing output" : "with no output yet");
            ScratchDirectory directory;
            WriteInputs(directory);
            std::string output = directory.Path("out");
            if (outputExists)
                WriteBytes(output, Bytes("the old container"));
            // A snapshot taken before the run and compared after it shows that a failed pack
            // writes, leaves behind and removes nothing, temporary files included.
            auto files = Snapshot(directory);
            std::vector<std::string> arguments;
            for (const std::string& argument : test.Arguments)
                arguments.push_back(Expand(argument, directory));
            PackerRun run = RunPacker(arguments);
            // Status 1 marks a failure of the pack itself, apart from status 2 for usage errors.
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Errors, "tessera-pack: " + Expand(test.Message, directory) + "\n");
            EXPECT_TRUE(Snapshot(directory) == files) << "a file was written, left behind or removed";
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

    // The output's directory does not exist, so the file the packer creates beside the output
    // cannot be made.
    PackerRun noDirectory = RunPacker({base[0], base[1], "-o", directory.Path("no/such/out"), base[2]});
    EXPECT_EQ(noDirectory.Status, 1);
    EXPECT_EQ(noDirectory.Errors, "tessera-pack: " + directory.Path("no/such/out") +
                                      ": cannot create a file beside it: No such file or directory\n");

    // The output is a directory, so the replacing step fails; the directory survives and no other
    // name appears.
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
    // The old container is not executable, so the mode after the run shows the bits the packer
    // sets rather than the old file's.
    chmod(output.c_str(), 0600);
    PackerRun run = RunPacker({"--viewer", directory.Path("viewer"), "-o", output, directory.Path("menu.txt")});
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(run.Output, "");
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    // The lambda reads the umask by setting it to 0 and putting it back; the execute bits must be
    // all three minus those the umask clears.
    EXPECT_EQ(status.st_mode & 0111, 0111 & ~[] { mode_t mask = umask(0); umask(mask); return mask; }());
    // The owner's execute bit must be set whatever the umask.
    EXPECT_NE(status.st_mode & 0100, 0u);
    // The 25 menu rows are followed by 129 more bytes; the iCE test below reads the last 128 of a
    // container as its SAUCE record.
    EXPECT_EQ(ReadBytes(output).size(), RowOffset(25) + 129);
    std::vector<std::string> names = directory.Names();
    // Only "out" itself may start with "out", so a leftover temporary with that prefix shows here.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.find("out") == 0; }), 1)
        << "a temporary file was left behind";
}

TEST(Packer, WarningsGoToStandardErrorAndThePackGoesOn)
{
    ScratchDirectory directory;
    WriteInputs(directory);
    WriteBytes(directory.Path("wide.ans"), Bytes("\x1b[38;5;196m" + std::string(60, 'a') + "\r\n" + std::string(100, 'b') + "\r\n"));
    // Only section 2 gets a hotspot, so section 3, page.txt, draws the last warning.
    PackerRun run = RunPacker({"--viewer", directory.Path("viewer"), "-o", directory.Path("out"), "--hotspot", "2:1-4@1",
                               directory.Path("menu.txt"), directory.Path("wide.ans"), directory.Path("page.txt")});
    EXPECT_EQ(run.Status, 0);
    const std::string wide = directory.Path("wide.ans");
    EXPECT_EQ(run.Errors,
              "tessera-pack: warning: " + wide +
                  ": colours beyond the PC's (256-colour, 24-bit or bright backgrounds) are shown as the nearest PC colours\n"
                  "tessera-pack: warning: " + wide +
                  ": line 2 runs to column 100; with no width in a SAUCE record it is read as 80 columns wide, "
                  "so what lies past column 80 wraps onto the next row\n"
                  "tessera-pack: warning: " + directory.Path("page.txt") +
                  ": no hotspot opens section 3; the viewer cannot reach it\n");
    std::vector<uint8_t> container = ReadBytes(directory.Path("out"));
    // 25 + 3 + 3 rows make 31. wide.ans starts right after the menu's 25 rows; its first cell is
    // 'a' with attribute 04h, the nearest PC colour to 256-colour 196.
    ASSERT_EQ(container.size(), RowOffset(31) + 129);
    EXPECT_EQ(container[RowOffset(25)], 'a');
    EXPECT_EQ(container[RowOffset(25) + 1], 0x04) << "ff0000 is red";
}

// ---- iCE colours: the container's SAUCE flag and the warnings about bit 7 ----------

struct IceCase {
    const char* Name;
    std::vector<std::string> Inputs;   // files of WriteIceInputs, the menu first
    std::vector<std::string> Options;
    bool Bright;                       // the container's flag
    std::string Warning;               // "~/" for the directory, or "" for none
};

// Pages for and against iCE colours: BIN and ANSI, each asking for iCE colours in
// its SAUCE record or blinking (attribute bit 7 without asking), and a plain one.
void WriteIceInputs(const ScratchDirectory& directory)
{
    SauceRecord bin;
    bin.DataType = SauceBinaryText;
    bin.FileType = 40;
    SauceRecord ansi;
    ansi.DataType = SauceCharacter;
    ansi.FileType = SauceFileAnsi;
    // Attribute CFh has bit 7 set, which blinks unless iCE colours are on.
    std::vector<uint8_t> cells(160, 0xCF);  // bit 7 in every attribute
    WriteBytes(directory.Path("blink.bin"), WithSauce(cells, bin));
    WriteBytes(directory.Path("blink.ans"), Bytes("\x1b[5;41mblink"));
    // The same pages again, now with the SAUCE flag that asks for iCE colours.
    bin.Flags = ansi.Flags = SauceNonBlink;
    WriteBytes(directory.Path("ice.bin"), WithSauce(cells, bin));
    WriteBytes(directory.Path("ice.ans"), WithSauce(Bytes("\x1b[5;41mbright"), ansi));
    WriteBytes(directory.Path("plain.txt"), Bytes("nothing blinks here"));
}

TEST(Packer, IceColoursFollowThePagesUnlessTold)
{
    // Without --ice or --blink, any page that asks for iCE colours makes the container bright, and
    // the blinking pages are named in a warning. --blink and --ice override the pages and warn
    // about those they overrule. A blinking page with nothing asking leaves the flag off and says
    // nothing.
    const IceCase cases[] = {
        {"nothing asks", {"plain.txt", "blink.bin"}, {}, false, ""},
        {"a section asks", {"plain.txt", "ice.bin"}, {}, true, ""},
        {"the menu asks", {"ice.ans", "plain.txt"}, {}, true, ""},
        {"--ice", {"plain.txt"}, {"--ice"}, true, ""},
        {"--blink", {"plain.txt", "blink.ans"}, {"--blink"}, false, ""},
        {"pages disagree", {"ice.ans", "plain.txt", "blink.bin"}, {}, true,
         "pages disagree about attribute bit 7: ~/ice.ans asks for iCE colours, ~/blink.bin blinks; the container shows "
         "bright backgrounds, so ~/blink.bin will not blink (--blink blinks instead)"},
        {"many disagree", {"blink.ans", "ice.bin", "blink.bin", "ice.ans"}, {}, true,
         "pages disagree about attribute bit 7: ~/ice.bin and ~/ice.ans ask for iCE colours, ~/blink.ans and "
         "~/blink.bin blink; the container shows bright backgrounds, so ~/blink.ans and ~/blink.bin will not blink "
         "(--blink blinks instead)"},
        {"--blink over a page that asks", {"ice.bin", "blink.bin"}, {"--blink"}, false,
         "--blink: ~/ice.bin asks for iCE colours; the container blinks instead of showing bright backgrounds"},
        {"--ice over blinking pages", {"plain.txt", "blink.ans", "blink.bin"}, {"--ice"}, true,
         "--ice: ~/blink.ans and ~/blink.bin blink; the container shows bright backgrounds instead"},
    };
    for (const IceCase& test : cases) {
        SCOPED_TRACE(test.Name);
        ScratchDirectory directory;
        WriteIceInputs(directory);
        WriteBytes(directory.Path("viewer"), FakeViewer(100));
        std::vector<std::string> arguments = {"--viewer", directory.Path("viewer"), "-o", directory.Path("out")};
        arguments.insert(arguments.end(), test.Options.begin(), test.Options.end());
        for (size_t i = 0; i < test.Inputs.size(); ++i) {
            // Every section, the menu included, gets a hotspot, so the no-hotspot warning stays
            // out of the expected standard error.
            arguments.push_back("--hotspot=" + std::to_string(i + 1) + ":1-1@1");
            arguments.push_back(directory.Path(test.Inputs[i]));
        }
        PackerRun run = RunPacker(arguments);
        ASSERT_EQ(run.Status, 0) << run.Errors;
        EXPECT_EQ(run.Errors, test.Warning.empty() ? "" : "tessera-pack: warning: " + Expand(test.Warning, directory) + "\n");
        std::vector<uint8_t> container = ReadBytes(directory.Path("out"));
        SplitArt trailer = SplitSauce(container);
        ASSERT_TRUE(trailer.Sauce);
        // The flag is checked twice: as SplitSauce reads it, and as the raw byte at
        // TrailerFlagsOffset within the last 128 bytes.
        EXPECT_EQ(trailer.Sauce->Flags, test.Bright ? 1 : 0);
        EXPECT_EQ(container[container.size() - 128 + TrailerFlagsOffset], test.Bright ? 1 : 0);
    }
}

// A viewer is told by its first bytes; the target picks the viewer beside the
// packer, refuses a --viewer of another kind and warns about an unusual suffix.
TEST(Packer, TargetsPickCheckAndNameTheirViewers)
{
    // Pads each header to 200 bytes with 90h; the bare two-byte "MZ" further down comes out
    // Unknown.
    auto withHeader = [](std::vector<uint8_t> head) {
        head.resize(200, 0x90);
        return head;
    };
    std::vector<uint8_t> elf = withHeader({0x7F, 'E', 'L', 'F', 2, 1, 1});
    std::vector<uint8_t> mz = withHeader({'M', 'Z'});
    std::vector<uint8_t> pe = withHeader({'M', 'Z'});
    // The 32-bit little-endian field at offset 60 points to offset 128, where "PE\0\0" makes the
    // MZ file a Windows executable.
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
    // Running a copy inside the scratch directory makes "beside the packer" mean that directory,
    // where the dos viewer tessera-dos.exe is written.
    std::filesystem::copy_file(TESSERA_PACK, packer);
    WriteBytes(directory.Path("tessera-dos.exe"), mz);
    WriteBytes(directory.Path("elf"), elf);

    PackerRun dos = RunPacker({"--target", "dos", "-o", directory.Path("SHOW.EXE"), directory.Path("page.txt")}, packer);
    ASSERT_EQ(dos.Status, 0) << dos.Errors;
    EXPECT_EQ(dos.Errors, "");
    std::vector<uint8_t> container = ReadBytes(directory.Path("SHOW.EXE"));
    // The container starts with the viewer's bytes.
    EXPECT_TRUE(std::equal(mz.begin(), mz.end(), container.begin()));

    // A name without the target's .exe suffix only warns; the pack still succeeds.
    PackerRun named = RunPacker({"--target=dos", "-o", directory.Path("show"), directory.Path("page.txt")}, packer);
    EXPECT_EQ(named.Status, 0);
    EXPECT_EQ(named.Errors, "tessera-pack: warning: " + directory.Path("show") +
                                ": a dos container is usually named NAME.exe\n");

    std::vector<std::string> names = directory.Names();
    // An ELF viewer given for the dos target is refused before anything is written, as the
    // unchanged names show.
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

    // With no file named tessera beside the copy, the pack fails and writes no output.
    PackerRun missing = RunPacker(arguments, packer);
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Errors, "tessera-pack: no viewer at " + directory.Path("tessera") +
                                  " (tessera-pack looks beside itself); build it or give --viewer PATH\n");
    EXPECT_FALSE(Exists(directory.Path("out")));

    // Starts with the ELF magic number; the run below succeeds with it as the viewer.
    std::vector<uint8_t> viewer = Bytes("\x7f" "ELF, a viewer beside the packer");
    WriteBytes(directory.Path("tessera"), viewer);
    PackerRun run = RunPacker(arguments, packer);
    ASSERT_EQ(run.Status, 0) << run.Errors;
    std::vector<uint8_t> container = ReadBytes(directory.Path("out"));
    // The container must reach past HeaderOffset before its bytes are compared.
    ASSERT_GT(container.size(), HeaderOffset);
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), container.begin()));
    // The byte right after the viewer's bytes is 0 in the container.
    EXPECT_EQ(container[viewer.size()], 0);
}

} // namespace
