/*
 * Converts doubles to text and back with to_chars and from_chars, which know only ".", and
 * exchanges that for the locale's decimal separator at the edges. Both directions ask
 * DecimalSeparator on each call, so they follow a change of locale. Reading first rebuilds the
 * input in "." form, checking its shape on the way, and input that fails a check ends in Reject.
 */
#include "screens/float_text.h"

#include <cctype>
#include <charconv>
#include <clocale>

#include "app/integer_text.h"

namespace dualtask::screens {
namespace {

std::string DecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      conventions->decimal_point[0] == '\0') {
    return ".";
  }
  // Copied into a string because a later localeconv or setlocale call may overwrite the struct.
  // The separator may be longer than one byte.
  return conventions->decimal_point;
}

[[noreturn]] void Reject(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

}  // namespace

std::string FloatToText(double value) {
  char buffer[64];
  // to_chars never looks at the locale; the separator goes in afterwards.
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  // to_chars writes "1e+20" and "1e-05"; the general format writes "1E20" and "1E-5".
  if (const auto e = text.find('e'); e != std::string::npos) {
    // For "1e-05" the mantissa is "1" and the exponent "-05"; the sign is noted and removed, "05"
    // shrinks to "5", and the parts join as "1E-5".
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    text.replace(dot, 1, DecimalSeparator());
  }
  return text;
}

double TextToFloat(std::string_view text) {
  const std::string separator = DecimalSeparator();
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;

  // Rebuild the number with "." so that from_chars, which ignores the locale, can read it.
  std::string plain;
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    // A "+" is dropped, as from_chars accepts no leading plus.
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  auto take_digits = [&](int& count) {
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) {
      plain += text[i++];
      ++count;
    }
  };
  take_digits(digits);
  // With the separator ",", "2,5" is rebuilt as "2.5", while a typed "2.5" stops at its "." and is
  // rejected below.
  if (text.compare(i, separator.size(), separator) == 0 && i + separator.size() <= end) {
    plain += '.';
    i += separator.size();
    take_digits(digits);
  }
  // The count covers both sides of the separator, so a number may start or end with it, but a lone
  // separator is refused.
  if (digits == 0) Reject(text);
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponent_digits = 0;
    take_digits(exponent_digits);
    if (exponent_digits == 0) Reject(text);
  }
  if (i != end) Reject(text);

  double value = 0.0;
  const auto [ptr, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A well-formed number beyond the range of double, such as "1e999", is refused here.
  if (error != std::errc() || ptr != plain.data() + plain.size()) Reject(text);
  return value;
}

}  // namespace dualtask::screens
