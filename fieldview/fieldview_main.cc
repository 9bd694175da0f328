#include "fieldview/fieldview_main.h"

#include <memory>

#include "common/catalogue.h"
#include "common/program_end.h"
#include "common/text.h"
#include "fieldview/definition_reader.h"
#include "fieldview/dialogue.h"
#include "fieldview/layout.h"
#include "fieldview/messages.h"

namespace orva::fieldview {

namespace {

// The start-up: the catalogue BBSMES + "ORVA.CFG", then every database's
// definition source.
Status Load(Env* env, Catalogue* catalogue) {
  std::string mes_dir;
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSMES", &mes_dir));
  ORVA_RETURN_IF_ERROR(LoadCatalogue(env, mes_dir + "ORVA.CFG", catalogue));
  return LoadDefinitions(env, catalogue);
}

Status Run(Env* env, Catalogue* catalogue) {
  ORVA_RETURN_IF_ERROR(Load(env, catalogue));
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
