// The web form of a container; see web_container.h.
#include "tools/pack/web_container.h"

#include <string.h>

#include "viewer/container.h"

// The page searches for exactly these bytes, so any change has to be made in the page's script
// too.
const char WebContainerOpening[] = "<script id=d type=text/x-tessera>";

static void AppendText(std::vector<uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + strlen(text));
}

// Base64 in lines of 76 characters (the page's decoder skips the line ends).
static void AppendBase64(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count)
{
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Three bytes become four digits. Missing bytes count as zero and their digits become '='. For
    // example, a final two bytes give three digits and one '='.
    for (size_t i = 0; i < count; i += 3) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < count)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < count)
            group |= bytes[i + 2];
        out.push_back(Digits[group >> 18 & 63]);
        out.push_back(Digits[group >> 12 & 63]);
        out.push_back(i + 1 < count ? Digits[group >> 6 & 63] : '=');
        out.push_back(i + 2 < count ? Digits[group & 63] : '=');
        if ((i / 3 + 1) % 19 == 0)
            out.push_back('\n');
    }
}

std::vector<uint8_t> MakeWebContainer(const std::vector<uint8_t>& container, size_t viewerSize)
{
    // The first viewerSize bytes are the page itself. The zero fill from there up to offset 12000
    // is not carried.
    std::vector<uint8_t> out(container.begin(), container.begin() + static_cast<ptrdiff_t>(viewerSize));
    AppendText(out, "\n");
    AppendText(out, WebContainerOpening);
    AppendText(out, "\n");
    // Only bytes from offset 12000 on are encoded. A container no longer than that gives an empty
    // element.
    if (container.size() > HeaderOffset)
        AppendBase64(out, container.data() + HeaderOffset, container.size() - HeaderOffset);
    AppendText(out, "\n</script>\n");
    return out;
}
