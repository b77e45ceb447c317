// Runs the real viewer on a virtual PC in a fresh child process (all globals zero,
// as in a new process) and hands the test the machine's state afterwards.
#pragma once

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/virtual/virtual_pc.h"
#include "tools/pack/container_writer.h"
#include "viewer/viewer.h"

// A row that names itself: "S<section> R<row>" in an attribute derived from both,
// so a screen line tells which section row is shown.
Row LabelRow(int section, int row);
std::vector<Row> LabelRows(int section, int first, int count);
// The section and row a screen line shows, from its label; {0, 0} for anything else.
std::pair<int, int> LabelOf(const Row& row);

// The viewer's executable part of fixtures: an ELF executable's first four bytes
// (so that the packer takes it for a viewer), then some bytes that are not zero.
std::vector<uint8_t> FakeViewer(size_t bytes = 9936);

struct RunResult {
    int Status = -1;        // the process's exit status, or -1
    int Signal = 0;         // the signal that ended it, if one did
    std::string Failure;    // a message when the virtual PC stopped the run
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    VirtualPc& Pc() { return *pc_; }
    const VirtualPc& Pc() const { return *pc_; }

    // Writes bytes to a file in this machine's directory and makes it the program.
    std::string Container(const std::vector<uint8_t>& bytes, const std::string& name = "VIEW.EXE");
    std::string Directory() const { return directory_; }

    // Scheduled input, in time order.
    void Key(uint32_t time, uint8_t byte);
    void Keys(uint32_t time, std::initializer_list<uint8_t> bytes);
    // Pointer on a text cell (column 0-79, row 0-24) with buttons (bit 0 left, bit 1 right).
    void Pointer(uint32_t time, int column, int row, uint8_t buttons = 0);

    // Runs body (the whole viewer unless given) in a child; a body that returns
    // ends through EndProgram(0) so that the viewer's state is taken.
    RunResult Run(const std::function<void()>& body = {});

    // Log entries of one kind.
    std::vector<LogEntry> Events(Event kind) const;
    std::vector<LogEntry> Log() const;
    std::string Output() const { return std::string(pc_->StandardOutput, pc_->StandardOutputLength); }
    const Cell& At(int column, int row) const { return pc_->Text[(row - 1) * ScreenColumns + column - 1]; }
    // The text of a screen row (1-based), trailing blanks kept.
    std::string ScreenText(int row) const;

private:
    VirtualPc* pc_;
    std::string directory_;
};

// What 25 screen lines show, told from their labels.
ShownRows ScreenShows(const Cell* text);
// The draw left the screen showing a section's rows from firstRow on: as many of
// them as the section has (sectionRows) up to 25 lines, and blank lines below those.
::testing::AssertionResult ShowsRows(const LogEntry& draw, int section, int firstRow, int sectionRows);

// A finished run that ended the normal way with the given code modulo 256.
::testing::AssertionResult EndedWith(const Machine& machine, const RunResult& result, int status);
// Compares a screen row with an expected row and names the first differing cell.
::testing::AssertionResult RowMatches(const Machine& machine, int screenRow, const Row& expected);
