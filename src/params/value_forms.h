#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/store_backend.h"

namespace dualtask::params {

// The registry forms of the store's value types and the rules by which a read accepts them. A
// read gets the stored value (nullopt when missing), the value's name for the error text and the
// key's default; a value of the wrong form throws StoreError naming the value.

// "Invalid data type for 'NAME'": the one wording of a value of the wrong form.
StoreError InvalidDataType(std::string_view value_name);

// A text holding a decimal number: an optional sign and decimal digits, nothing else, within 32
// signed bits.
std::optional<int32_t> ParseDecimal(std::string_view text);

RegValue FloatForm(double value);
// An integer is a DWORD, unless the value it replaces is text: then it stays text.
RegValue IntegerForm(int32_t value, const std::optional<RegValue>& existing);
RegValue BooleanForm(bool value);
RegValue TextForm(std::string_view value);

double ReadFloatForm(const std::optional<RegValue>& stored, std::string_view name, double def);
int32_t ReadIntegerForm(const std::optional<RegValue>& stored, std::string_view name, int32_t def);
uint16_t ReadWordForm(const std::optional<RegValue>& stored, std::string_view name, uint16_t def);
bool ReadBooleanForm(const std::optional<RegValue>& stored, std::string_view name, bool def);
std::string ReadTextForm(const std::optional<RegValue>& stored, std::string_view name,
                         std::string_view def);

}  // namespace dualtask::params
