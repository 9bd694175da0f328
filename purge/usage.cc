/*
 * Holds the help text as one constant, joined from adjacent literals.
 */
#include "purge/usage.h"

namespace orva::purge {

const char kUsage[] =
    "Usage: purge [--help | --version]\n"
    "\n"
    "Compacts the data file ORVAnn.BBS of one database of the host: records\n"
    "marked deleted are dropped, the others are numbered again from 1, and\n"
    "their attached files ORVAnnnn.txt / .bin are renamed to follow. An\n"
    "interrupted run is finished or undone by the next start.\n"
    "\n"
    "The database is asked for on standard input: its number, its short\n"
    "name, ? for the list, or 0 or an empty line to end without a change.\n"
    "One database per run; the answer may be piped in.\n"
    "\n"
    "Environment:\n"
    "  BBSMES        the host's configuration directory, with its final\n"
    "                backslash (C:\\BBS\\); unset: the current directory\n"
    "  BBSTXT        the host's text directory (BSTAT.CFG is in its txt\\)\n"
    "  ORVA_DRIVE_C  the Linux directory that stands for drive C: (any\n"
    "                letter A to Z); unset: /\n"
    "  ORVA_CONSOLE  auto (default), sjis or utf-8\n"
    "\n"
    "Exit status: 0 when done, 1 when the database could not be purged or a\n"
    "host file is missing, another number for a run-time error.\n"
    "\n"
    "See purge(1) for the messages and the details.\n";

}  // namespace orva::purge
