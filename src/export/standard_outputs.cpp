/*
 * Holds the one list of post-run outputs, built on the first call and shared by reference with
 * every caller.
 */
#include "export/standard_outputs.h"

#include "export/bids/run_export.h"
#include "recording/frames_table.h"

namespace dualtask {

const std::vector<PostRunOutput>& StandardPostRunOutputs() {
  static const std::vector<PostRunOutput> outputs = {
      {"frames table", &WriteFramesTableOutput, &HasFramesTable},
      {bids::kBidsOutputName, &bids::WriteBidsRunOutput},
  };
  return outputs;
}

}  // namespace dualtask
