// The virtual PC's console service: the DOS semantics the viewer relies on.
#include "tests/harness.h"

namespace {

// Positions are given as column then row, both counted from 1. (0,0), (81,5) and (10,26) fall off
// the 80x25 screen and leave the cursor at (10,5).
TEST(VirtualConsole, ClearScreenAndCursorPositions)
{
    Machine machine;
    RunResult result = machine.Run([] {
        InitConsole();
        TextAttribute = 0x4E;
        ClearScreen();
        SetCursorPosition(10, 5);
        SetCursorPosition(0, 0);
        SetCursorPosition(81, 5);
        SetCursorPosition(10, 26);
    });
    ASSERT_TRUE(EndedWith(machine, result, 0));
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_TRUE(machine.At(column, row).Character == ' ' && machine.At(column, row).Attribute == 0x4E);
    EXPECT_EQ(machine.Pc().CursorColumn, 10);
    EXPECT_EQ(machine.Pc().CursorRow, 5);
}

TEST(VirtualConsole, WriteWrapsAtColumn80AndScrollsAtTheBottom)
{
    Machine machine;
    machine.Pc().Text[0] = Cell{'T', 0x07};
    RunResult result = machine.Run([] {
        InitConsole();
        SetCursorPosition(1, 24);
        TextAttribute = 0x21;
        WriteText(std::string(81, 'a').c_str());  // fills row 24, 81st on row 25
        WriteLineEnd();                           // scrolls: the top row is lost
        DelayMs(0);
    });
    ASSERT_TRUE(EndedWith(machine, result, 0));
    // WriteLineEnd on row 25 scrolls everything up one row. Row 24's a's land on 23, the lone a on
    // 24, and the new row 25 is blank in the current attribute 0x21.
    EXPECT_EQ(machine.ScreenText(23), std::string(80, 'a'));
    EXPECT_EQ(machine.ScreenText(24), std::string("a").append(79, ' '));
    EXPECT_EQ(machine.ScreenText(25), std::string(80, ' '));
    EXPECT_EQ(machine.At(1, 25).Attribute, 0x21);
    EXPECT_NE(machine.At(1, 1).Character, 'T');
    EXPECT_EQ(machine.Pc().CursorRow, 25);
    EXPECT_EQ(machine.Pc().Clock, 0u) << "DelayMs(0) returns at once";
}

} // namespace
