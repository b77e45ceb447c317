// The keyboard latch on the page: the script turns each key-down and key-up into
// its scan-code set-1 bytes (the release is the code plus 80h, the grey keys come
// after E0h), puts each in the keyboard port and calls KeyboardHandler, but only
// while the handler is installed; until then, and after, keys stay the browser's.
#include "console/console.h"
#include "console/web/page.h"

ScanLatch LastScan;

void InstallKeyboardHandler()
{
    Page.KeyboardTaken = true;
}

void RemoveKeyboardHandler()
{
    Page.KeyboardTaken = false;
}

// Called by the script once per keyboard byte, between the core's turns.
__attribute__((export_name("KeyboardHandler"))) void KeyboardHandler()
{
    LastScan = Page.KeyboardPort;
}
