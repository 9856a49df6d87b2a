# Sourced by the end-to-end scripts that validate a dataset, with the script's arguments (the
# program, then the store tool): the validator the bids_validator_install test put into the build,
# in `validator_folder`, or the script ends as skipped (77) when it is not there.

validator_folder="$(dirname "$1")/bids-validator"
if [ ! -x "$validator_folder/node_modules/.bin/bids-validator" ]; then
  echo "SKIP: the BIDS validator is not installed in $validator_folder (see the bids_validator_install test)"
  exit 77
fi
