// Coverage of a child process, handed back to libFuzzer in the parent: the loader's
// harness runs the viewer in a child (its globals start at zero, as in a new
// process), whose coverage counters would otherwise be lost with it. Without
// libFuzzer (the replays) these do nothing.
#pragma once

// Before the fork: clears the counters the child will hand back.
void PrepareChildCoverage();
// In the child, just before it ends: hands its counters back.
void HandBackChildCoverage();
// In the parent, after the child has ended: adds what the child reached.
void MergeChildCoverage();
