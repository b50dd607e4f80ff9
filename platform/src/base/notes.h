// What a function below the public ones meets without failing its call (a texture left out, a
// camera index that names nothing): gathered in order as notes, and written by the public call
// that ran it (WriteNotes) before its own line, so that the functions below log nothing. Not for
// the frame path: a note allocates.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log.h"
#include "reasons.h"
#include "refusal.h"

namespace game::detail {

struct Note {
  Reason reason = Reason::kNone;  // kNone: a plain line, "<subject>: <text>"
  std::string text;               // with a reason: the line's detail
};

using Notes = std::vector<Note>;

inline void AddNote(Notes& notes, std::string text) {
  notes.push_back(Note{Reason::kNone, std::move(text)});
}

inline void AddNote(Notes& notes, Reason reason, std::string detail) {
  notes.push_back(Note{reason, std::move(detail)});
}

// One line a note, in order: "<subject>: <text>", or for a reason the line Warn writes.
inline void WriteNotes(const char* subject, const Notes& notes) {
  for (const Note& note : notes) {
    if (note.reason == Reason::kNone) {
      LogLine("%s: %s", subject, note.text.c_str());
    } else {
      Warn(subject, note.reason, note.text.c_str());
    }
  }
}

}  // namespace game::detail
