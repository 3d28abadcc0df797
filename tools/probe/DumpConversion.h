// corvina-probe --convert-dump DUMP OUT: turns the viewer's stream dump (videodata.264: records of a
// mark byte, 0 for a VideoStart chunk and 1 for a VideoNext chunk, a 4-byte little-endian length
// and the chunk; see playback/StreamDump.h) into a file every player opens, as --record writes it
// (StreamRecorder: OUT.mp4 or OUT.264). Every VideoStart record begins a new stream (the dump grows
// across connections and runs). Without a declared frame rate, the stream's own timing
// information gives it, else 25.
//
// A dump that is cut short, or holds after some records what is no record (a mark other than 0 and
// 1, a length longer than a chunk can be), is converted up to its last whole record, and standard
// error says at which byte the conversion stopped and why. On success standard output gets the
// line "recorded: pictures=... file=OUT".
#pragma once

#include <cstdio>
#include <string>

// Returns the probe's exit status: kProbeOk when OUT was written (also from a dump that stopped
// early), kProbeRecordFailed when nothing could be (the dump cannot be read, holds no whole record or
// no IDR picture, OUT cannot be written), with a one-line reason on err.
int ConvertDump(const std::string& dumpPath, const std::string& outPath, FILE* out, FILE* err);
