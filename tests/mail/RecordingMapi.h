// A stand-in mail layer for the storage's call contract: it keeps every call
// and argument TrptMAPIStorage passes (flags, positions, classes, paths),
// which the real layer turns into a message and does not show, and answers
// with results a test sets. Built as a loadable module; a test points
// VARLEN_MAPI_LIBRARY at it and reaches this state through RecordingMapiState.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varlen::recording {

struct Recip {
  uint32_t Class = 0;
  std::string Name;
  std::string Address;
  uint32_t EIDSize = 0;
  bool EntryIdNull = true;
};

struct File {
  uint32_t Reserved = 0;
  uint32_t Flags = 0;
  uint32_t Position = 0;
  std::string PathName;
  bool FileNameNull = true;
  bool FileTypeNull = true;
};

struct Send {
  uint32_t Session = 0;
  uint32_t Flags = 0;
  std::string Subject;
  std::string NoteText;
  bool OtherFieldsZero = true;  // message type, dates, originator, flags, reserved
  std::vector<Recip> Recips;
  std::vector<File> Files;
};

struct State {
  // "Logon", "Busy", "Resolve NAME", "Send", "Free", "Idle", "Logoff"
  std::vector<std::string> Calls;
  std::string LastProfile;
  std::string LastPassword;
  std::vector<uint32_t> LogonFlags;
  std::vector<uint32_t> ResolveFlags;
  std::vector<Send> Sends;
  int Allocated = 0;
  int Freed = 0;
  // Scripted results: 0 unless set.
  uint32_t LogonResult = 0;
  uint32_t LogoffResult = 0;
  uint32_t SendResult = 0;
  std::map<std::string, uint32_t> ResolveResults;  // by recipient text
  uint32_t NextSession = 100;
};

}  // namespace varlen::recording

extern "C" varlen::recording::State* RecordingMapiState();
