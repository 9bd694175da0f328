// What `purge --help` prints.
#ifndef ORVA_PURGE_USAGE_H_
#define ORVA_PURGE_USAGE_H_

namespace orva::purge {

extern const char kUsage[];

}  // namespace orva::purge

#endif  // ORVA_PURGE_USAGE_H_
