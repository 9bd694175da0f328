#include "common/env.h"
#include "purge/purge_main.h"

int main() { return orva::purge::PurgeMain(orva::Env::Default()); }
