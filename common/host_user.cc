/*
 * Gathers the owner and write access of each configuration entry, then decides from them in a
 * fixed order: mixed owners stop the run, then an entry others may write, and what is left is
 * root's or one user's. The out-parameter is reset first and filled only in that last case, so a
 * stop leaves it naming nobody.
 */
#include "common/host_user.h"

#include <set>

namespace orva {

namespace {

// The path points into the caller's HostConfiguration, which must outlive the list.
struct Looked {
  const std::string* path;
  EntryWriters writers;
};

std::string Whose(const EntryWriters& w) {
  return w.owner == 0 ? "root's" : "user " + w.owner_name + "'s";
}

}  // namespace

Status JudgeHost(Env* env, const HostConfiguration& config, HostUser* user) {
  *user = HostUser();
  if (!env->IsRoot()) return Status::OK();
  std::vector<Looked> looked;
  for (bool directory : {true, false}) {
    for (const std::string& path : directory ? config.dirs : config.files) {
      Looked l{&path, {}};
      Status s = env->WritersOf(path, directory, &l.writers);
      // What cannot be reached is told by the step that needs it.
      if (s.IsUnopenable()) continue;
      ORVA_RETURN_IF_ERROR(s);
      // Absent entries have no say in the verdict.
      if (l.writers.exists) looked.push_back(std::move(l));
    }
  }
  // Owners 0 and 1000 make two members and stop the run; 1000 alone passes.
  std::set<uint32_t> owners;
  std::string writable;
  for (const Looked& l : looked) {
    owners.insert(l.writers.owner);
    if (l.writers.others_may_write && writable.empty()) writable = *l.path;
  }
  const char* const kRule =
      "as root, a host's configuration (BBSMES, BBSTXT and the start-up files in them) is "
      "trusted only when it is all root's or all one user's and no one else may write it";
  if (owners.size() > 1) {
    std::string whose;
    for (const Looked& l : looked) {
      if (!whose.empty()) whose += "; ";
      whose += env->LinuxSide(*l.path, Whose(l.writers));
    }
    env->console()->Note(std::string(kRule) + ", and here " + whose +
                         " (give them all to the host's user: chown)");
    return Status::Stop(kExitFailure, "");
  }
  if (!writable.empty()) {
    env->console()->Note(env->LinuxSide(
        writable, std::string("its group or others may write it; ") + kRule +
                      " (chmod go-w, and remove any access control list that lets "
                      "others write)"));
    return Status::Stop(kExitFailure, "");
  }
  // An empty set means no entry was found, and root stays root.
  if (owners.empty() || *owners.begin() == 0) return Status::OK();
  // The owner is common to all by now, but the group is the first entry's, a directory's if one
  // was found.
  const EntryWriters& w = looked.front().writers;
  user->other_user = true;
  user->uid = w.owner;
  user->gid = w.group;
  user->name = w.owner_name;
  return Status::OK();
}

}  // namespace orva
