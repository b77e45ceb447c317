// tessera-pack: turns art files into a container, the viewer with the art behind
// it. Reads the command line, packs, writes; every error is one line on standard
// error and a status of 1 (inputs, limits) or 2 (the command line).
#include <stdio.h>

#include "tools/pack/packer.h"

int main(int argc, char** argv)
{
    try {
        PackOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (options.Usage) {
            fputs(PackerUsage, stderr);
            return 2;
        }
        if (options.Help) {
            fputs(PackerHelp, stdout);
            return 0;
        }
        if (options.Version) {
            fputs(PackerVersion, stdout);
            return 0;
        }
        PackResult packed = Pack(options);
        for (const std::string& warning : packed.Warnings)
            fprintf(stderr, "tessera-pack: warning: %s\n", warning.c_str());
        WriteExecutable(options.Output, packed.Bytes);
        return 0;
    } catch (const UsageError& error) {
        fprintf(stderr, "tessera-pack: %s\nTry 'tessera-pack --help'.\n", error.what());
        return 2;
    } catch (const PackError& error) {
        fprintf(stderr, "tessera-pack: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        fprintf(stderr, "tessera-pack: %s\n", error.what());
        return 1;
    }
}
