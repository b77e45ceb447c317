// The web form of a container. A browser does not let a page read its own file
// from disk, so a container for the web carries its own bytes from offset 12000 on
// (section table, rows, trailer) inside the viewer page, as base64 in a script
// element that the page's script reads back byte for byte (console/web/page.js).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vector>

// The element that follows the page; the page looks for exactly this opening tag.
extern const char WebContainerOpening[];

// The container's first viewerSize bytes (the page) followed by the element that
// holds the rest of it from offset 12000 on.
std::vector<uint8_t> MakeWebContainer(const std::vector<uint8_t>& container, size_t viewerSize);
