// The console texts that both programs write.
#ifndef ORVA_COMMON_MESSAGES_H_
#define ORVA_COMMON_MESSAGES_H_

namespace orva::msg {

// " に誤りがあります。-- データベース総数超過 --"
inline constexpr char kTooManyDatabases[] =
    "\x20\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "\x42\x2d\x2d\x20\x83\x66\x81\x5b\x83\x5e\x83\x78\x81\x5b\x83\x58\x91\x8d"
    "\x90\x94\x92\xb4\x89\xdf\x20\x2d\x2d";

}  // namespace orva::msg

#endif  // ORVA_COMMON_MESSAGES_H_
