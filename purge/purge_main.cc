#include "purge/purge_main.h"

namespace orva::purge {

int PurgeMain(Env* env) {
  env->console()->Flush();
  return 0;
}

}  // namespace orva::purge
