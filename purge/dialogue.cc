#include "purge/dialogue.h"


#include "common/answer.h"
#include "common/text.h"
#include "purge/messages.h"

namespace orva::purge {

namespace {
constexpr size_t kAnswerBytes = 16;
constexpr size_t kListLineBytes = 80;
}  // namespace

Status SelectDatabase(Env* env, const Catalogue& cat, int16_t* db) {
  for (;;) {
    int16_t r = 0;
    ORVA_RETURN_IF_ERROR(
        AskDatabase(env, cat, cat.count, msg::kDatabasePrompt, &r));
    if (r != -1) {
      *db = r;
      return Status::OK();
    }
    ORVA_RETURN_IF_ERROR(ShowDatabaseList(env, cat));
  }
}

Status AskDatabase(Env* env, const Catalogue& cat, int16_t maximum,
                   const std::string& prompt, int16_t* result) {
  Console* con = env->console();
  const std::string max_text = RightAlign(maximum, 4);
  for (;;) {
    ORVA_RETURN_IF_ERROR(con->Write(prompt));
    std::string answer;
    ORVA_RETURN_IF_ERROR(con->ReadLine(kAnswerBytes, &answer));
    const AnswerReading reading = ReadAnswer(
        answer, ShortNameKey(UpperString(answer)), maximum, cat.count,
        [&](int n) { return cat.entry(n).short_name.view(); });
    if (reading.too_large) {
      ORVA_RETURN_IF_ERROR(
          con->Write("Number too large: " + max_text + " maximum.\n"));
    }
    if (reading.choice) {
      *result = *reading.choice;
      return Status::OK();
    }
  }
}

Status ShowDatabaseList(Env* env, const Catalogue& cat) {
  std::string text = "\n";
  for (int16_t n = 1; n <= cat.count; ++n) {
    text += ListLine(cat, n);
    text += "\n";
  }
  text += "\n";
  return env->console()->Write(text);
}

std::string ListLine(const Catalogue& cat, int16_t n) {
  const DatabaseEntry& e = cat.entry(n);
  std::string line = ZeroPad(static_cast<uint16_t>(n), 4) + ": ";
  line += e.short_name.view();
  line += e.title.view();
  if (line.size() > kListLineBytes) line.resize(kListLineBytes);
  return line;
}

}  // namespace orva::purge
