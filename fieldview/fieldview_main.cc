#include "fieldview/fieldview_main.h"

#include <memory>

#include "common/program_end.h"
#include "fieldview/catalogue.h"
#include "fieldview/dialogue.h"
#include "fieldview/layout.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

namespace {

Status Run(Env* env, Catalogue* catalogue) {
  ORVA_RETURN_IF_ERROR(LoadCatalogue(env, catalogue));
  Console* console = env->console();
  ORVA_RETURN_IF_ERROR(console->Write(std::string("\n\n") + kBanner + "\n\n"));
  for (;;) {
    int16_t selected = 0;
    ORVA_RETURN_IF_ERROR(SelectDatabase(console, *catalogue, &selected));
    if (selected == 0) return Status::OK();
    ORVA_RETURN_IF_ERROR(
        ShowFieldLayout(console, catalogue->entry(selected)));
  }
}

}  // namespace

int FieldviewMain(Env* env) {
  // Ten entries of about a kilobyte each: kept off the stack.
  auto catalogue = std::make_unique<Catalogue>();
  Status s = Run(env, catalogue.get());
  return EndProgram(env->console(), s, 0);
}

}  // namespace orva::fieldview
