/*
 * Turns finished record layouts into JSON or CSV text, built up in one string and returned whole.
 * Both JSON forms share one object writer, which takes an indent so that the same object can stand
 * alone or inside the list. Stored texts go through the caller's codec first and are escaped or
 * quoted afterwards.
 */
#include "fieldview/layout_data.h"

#include <cstdio>

#include "common/json_text.h"

namespace orva::fieldview {

namespace {

// A CSV value, quoted where RFC 4180 asks for it.
std::string CsvValue(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(utf8);
  }
  std::string out = "\"";
  for (char c : utf8) {
    // A quote is written twice: a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}


// One database's object, each of its lines after the first indented by
// `indent`.
std::string DatabaseJson(const RecordLayout& layout, ConsoleCodec* codec,
                         const std::string& indent) {
  // Converting first matters: the second byte of a Shift-JIS character can be 0x5C, which escaping
  // would take for a backslash.
  auto text = [&](const std::string& sjis) {
    return JsonString(codec->SjisToUtf8(sjis));
  };
  std::string out = "{\n";
  out += indent + "  \"number\": " + std::to_string(layout.number) + ",\n";
  out += indent + "  \"short_name\": " + text(layout.short_name) + ",\n";
  out += indent + "  \"title\": " + text(layout.title) + ",\n";
  out += indent + "  \"field_bytes\": " + std::to_string(layout.size) + ",\n";
  out += indent + "  \"record_bytes\": " + std::to_string(kDataRecordSize) +
         ",\n";
  out += indent + "  \"fields\": [";
  for (size_t k = 0; k < layout.fields.size(); ++k) {
    const LayoutField& f = layout.fields[k];
    out += k == 0 ? "\n" : ",\n";
    out += indent + "    {\"name\": " + text(f.name) +
           ", \"offset\": " + std::to_string(f.offset) +
           ", \"length\": " + std::to_string(f.length) + ", \"kind\": \"" +
           InfoOf(f.kind).name + "\"}";
  }
  // Without fields the bracket closes on its own line, giving [].
  out += layout.fields.empty() ? "]\n" : "\n" + indent + "  ]\n";
  out += indent + "}";
  return out;
}

}  // namespace

std::string LayoutJson(const RecordLayout& layout, ConsoleCodec* codec) {
  // The line end is added here because in the list a comma may have to follow the closing brace.
  return DatabaseJson(layout, codec, "") + "\n";
}

std::string LayoutsJson(std::span<const RecordLayout> layouts,
                        ConsoleCodec* codec) {
  std::string out = "{\n  \"databases\": [";
  for (size_t n = 0; n < layouts.size(); ++n) {
    // Indents the object's first line, which DatabaseJson leaves to its caller.
    out += n == 0 ? "\n    " : ",\n    ";
    out += DatabaseJson(layouts[n], codec, "    ");
  }
  out += layouts.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

std::string LayoutsCsv(std::span<const RecordLayout> layouts,
                       ConsoleCodec* codec) {
  std::string out =
      "number,short_name,title,field_bytes,record_bytes,field_name,offset,"
      "length,kind\r\n";
  for (const RecordLayout& layout : layouts) {
    const std::string database =
        std::to_string(layout.number) + "," +
        CsvValue(codec->SjisToUtf8(layout.short_name)) + "," +
        CsvValue(codec->SjisToUtf8(layout.title)) + "," +
        std::to_string(layout.size) + "," + std::to_string(kDataRecordSize) +
        ",";
    for (const LayoutField& f : layout.fields) {
      out += database + CsvValue(codec->SjisToUtf8(f.name)) + "," +
             std::to_string(f.offset) + "," + std::to_string(f.length) + "," +
             InfoOf(f.kind).name + "\r\n";
    }
    // The prefix holds five columns and ends in a comma, so three more commas make four empty
    // columns, nine in all like the header.
    if (layout.fields.empty()) out += database + ",,,\r\n";
  }
  return out;
}

}  // namespace orva::fieldview
