/*
 * Replays the records of a stream dump into a StreamRecorder, which writes the playable file. The
 * loop reads a header, checks it, reads the chunk and pushes it, until the dump ends, something is
 * no whole record, or the recorder fails. `stop` and `records` then decide the outcome: a reason
 * with no record before it is an error, a reason after some records is only reported, and Finish
 * has the last word on whether there is a file.
 */
#include "tools/probe/DumpConversion.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "playback/StreamDump.h"
#include "record/StreamRecorder.h"
#include "tools/probe/ProbeRecord.h"
#include "tools/probe/ProbeSession.h"
#include "wire/WireMessages.h"

namespace {

void PrintError(FILE* err, const std::string& text) {
  std::fputs(("corvina-probe: " + text + "\n").c_str(), err);
  std::fflush(err);
}

}  // namespace

int ConvertDump(const std::string& dumpPath, const std::string& outPath, FILE* out, FILE* err) {
  std::unique_ptr<FILE, int (*)(FILE*)> dump(std::fopen(dumpPath.c_str(), "rb"), &std::fclose);
  if (!dump) {
    PrintError(err, "cannot read " + dumpPath + ": " + std::strerror(errno));
    return kProbeRecordFailed;
  }
  StreamRecorder recorder;
  std::string error;
  if (!recorder.Open(outPath, &error)) {
    PrintError(err, error);
    return kProbeRecordFailed;
  }

  // Advances only once a record is pushed, so it names the byte where the record that stopped the
  // loop begins.
  int64_t offset = 0;
  int64_t records = 0;
  std::string stop;  // why the conversion stopped before the end of the dump; empty when it did not
  std::vector<uint8_t> chunk;
  while (!recorder.Failed()) {
    uint8_t header[StreamDump::kRecordHeaderBytes];
    const size_t got = std::fread(header, 1, sizeof header, dump.get());
    // A failed read also gives 0 bytes here; ferror after the loop tells it from the plain end.
    if (got == 0) {
      break;
    }
    if (got < sizeof header) {
      stop = "the record header there is cut short";
      break;
    }
    const uint8_t mark = header[0];
    // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not
    // fit an int. Bytes 10 27 00 00 (hex) give 10000.
    const uint32_t length = static_cast<uint32_t>(header[1]) | static_cast<uint32_t>(header[2]) << 8 |
                            static_cast<uint32_t>(header[3]) << 16 | static_cast<uint32_t>(header[4]) << 24;
    if (mark != wire::kMarkVideoStart && mark != wire::kMarkVideoNext) {
      stop = "no stream dump record there (mark " + std::to_string(mark) + ", not 0 or 1)";
      break;
    }
    // Checked before the resize, so that a garbage length cannot ask for gigabytes.
    if (length > static_cast<uint32_t>(wire::kMaxElementValueBytes)) {
      stop = "no stream dump record there (length " + std::to_string(length) + ", more than a chunk can hold)";
      break;
    }
    chunk.resize(length);
    // An empty chunk is a valid record: nothing is read for it, and it is still pushed and
    // counted.
    const size_t read = length > 0 ? std::fread(chunk.data(), 1, length, dump.get()) : 0;
    if (read < length) {
      stop = "the record there is cut short (" + std::to_string(length) + " bytes announced, " + std::to_string(read) +
             " there)";
      break;
    }
    if (mark == wire::kMarkVideoStart && records > 0) {
      recorder.StartStream();
    }
    recorder.PushChunk(chunk.data(), static_cast<int32_t>(length));
    offset += StreamDump::kRecordHeaderBytes + static_cast<int64_t>(length);
    ++records;
  }
  if (stop.empty() && !recorder.Failed() && std::ferror(dump.get())) {
    stop = std::string("reading failed: ") + std::strerror(errno);
  }

  // An empty dump has no reason in `stop`, so it passes here and is left to Finish.
  if (records == 0 && !stop.empty()) {
    PrintError(err, dumpPath + " is not a stream dump: stopped at byte 0: " + stop);
    return kProbeRecordFailed;
  }
  if (!stop.empty()) {
    PrintError(err, dumpPath + ": stopped at byte " + std::to_string(offset) + ": " + stop + "; the " +
                        std::to_string(records) + " records before it are converted");
  }
  if (!recorder.Finish(&error)) {
    PrintError(err, error);
    return kProbeRecordFailed;
  }
  if (recorder.SizeChanged()) {
    PrintError(err, SizeChangedNote(recorder));
  }
  std::fputs((RecordedLine(recorder) + "\n").c_str(), out);
  std::fflush(out);
  return kProbeOk;
}
