#include "common/env.h"
#include "fieldview/fieldview_main.h"

int main() { return orva::fieldview::FieldviewMain(orva::Env::Default()); }
