// The step trace: time stamps of the steps a picture's way takes (the press, the connection, the
// login, the first chunk, the decoder, the display), for the viewer's benchmarks.
//
// When the environment variable CORVINA_STEP_TRACE names a file as the process first marks a step,
// every Mark appends one line "STEP MONOTONIC_NS TAG" to it (STEP a word, the time CLOCK_MONOTONIC in
// nanoseconds, the clock agent-sim stamps its sends with). Without the variable a Mark costs one
// load of a flag that is set once. Only the benchmarks set it; the program never reads the file.
//
// Any thread; each line is written whole by one write call on a file opened for appending.
#pragma once

namespace step_trace {

// True when the steps are written (the variable was set).
bool Enabled();

// Writes `step` (a word without spaces) with the current time and `tag` (a number the step
// carries, such as the arrival time of the chunk that completed a picture; 0 when none), when
// enabled: "STEP MONOTONIC_NS TAG".
void Mark(const char* step, long long tag = 0);

}  // namespace step_trace
