#include "export/standard_outputs.h"

#include "export/bids/run_export.h"

namespace dualtask {

const std::vector<PostRunOutput>& StandardPostRunOutputs() {
  static const std::vector<PostRunOutput> outputs = {
      {"BIDS dataset", &bids::WriteBidsRunOutput},
  };
  return outputs;
}

}  // namespace dualtask
