// Construction of the POSIX platform.
#ifndef ORVA_COMMON_ENV_POSIX_H_
#define ORVA_COMMON_ENV_POSIX_H_

#include <memory>

#include "common/env.h"
#include "common/host_names.h"
#include "common/posix_console.h"
#include "common/posix_errors.h"

namespace orva {

// A fresh POSIX platform with empty listings, on the console of this
// process; each drive letter stands for the directory `drives` gives it
// (Env::Default() is the process-wide one, with DrivesFromEnvironment()).
std::unique_ptr<Env> NewPosixEnv(DriveMap drives = {});

// The drives the operator maps with ORVA_DRIVE_A to ORVA_DRIVE_Z; an empty
// value maps nothing.
DriveMap DrivesFromEnvironment();

// A write into a closed pipe, or beyond the process's file size limit,
// then fails with a run-time error instead of ending the process with the
// file half written. Called once by each program's main.
void SetUpProcessSignals();

}  // namespace orva

#endif  // ORVA_COMMON_ENV_POSIX_H_
