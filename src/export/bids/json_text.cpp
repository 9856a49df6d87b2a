/*
 * Builds and prints the JSON value tree. Add grows an object member by member, and Text starts a
 * recursive Print that picks the form by the variant's current type and passes the indentation
 * depth down to nested values.
 */
#include "export/bids/json_text.h"

#include <cstdio>

#include "core/json_string.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

void Indent(std::string& out, int indent) {
  out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

}  // namespace

JsonValue& JsonValue::Add(std::string key, JsonValue value) {
  // Only null turns into an object; on any other non-object value the std::get below throws. Keys
  // are not compared, so adding one twice prints it twice.
  if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Object{};
  auto& members = std::get<Object>(value_);
  members.emplace_back(std::move(key), std::move(value));
  // The reference lasts until the next Add to the same object, which may move the members to new
  // storage.
  return members.back().second;
}

std::string JsonValue::Text() const {
  std::string out;
  Print(out, 0);
  out.push_back('\n');
  return out;
}

void JsonValue::Print(std::string& out, int indent) const {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&value_)) {
    // JSON has no NaN or infinity.
    const std::string text = ShortestText(*d);
    out += text == kMissing ? "null" : text;
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    out += JsonString(*s);
  } else if (const Array* a = std::get_if<Array>(&value_)) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    // Arrays of plain values stay on one line; they are short lists here (digits, column names).
    bool plain = true;
    for (const JsonValue& v : *a) {
      // One nested array or object, even an empty one, puts every element on its own line: [1, 2]
      // stays together, while a list holding an object is spread out.
      plain = plain && !std::holds_alternative<Array>(v.value_) &&
              !std::holds_alternative<Object>(v.value_);
    }
    out.push_back('[');
    for (std::size_t k = 0; k < a->size(); ++k) {
      if (k > 0) out += plain ? ", " : ",";
      if (!plain) {
        out.push_back('\n');
        Indent(out, indent + 1);
      }
      (*a)[k].Print(out, indent + 1);
    }
    if (!plain) {
      out.push_back('\n');
      Indent(out, indent);
    }
    out.push_back(']');
  } else {
    const Object& members = std::get<Object>(value_);
    if (members.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t k = 0; k < members.size(); ++k) {
      // The opening brace follows whatever the caller already printed, so only the members and the
      // closing brace are indented here.
      Indent(out, indent + 1);
      out += JsonString(members[k].first);
      out += ": ";
      members[k].second.Print(out, indent + 1);
      out += k + 1 < members.size() ? ",\n" : "\n";
    }
    Indent(out, indent);
    out.push_back('}');
  }
}

}  // namespace dualtask::bids
