// The fieldview utility's main routine, bound to a platform.
#ifndef ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_
#define ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_

#include "common/env.h"

namespace orva::fieldview {

// Runs the whole program and returns its exit code. Everything it writes
// goes to env->console(); it flushes the console before returning.
int FieldviewMain(Env* env);

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_FIELDVIEW_MAIN_H_
