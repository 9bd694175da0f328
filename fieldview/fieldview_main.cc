#include "fieldview/fieldview_main.h"

#include <array>
#include <memory>
#include <vector>

#include "common/catalogue.h"
#include "common/command_line.h"
#include "common/console_codec.h"
#include "common/dos_path.h"
#include "common/host_user.h"
#include "common/console_utf8.h"
#include "common/program_end.h"
#include "common/selection_dialogue.h"
#include "common/text.h"
#include "fieldview/definition_reader.h"
#include "fieldview/dialogue.h"
#include "fieldview/layout.h"
#include "fieldview/layout_data.h"
#include "fieldview/messages.h"
#include "fieldview/usage.h"

namespace orva::fieldview {

namespace {

constexpr Option kFormatOption = {"format", 0, Option::Value::kRequired};
constexpr std::array<Option, 3> kOptions = {kDatabaseOption, kListOption,
                                            kFormatOption};

const ProgramAbout kAbout = {"fieldview", kUsage, kOptions};

// The catalogue BBSMES + "ORVA.CFG". One that is not there is told beside
// the console with where BBSMES led (one that is there but cannot be opened
// the reader tells).
Status ReadCatalogue(Env* env, Catalogue* catalogue) {
  std::string bbsmes;
  env->GetVar("BBSMES", &bbsmes);
  const std::string unset = CurrentDirHint(env, "BBSMES");
  std::string mes_dir;
  ORVA_RETURN_IF_ERROR(ResolveDir(env, "BBSMES", &mes_dir));
  // As root, whose word the catalogue is decides who reads it and every
  // source it names: a host of another user is read as that user, whom the
  // program becomes for good before it reads a byte.
  HostConfiguration host;
  host.dirs = {DirectoryOf(mes_dir)};
  host.files = {mes_dir + "ORVA.CFG"};
  HostUser user;
  ORVA_RETURN_IF_ERROR(JudgeHost(env, host, &user));
  if (user.other_user) ORVA_RETURN_IF_ERROR(env->BecomeUser(user.uid, user.gid));
  // Read as the directory's owner would read it, never through a link.
  EnterHostDirectory(env, DirectoryOf(mes_dir));
  const std::string path = mes_dir + "ORVA.CFG";
  ORVA_RETURN_IF_ERROR(LoadCatalogue(env, path, catalogue));
  if (catalogue->absent) {
    env->console()->Note(env->LinuxSide(
        path, "No such file or directory: there is no catalogue" +
                  (unset.empty() ? " at BBSMES=" + bbsmes : unset)));
  }
  return Status::OK();
}

// Whether the run read what it shows: the catalogue, and the directory or
// source of at least one of the databases it shows (`named`, or 0 for
// every one). A source that is simply not there is read as the normal
// case. Where it did not, a note says so; the catalogue's own note is
// written already.
bool ReadWhatItShows(Env* env, const Catalogue& catalogue,
                     const SourceStates& sources, int named) {
  if (catalogue.absent || catalogue.unreadable) return false;
  if (named != 0) {
    if (sources.of(named) != SourceState::kUnreadable) return true;
    env->console()->Note("the directory or definition source of database " +
                         std::to_string(named) + " could not be read");
    return false;
  }
  if (catalogue.count == 0) return true;
  for (int n = 1; n <= catalogue.count; ++n) {
    if (sources.of(n) != SourceState::kUnreadable) return true;
  }
  env->console()->Note(
      "no database's directory or definition source could be read");
  return false;
}

// The database the command line names; otherwise sets *exit_code.
std::optional<int16_t> Named(Console* console, const Catalogue& catalogue,
                             const std::string& database, int* exit_code) {
  std::optional<int16_t> found =
      NamedDatabase(console, catalogue, kDialogue, database);
  if (!found) *exit_code = kExitUsage;
  return found;
}

Status Run(Env* env, const FieldviewRequest& request, Catalogue* catalogue,
           int* exit_code) {
  ORVA_RETURN_IF_ERROR(ReadCatalogue(env, catalogue));
  // Every source is checked, as the dialogue may show any database.
  SourceStates sources;
  ORVA_RETURN_IF_ERROR(LoadDefinitions(env, catalogue, 0, &sources));
  Console* console = env->console();
  std::optional<int16_t> named;
  if (request.database) {
    named = Named(console, *catalogue, *request.database, exit_code);
    if (!named) return Status::OK();
  }
  // The dialogue goes on as ever; only the exit status tells.
  if (!ReadWhatItShows(env, *catalogue, sources, named.value_or(0))) {
    *exit_code = kExitFailure;
  }
  if (request.list) return ShowDatabaseList(console, *catalogue, kDialogue);
  ORVA_RETURN_IF_ERROR(
      console->Write(std::string("\n\n") + msg::kBanner + "\n\n"));
  for (;;) {
    int16_t selected = named.value_or(0);
    if (!named) {
      ORVA_RETURN_IF_ERROR(
          SelectDatabase(console, *catalogue, kDialogue, &selected));
    }
    if (selected == 0) return Status::OK();
    ORVA_RETURN_IF_ERROR(console->Write(
        DrawLayout(LayOut(selected, catalogue->entry(selected)))));
    if (named) return Status::OK();
  }
}

// The start-up of the data formats: the catalogue, the database named (or
// *named 0 for every one), and the sources, of which only the named one's
// error is a stop. *exit_code is set where the run ends with nothing to
// write.
Status LoadForData(Env* env, const FieldviewRequest& request,
                   Catalogue* catalogue, int16_t* named, int* exit_code) {
  ORVA_RETURN_IF_ERROR(ReadCatalogue(env, catalogue));
  *named = 0;
  if (request.database) {
    const std::optional<int16_t> found =
        Named(env->console(), *catalogue, *request.database, exit_code);
    if (!found) return Status::OK();
    *named = *found;
  }
  SourceStates sources;
  ORVA_RETURN_IF_ERROR(LoadDefinitions(env, catalogue, *named, &sources));
  // Data that was not read is not written.
  if (!ReadWhatItShows(env, *catalogue, sources, *named)) {
    *exit_code = kExitFailure;
  }
  return Status::OK();
}

// The layout as data: only the data on standard output, and what stops the
// run on standard error.
int RunData(Env* env, const FieldviewRequest& request, Catalogue* catalogue,
            Console* out) {
  std::unique_ptr<ConsoleCodec> codec;
  int16_t named = 0;
  int exit_code = kExitNormal;
  Status s = ConsoleCodec::Open(&codec);
  if (s.ok()) s = LoadForData(env, request, catalogue, &named, &exit_code);
  if (!s.ok()) {
    NoteLinuxSide(env, s);
    const std::string text = s.ConsoleText();
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      const std::string_view line(text.data() + start, end - start);
      // Data is UTF-8, and so are the notes beside it; a console that
      // shows its notes in UTF-8 converts them itself.
      out->Note(codec != nullptr && NoteCodec(out) == nullptr
                    ? codec->SjisToUtf8(line)
                    : std::string(line));
    }
    return s.exit_code();
  }
  if (exit_code != kExitNormal) return exit_code;
  // The database named, or every database in catalogue order.
  std::vector<RecordLayout> layouts;
  if (named != 0) {
    layouts.push_back(LayOut(named, catalogue->entry(named)));
  } else {
    for (int n = 1; n <= catalogue->count; ++n) {
      layouts.push_back(LayOut(n, catalogue->entry(n)));
    }
  }
  std::string data;
  if (request.format == OutputFormat::kCsv) {
    data = LayoutsCsv(layouts, codec.get());
  } else if (request.database) {
    data = LayoutJson(layouts.front(), codec.get());
  } else {
    data = LayoutsJson(layouts, codec.get());
  }
  // A failed write shows in the flush that ends the program.
  out->Write(data).IgnoreError();
  return EndProgram(out, Status::OK(), kExitNormal);
}

}  // namespace

