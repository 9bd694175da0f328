// How a run of either program ends.
#ifndef ORVA_COMMON_PROGRAM_END_H_
#define ORVA_COMMON_PROGRAM_END_H_

#include "common/env.h"
#include "common/status.h"

namespace orva {

// Writes what `ended_by` reports (nothing when it is OK), pushes the
// console's output out and returns the program's exit code: `exit_code`
// after a run that ended normally, else ended_by's code. Output that never
// reached the console is a failure too, never a success: the program then
// ends with the write failure's run-time error (unless a run-time error
// ended it before), and a note on the side names the failure, as the
// console may be what failed.
int EndProgram(Console* console, const Status& ended_by, int exit_code);

// As above, after a note on standard error that shows the Linux side of
// what ended the program (NoteLinuxSide).
int EndProgram(Env* env, const Status& ended_by, int exit_code);

// For a stop, a refusal or a run-time error about a path: one line beside
// the console with the host path and why (Env::LinuxSide), so that the
// operator sees which Linux file was tried; nothing for a failure that
// names no path or no reason (a console's own failure has its note).
void NoteLinuxSide(Env* env, const Status& failure);

}  // namespace orva

#endif  // ORVA_COMMON_PROGRAM_END_H_
