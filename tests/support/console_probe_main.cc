// console_probe: a tiny program on the POSIX platform for tests of the
// console and of how a run-time error ends a program.
//
//   console_probe lines N     N times: the prompt "> ", one answer of at
//                             most 16 bytes, then "[answer]" and a line end
//   console_probe open PATH   opens PATH for reading and writing; "opened"
//                             or the failure as a program reports it
//   console_probe noflush T   writes T and returns without pushing it out
//   console_probe write PATH N  creates PATH and writes N bytes into it
#include <cstdlib>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/env_posix.h"

int main(int argc, char** argv) {
  orva::SetUpProcessSignals();
  orva::Env* env = orva::Env::Default();
  orva::Console* console = env->console();
  std::string mode = argc > 1 ? argv[1] : "";
  orva::Status s;
  if (mode == "lines" && argc == 3) {
    int n = std::atoi(argv[2]);
    for (int i = 0; i < n && s.ok(); ++i) {
      std::string answer;
      s = console->Write("> ");
      if (s.ok()) s = console->ReadLine(16, &answer);
      if (s.ok()) s = console->Write("[" + answer + "]\n");
    }
  } else if (mode == "open" && argc == 3) {
    std::unique_ptr<orva::File> file;
    s = env->OpenReadWrite(argv[2], &file);
    if (s.ok()) s = console->Write("opened\n");
  } else if (mode == "write" && argc == 4) {
    std::unique_ptr<orva::File> file;
    s = env->Create(argv[2], &file);
    std::string bytes(static_cast<size_t>(std::atol(argv[3])), 'x');
    if (s.ok()) {
      s = file->Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size());
    }
    if (s.ok()) s = file->Close();
    if (s.ok()) s = console->Write("written\n");
  } else if (mode == "noflush" && argc == 3) {
    s = console->Write(argv[2]);
    return s.ok() ? 0 : 1;
  } else {
    return 2;
  }
  if (s.ok()) s = console->Flush();
  if (!s.ok()) {
    console->Write(s.ConsoleText()).IgnoreError();
    console->Flush().IgnoreError();
    return s.exit_code();
  }
  return 0;
}
