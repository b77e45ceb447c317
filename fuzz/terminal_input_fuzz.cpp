// The terminal input decoder on any bytes, split into reads at any times while
// the viewer makes any progress. The promises: the pointer stays on the 80x25
// picture, or stands just off it at column 80, row 25 (both, never one alone);
// once the terminal falls quiet, the waits it asks for end after a few wake-ups,
// and then no key is left held where releases were not asked for; and
// after any input, keys and clicks that follow are decoded as those keys and
// clicks, pressed and released.
#include "fuzz/fuzz.h"

#include "console/console.h"
#include "console/posix/terminal_input.h"

namespace {

struct Decoder {
    TerminalInput Input = {};
    ViewerProgress Viewer = {0, 0};
    uint32_t Now = 0;
    int Latch = -1;  // LastScan as the viewer would see it: the latest scan code; -1 before any

    // Decodes bytes and returns the scan codes they gave.
    std::vector<uint8_t> Feed(const std::string& bytes)
    {
        DecodeInput(&Input, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), Now, Viewer);
        std::vector<uint8_t> scans(Input.Scans, Input.Scans + Input.ScanCount);
        Input.ScanCount = 0;
        if (!scans.empty())
            Latch = scans.back();
        bool onPicture = Input.MouseColumn < ScreenColumns && Input.MouseRow < ScreenRows;
        bool offPicture = Input.MouseColumn == ScreenColumns && Input.MouseRow == ScreenRows;
        FUZZ_CHECK(onPicture || offPicture, "the pointer at %u,%u", Input.MouseColumn, Input.MouseRow);
        return scans;
    }
    // The viewer looks at its input and begins a step.
    void Look()
    {
        Viewer.Looks += 1;
        Viewer.StepLooks = Viewer.Looks;
    }
};

// A key as a terminal without releases sends it, and as the keyboard protocol
// sends its release.
struct Probe {
    const char* Press;
    const char* Release;
    uint8_t Scan;
};

const Probe Probes[] = {
    {"\x1b[B", "\x1b[1;1:3B", ScanDown},
    {"\x1b[6~", "\x1b[6;1:3~", ScanPageDown},
    {"\x1bOH", "\x1b[1;1:3H", ScanHome},
    {"\x1b[27u", "\x1b[27;1:3u", ScanEsc},
    {"r", "\x1b[114;1:3u", ScanR},
    {"\x1b[A", "\x1b[1;1:3A", ScanUp},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    Decoder decoder;
    decoder.Input.KeyReleases = input.Byte() & 1;
    decoder.Now = input.Long();
    // Reads of up to 255 bytes (more than the console's 64, so that more scan codes
    // than a call can hold come too), each after up to 255 ms, with the viewer's progress.
    while (!input.Empty()) {
        uint8_t length = input.Byte();
        decoder.Now += input.Byte();
        uint8_t progress = input.Byte();
        decoder.Viewer.Looks += progress & 3;
        if (progress & 4)
            decoder.Viewer.StepLooks = decoder.Viewer.Looks;
        std::vector<uint8_t> bytes = input.Bytes(length);
        decoder.Feed(std::string(bytes.begin(), bytes.end()));
    }

    // The terminal falls quiet. The viewer sleeps as long as the decoder asks and
    // looks whenever it wakes; so few wake-ups end every wait.
    for (int wakes = 0;; ++wakes) {
        int32_t wait = NextInputTimeout(&decoder.Input, decoder.Now);
        if (wait < 0 && !ReleaseWaitsForViewer(&decoder.Input))
            break;
        FUZZ_CHECK(wakes < 100, "the decoder still asks to be woken after %d wake-ups (%d ms)", wakes, wait);
        decoder.Now += wait > 0 ? wait : 0;
        decoder.Look();
        decoder.Feed("");
    }
    FUZZ_CHECK(decoder.Input.LateReleases == 0, "a mouse release still waits for the viewer");
    if (!decoder.Input.KeyReleases)
        FUZZ_CHECK(decoder.Latch < 0 || decoder.Latch >= ScanBreak, "key %02Xh left held", decoder.Latch);

    for (const Probe& probe : Probes) {
        decoder.Now += 1000;
        std::vector<uint8_t> scans = decoder.Feed(probe.Press);
        FUZZ_CHECK(!scans.empty() && scans.back() == probe.Scan, "%s did not press %02Xh", probe.Press + 1, probe.Scan);
        decoder.Now += 1;
        decoder.Look();
        scans = decoder.Feed(decoder.Input.KeyReleases ? probe.Release : "");
        FUZZ_CHECK(!scans.empty() && scans.back() == (probe.Scan | ScanBreak), "%s was not released", probe.Press + 1);
    }
    decoder.Now += 1000;
    decoder.Feed("\x1b[<0;5;7M\x1b[<0;5;7m");
    FUZZ_CHECK(decoder.Input.MouseButtons & LeftButton, "a click was not seen");
    decoder.Look();
    decoder.Feed("");
    FUZZ_CHECK(!(decoder.Input.MouseButtons & LeftButton), "a click was not let go");
    FUZZ_CHECK(decoder.Input.MouseColumn == 4 && decoder.Input.MouseRow == 6, "a click at 5,7 landed at %u,%u",
               decoder.Input.MouseColumn + 1, decoder.Input.MouseRow + 1);
    return 0;
}
