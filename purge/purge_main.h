// The purge utility's main routine, bound to a platform.
#ifndef ORVA_PURGE_PURGE_MAIN_H_
#define ORVA_PURGE_PURGE_MAIN_H_

#include "common/env.h"

namespace orva::purge {

// Runs the whole program and returns its exit code. Everything it writes
// goes to env->console(); it flushes the console before returning.
int PurgeMain(Env* env);

}  // namespace orva::purge

#endif  // ORVA_PURGE_PURGE_MAIN_H_
