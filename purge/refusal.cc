/*
 * Builds the status that refuses a database, and the wording for a data file that others hold.
 * Both Refuse forms give a refused Status with path, message and newline as its text, and the
 * reason attached by About. What OpenElsewhere returns serves as such a reason, as in run.cc.
 */
#include "purge/refusal.h"

#include "common/console_utf8.h"

namespace orva::purge {

Status Refuse(const std::string& path, const char* message, std::string reason) {
  // The message follows the path directly, so it must bring its own separator.
  return Status::Refused(path + message + "\n").About(path, std::move(reason));
}

Status Refuse(const std::string& path, const char* message, const Status& cause) {
  return Refuse(path, message, cause.reason());
}

std::string OpenElsewhere(Env* env, const std::string& path) {
  constexpr char kWhat[] = "open in another program";
  constexpr char kEndIt[] = "; end it, or run purge again once it is done";
  FileHolders holders;
  // A failed lookup is not passed on: the text then names nobody.
  if (!env->HoldersOf(path, &holders).ok()) return kWhat + std::string(kEndIt);
  if (holders.seen.empty()) {
    // Hidden processes are told ahead of a search cut short when both apply.
    const char* why =
        holders.hidden > 0 ? ", by a process this user may not look at"
        : holders.cut_short
            ? ", by a process not looked at (too many files are open to look at all)"
            : ", which no process's open files show (one may hold it mapped, or have "
              "closed it since)";
    return kWhat + (why + std::string(kEndIt));
  }
  std::string who = holders.seen.size() == 1 ? ": process " : ": processes ";
  for (size_t i = 0; i < holders.seen.size(); ++i) {
    if (i > 0) who += ", ";
    // The name is the process's own, not a host's Shift-JIS.
    who += std::to_string(holders.seen[i].pid) + " (" +
           OperatorTextForNote(env->console(), holders.seen[i].command) + ")";
  }
  return kWhat + who +
         (holders.seen.size() == 1 ? std::string(kEndIt)
                                   : "; end them, or run purge again once they are done");
}

}  // namespace orva::purge
