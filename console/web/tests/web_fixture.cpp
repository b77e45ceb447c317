// Test helper: the web form of a container, made by the packer's own code.
//   tessera_web_fixture PAGE CONTAINER OUT
// CONTAINER has the page PAGE in front (tessera_fixture PAGE CONTAINER writes one);
// OUT gets the page followed by the container's bytes from offset 12000 on.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tools/pack/web_container.h"

static std::vector<uint8_t> ReadAll(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s PAGE CONTAINER OUT\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> page = ReadAll(argv[1]), container = ReadAll(argv[2]);
    if (page.empty() || container.size() < page.size() || !std::equal(page.begin(), page.end(), container.begin())) {
        fprintf(stderr, "%s does not begin with the page %s\n", argv[2], argv[1]);
        return 1;
    }
    std::vector<uint8_t> web = MakeWebContainer(container, page.size());
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(web.data()), static_cast<std::streamsize>(web.size()));
    out.close();
    if (!out) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
