// Test helper for the end-to-end tests of the terminal viewer.
//   tessera_fixture VIEWER OUT      writes a container: VIEWER's bytes, then a menu
//                                   and two sections of labelled rows
//   tessera_fixture VIEWER OUT long the same with one long section of 300 rows
//   tessera_fixture --exec-unreachable CONTAINER
//                                   runs CONTAINER so that the path it was started
//                                   under cannot be opened any more (as when the file
//                                   is removed once the program is loaded)
// Row labels are "S<section> R<row>" in columns 1-7, so a screen line names the row it shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/pack/container_writer.h"

extern char** environ;

static Row Labelled(int section, int row, const std::string& text, uint8_t attribute)
{
    char label[16];
    snprintf(label, sizeof label, "S%d R%03d ", section, row);
    return TextRow(label + text, attribute);
}

// Every code page 437 glyph over the colours: 16 characters per cell run, 8 runs a row.
static Row GlyphRow(int section, int row)
{
    Row line = Labelled(section, row, "", 0x07);
    for (int x = 8; x < ScreenColumns; ++x)
        line.Cells[x] = Cell{static_cast<uint8_t>((row * 72 + x - 8) & 0xFF), static_cast<uint8_t>(row * 16 + x / 9)};
    return line;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--exec-unreachable") {
        // Closed by the exec, so /dev/fd/N names nothing then; a high N, so that no
        // file the program opens itself takes the number.
        int file = fcntl(open(argv[2], O_RDONLY), F_DUPFD_CLOEXEC, 200);
        if (file < 0) {
            perror(argv[2]);
            return 1;
        }
        char* arguments[] = {argv[2], nullptr};
        fexecve(file, arguments, environ);
        perror("fexecve");
        return 1;
    }
    bool longMenu = argc == 4 && std::string(argv[3]) == "long";
    if (argc != 3 && !longMenu) {
        fprintf(stderr, "usage: %s VIEWER OUT [long] | --exec-unreachable CONTAINER\n", argv[0]);
        return 2;
    }
    std::ifstream viewerFile(argv[1], std::ios::binary);
    std::vector<uint8_t> viewer((std::istreambuf_iterator<char>(viewerFile)), std::istreambuf_iterator<char>());
    if (viewer.empty()) {
        fprintf(stderr, "%s: cannot read the viewer\n", argv[1]);
        return 1;
    }

    // The menu: 40 rows; row 3 opens section 2 (columns 1-20), row 5 section 3.
    SectionContent menu;
    for (int row = 1; row <= 40; ++row) {
        std::string text = row == 3 ? "-> the long section" : row == 5 ? "-> the glyphs" : "menu line";
        menu.Rows.push_back(Labelled(1, row, text, row == 3 || row == 5 ? 0x1E : 0x07));
    }
    SectionContent longSection{{}, 1, 20, 3};
    for (int row = 1; row <= 200; ++row)
        longSection.Rows.push_back(Labelled(2, row, "\xDB\xB2\xB1\xB0 row of the long section", static_cast<uint8_t>(row % 128)));
    SectionContent glyphs{{}, 1, 20, 5};
    for (int row = 1; row <= 30; ++row)
        glyphs.Rows.push_back(GlyphRow(3, row));

    SectionContent only;
    for (int row = 1; row <= 300; ++row)
        only.Rows.push_back(Labelled(1, row, "a long page", static_cast<uint8_t>(0x10 + row % 15)));
    ContainerImage image = longMenu ? ComposeContainer(viewer, {only}) : ComposeContainer(viewer, {menu, longSection, glyphs});
    std::string problem = ContainerLimitError(image);
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = SerializeContainer(image);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || chmod(argv[2], 0755) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
