#include "fieldview/fieldview_main.h"

namespace orva::fieldview {

int FieldviewMain(Env* env) {
  env->console()->Flush();
  return 0;
}

}  // namespace orva::fieldview
