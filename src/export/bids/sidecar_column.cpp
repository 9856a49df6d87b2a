/*
 * Builds the JSON object that describes one table column, leaving Units out when the unit text is
 * empty.
 */
#include "export/bids/sidecar_column.h"

namespace dualtask::bids {

JsonValue Column(std::string_view long_name, std::string_view description, std::string_view units) {
  JsonValue c = JsonValue::MakeObject();
  c.Add("LongName", long_name);
  c.Add("Description", description);
  if (!units.empty()) c.Add("Units", units);
  return c;
}

}  // namespace dualtask::bids
