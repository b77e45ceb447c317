// The program's entry and its end: start-up records the cursor and the screen,
// sets up the pool and the container, loads the menu and takes the devices; shut-
// down gives them back, puts back the screen, writes the banner and ends with 666.
// Also the runtime error report that ends the program after a failed file call.
#include "viewer/viewer.h"

uint8_t SavedCursorX;
uint8_t SavedCursorY;
Row SavedScreen[ScreenRows];
char ContainerPath[256];
bool ConsoleTaken;

// The banner's first line is four pieces joined without separators (59 characters).
static const char* const BannerPieces[] = {
    "Tessera", " 2.05+", " - a text-art viewer by ", "the Tessera developers",
};
static const char BannerCredit[] = "Thanks for looking. Keep drawing text-mode art!";

void WriteNumber(int32_t number)
{
    char digits[12];
    char* text = digits + sizeof digits;
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    *--text = 0;
    do {
        *--text = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--text = '-';
    WriteText(text);
}

static void WriteHex4(char* text, uint16_t value)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, value >>= 4)
        text[i] = HexDigits[value & 15];
}

// Shut-down steps 3 to 7: cursor visible, attribute 7, the saved screen and cursor
// back, and attribute bit 7 as blink again where the viewer changed it.
static void RestoreScreen()
{
    if (BrightBackgrounds)
        SetBrightBackgrounds(false);
    SetTextCursor(true);
    TextAttribute = 7;
    ClearScreen();
    SetCursorPosition(SavedCursorX, SavedCursorY);
    CopyToScreen(SavedScreen);
}

// "Runtime error NNN at SSSS:OOOO." on standard output, then the end with that number.
// A failure while the viewer holds the console gives it back first, so the report
// lands over the restored screen and the keyboard is the system's again.
void ReportRuntimeError(uint16_t number, uint32_t location)
{
    if (ConsoleTaken) {
        ConsoleTaken = false;
        HideMouse();
        RestoreScreen();
        RemoveKeyboardHandler();
    }
    char report[] = "Runtime error 000 at 0000:0000.\r\n";
    uint16_t code = number % 256;
    report[14] = static_cast<char>('0' + code / 100);
    report[15] = static_cast<char>('0' + code / 10 % 10);
    report[16] = static_cast<char>('0' + code % 10);
    WriteHex4(report + 21, static_cast<uint16_t>(location >> 16));
    WriteHex4(report + 26, static_cast<uint16_t>(location));
    WriteStandardOutput(report);
    EndProgram(number);
}

// Called right after every file operation; the location is the caller's place.
__attribute__((noinline)) void CheckFileResult()
{
    if (FileError != 0)
        ReportRuntimeError(FileError, CodeLocation(CALLER_ADDRESS()));
}

static void StartUp()
{
    InitConsole();
    GetCursorPosition(&SavedCursorX, &SavedCursorY);
    CopyFromScreen(SavedScreen);
    GetProgramPath(ContainerPath, sizeof ContainerPath);
    AllocateLinePool();
    Top = 1;
    OpenContainer();
    LoadSection(1);
    InitMouse();
    if (MousePresent)
        ShowMouse();
    SetTextCursor(false);
    InstallKeyboardHandler();
    // Set with the other changes to the console, so that every failure before it
    // leaves the display as it was and every one after it puts the setting back.
    if (BrightBackgrounds)
        SetBrightBackgrounds(true);
    ConsoleTaken = true;
}

[[noreturn]] static void ShutDown()
{
    HideMouse();
    FreeLinePool();
    RestoreScreen();
    for (const char* piece : BannerPieces)
        WriteText(piece);
    WriteLineEnd();
    CheckFileResult();
    WriteText(BannerCredit);
    WriteLineEnd();
    CheckFileResult();
    ConsoleTaken = false;
    RemoveKeyboardHandler();
    EndProgram(NormalExitCode);
}

void RunViewer()
{
    StartUp();
    RunEventLoop();
    ShutDown();
}
