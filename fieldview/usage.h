// What `fieldview --help` prints.
#ifndef ORVA_FIELDVIEW_USAGE_H_
#define ORVA_FIELDVIEW_USAGE_H_

namespace orva::fieldview {

extern const char kUsage[];

}  // namespace orva::fieldview

#endif  // ORVA_FIELDVIEW_USAGE_H_
