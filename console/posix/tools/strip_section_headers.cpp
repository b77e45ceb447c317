// Drops what a stripped ELF executable still carries after its last segment: the
// section header table and the sections no segment loads (.comment, .shstrtab).
// The loader reads program headers only, so the program runs exactly as before;
// tools that need sections (objdump) see none. Usage: strip_section_headers FILE
#include <elf.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s ELF-FILE\n", argv[0]);
        return 2;
    }
    FILE* file = fopen(argv[1], "r+b");
    if (file == nullptr) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header || memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64) {
        fprintf(stderr, "%s: not a 64-bit ELF file\n", argv[1]);
        return 1;
    }
    memcpy(&header, bytes.data(), sizeof header);
    size_t end = header.e_phoff + static_cast<size_t>(header.e_phnum) * header.e_phentsize;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (at + sizeof segment > bytes.size()) {
            fprintf(stderr, "%s: program headers run past the end\n", argv[1]);
            return 1;
        }
        memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_offset + segment.p_filesz > end)
            end = segment.p_offset + segment.p_filesz;
    }
    if (end > bytes.size()) {
        fprintf(stderr, "%s: a segment runs past the end\n", argv[1]);
        return 1;
    }
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    memcpy(bytes.data(), &header, sizeof header);
    rewind(file);
    if (fwrite(bytes.data(), 1, end, file) != end || fflush(file) != 0 || ftruncate(fileno(file), static_cast<off_t>(end)) != 0) {
        perror(argv[1]);
        return 1;
    }
    fclose(file);
    return 0;
}
