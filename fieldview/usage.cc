/*
 * Defines the help text as a single constant; adjacent literals are joined into one string, so
 * each printed line needs its own \n.
 */
#include "fieldview/usage.h"

namespace orva::fieldview {

// The extern declaration in usage.h gives this const array external linkage; without it the name
// would be local to this file and kAbout could not refer to it. A doubled backslash prints as one.
const char kUsage[] =
    "Usage: fieldview [--help | --version]\n"
    "\n"
    "Reads every database's field-definition source ORVAnn.DEF, checks it,\n"
    "and draws the byte layout of a chosen database's record: one letter per\n"
    "byte under an 80-column ruler. It only reads files.\n"
    "\n"
    "The database is asked for on standard input, as often as wanted: its\n"
    "number, its short name, ? for the list, or 0 or an empty line to end.\n"
    "\n"
    "Environment:\n"
    "  BBSMES        the host's configuration directory, with its final\n"
    "                backslash (C:\\BBS\\); unset: the current directory\n"
    "  ORVA_DRIVE_C  the Linux directory that stands for drive C: (any\n"
    "                letter A to Z); unset: /\n"
    "  ORVA_CONSOLE  auto (default), sjis or utf-8\n"
    "\n"
    "Exit status: 0 when done, 1 for a wrong definition source or catalogue,\n"
    "another number for a run-time error.\n"
    "\n"
    "See fieldview(1) for the messages and the details.\n";

}  // namespace orva::fieldview
