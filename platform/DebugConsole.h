// The debug console: a few connection events write a line there. On Linux it is standard output,
// in UTF-8. A tool whose standard output carries its own results (corvina-probe) sends the lines
// elsewhere or nowhere with SetDebugConsoleWriter.
#pragma once

#include <functional>
#include <string_view>

// Writes text and a line feed to the console. Any thread; lines are never interleaved.
void WriteDebugConsoleLine(std::string_view text);

// Replaces where the lines go (an empty writer drops them); the writer gets each line without its
// line feed. Any thread; the writer runs under the console's lock and must not write to it again.
void SetDebugConsoleWriter(std::function<void(std::string_view line)> writer);
// Back to standard output.
void ResetDebugConsoleWriter();
