// The harness itself: a run's end reaches the test as it happened, whatever
// signals the process running the tests gets meanwhile (libFuzzer's timer
// interrupted the wait for the run, which was then taken as a normal end).
#include "tests/harness.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

void Ignore(int) {}

TEST(Harness, ARunsEndSurvivesSignalsToTheTestProcess)
{
    // A timer that interrupts this process every millisecond, as libFuzzer's does
    // every few seconds; its handler does not restart interrupted calls.
    struct sigaction interrupting = {}, saved = {};
    interrupting.sa_handler = Ignore;
    sigaction(SIGALRM, &interrupting, &saved);
    struct itimerval every = {{0, 1000}, {0, 1000}}, stopped = {};
    setitimer(ITIMER_REAL, &every, nullptr);

    Machine machine;
    RunResult result = machine.Run([] {
        usleep(50000);  // long enough to be interrupted many times
        EndProgram(7);
    });

    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_TRUE(EndedWith(machine, result, 7));
}

} // namespace
