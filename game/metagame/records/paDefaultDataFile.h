#pragma once
// The managers' default-data files: read whole from "defaultdata/<name>" of
// the engine's file system, and the editor copy written to
// "intermediate/common/defaultdata/<name>". The game cannot run without its
// default data, so a file that cannot be read is a fatal stop naming it.
#include <cstdint>

class CDataBuffer;
class paFileSystem;

// The whole of "defaultdata/<fileName>" in a zero-filled buffer the caller
// owns. A null file system, or a file that is missing, cannot be opened or
// reads short, is fatal.
CDataBuffer* paReadDefaultDataFile(paFileSystem* files, const char* fileName);

// Writes size bytes of the buffer as "intermediate/common/defaultdata/
// <fileName>" (created or truncated). False, and logged, when the file
// cannot be opened or takes fewer bytes: editors and the pack tool must
// not believe unsaved data saved.
bool paWriteDefaultDataCopy(paFileSystem* files, const char* fileName, const CDataBuffer& buffer);
