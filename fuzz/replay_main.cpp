// Replays inputs through a harness once each, without libFuzzer: the files named
// on the command line, and every file in the directories named. Used by the unit
// tests to run the seed corpus and the reproducers of faults once found.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"

static void Collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        fprintf(stderr, "replay: %s: no such file or directory\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(status.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR* directory = opendir(path.c_str());
    std::vector<std::string> names;
    while (dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
        if (entry->d_name[0] != '.')
            names.push_back(path + "/" + entry->d_name);
    }
    if (directory != nullptr)
        closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        Collect(name, files);
}

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], files);
    if (files.empty()) {
        fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    for (const std::string& file : files) {
        std::ifstream stream(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    printf("replay: %zu inputs, every promise kept\n", files.size());
    return 0;
}
