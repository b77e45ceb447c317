// The targets a container can be made for: one row each, serving --target, the
// default viewer beside tessera-pack, the check of a --viewer's kind and the
// warning about an output name without the target's usual suffix.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

enum class ViewerKind : uint8_t { Unknown, Elf, Mz, Pe, Page };

struct Target {
    const char* Name;         // as --target takes it
    const char* ViewerFile;   // the viewer's file name beside tessera-pack
    ViewerKind Kind;          // what such a viewer is
    const char* Suffix;       // the container's usual suffix ("" for none)
    const char* Description;  // for --help and messages
};

extern const Target Targets[];
extern const size_t TargetCount;

// The row of a name given to --target, or null.
const Target* FindTarget(const std::string& name);
// The target of the machine the packer runs on.
const Target& HostTarget();
// What a viewer's bytes are: an ELF executable, a DOS (MZ) or Windows (PE)
// executable, an HTML page, or none of these.
ViewerKind IdentifyViewer(const std::vector<uint8_t>& viewer);
const char* ViewerKindName(ViewerKind kind);
// The target list for messages: "linux, dos, ...".
std::string TargetNames();