bool ReadCommandLine(Console* console, int argc, const char* const* argv,
                     FieldviewRequest* request, int* exit_code) {
  GivenOptions given;
  if (AnswerCommandLine(console, kAbout, argc, argv, &given, exit_code)) {
    return true;
  }
  if (TakeDatabaseOptions(console, kAbout, given, &request->database,
                          &request->list, exit_code)) {
    return true;
  }
  if (const std::string* format = given.Value(kFormatOption.name)) {
    if (*format == "json") {
      request->format = OutputFormat::kJson;
    } else if (*format == "csv") {
      request->format = OutputFormat::kCsv;
    } else {
      *exit_code = UsageError(console, kAbout,
                              "unknown format " + *format + "; json or csv");
      return true;
    }
    if (request->list) {
      *exit_code =
          UsageError(console, kAbout, "--list and --format exclude each other");
      return true;
    }
  }
  return false;
}

int FieldviewMain(Env* env, const FieldviewRequest& request,
                  Console* data_out) {
  // Ten entries of about a kilobyte each: kept off the stack.
  auto catalogue = std::make_unique<Catalogue>();
  if (request.format != OutputFormat::kDrawing) {
    return RunData(env, request, catalogue.get(),
                   data_out != nullptr ? data_out : env->console());
  }
  int exit_code = kExitNormal;
  Status s = Run(env, request, catalogue.get(), &exit_code);
  return EndProgram(env, s, exit_code);
}

}  // namespace orva::fieldview
