// The study script's store tool: reads and writes the program's parameter store from a shell,
// with the program's own rules, while the program may be running.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "params/key_text.h"
#include "params/parameter_store.h"
#include "params/reg_value_text.h"
#include "params/value_forms.h"
#include "platform/store/default_store.h"

namespace {

using namespace dualtask;

constexpr int kExitStoreError = 1;

constexpr const char* kUsage = R"(Usage: dualtask-store get STORE SECTION KEY
       dualtask-store set [--type dword|sz|binary] STORE SECTION KEY VALUE
       dualtask-store query STORE
       dualtask-store delete STORE [SECTION [KEY]]
       dualtask-store -h | --help | --version
Reads and writes the dual task program's parameter store with the program's own
rules, also while the program runs. STORE is the store's name as the program's
third argument gives it (the default store is QAV; a name may hold backslashes,
as in 'Lab\Study1'). get, set and query open the store as the program does: a
section that holds no value is first filled with its defaults. SECTION and KEY
are those of the program's key table; names compare without regard to case.

Commands:
  get     prints KEY as the program reads it: floats in their shortest exact
          form with '.', booleans as 1 or 0, integers in decimal, texts as they
          are
  set     writes VALUE as the program writes it; a float key takes finite
          numbers only
  query   prints every value of the store, one line each: SECTION, KEY, TYPE,
          VALUE separated by tabs (dword as signed decimal, sz as it is, binary
          as lower-case hex)
  delete  removes the whole store, one section or one value

Options:
  --type T    set writes a raw value of registry type T instead: dword as a
              decimal or 0x-prefixed hex number, sz as it is, binary as hex
              digits (an 8-byte binary is a float, little-endian)
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  done
  1  the store failed (a value of the wrong form, nothing to delete, a
     database that cannot be opened)
  2  wrong usage (an unknown key, a value that does not parse, a missing
     argument); nothing was written

Environment:
  DUALTASK_REGISTRY  the store's database file

Files:
  ${XDG_CONFIG_HOME:-~/.config}/dualtask/registry.sqlite
          the parameter store, unless DUALTASK_REGISTRY names another

Examples:
  dualtask-store set 'Lab\Study1' DURATION DUAL_TASK 300
  dualtask-store get 'Lab\Study1' RESULTS DUAL_TASK_SCORE
)";

struct UsageError {
  std::string message;
};

struct Arguments {
  std::string command;
  std::vector<std::string> operands;
  std::optional<params::RegType> raw_type;
};

// Nothing when the command line was answered or refused: the status is in `exit_status`.
std::optional<Arguments> Parse(int argc, char** argv, std::optional<int>& exit_status) {
  Arguments args;
  cli::OptionParser parser({"dualtask-store", kUsage});
  // A value to set may be a negative number.
  parser.NegativeNumbersAreOperands();
  parser.Value("--type", "dword, sz or binary", [&args](const std::string& name) -> std::string {
    args.raw_type = params::RegTypeFromName(name);
    if (!args.raw_type) return "--type: unknown value type \"" + name + "\" (dword, sz, binary)";
    return "";
  });
  cli::OptionParser::Outcome outcome =
      parser.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) {
    exit_status = outcome.exit_status;
    return std::nullopt;
  }
  if (outcome.operands.empty()) throw UsageError{"no command given"};
  args.command = outcome.operands.front();
  args.operands.assign(outcome.operands.begin() + 1, outcome.operands.end());
  return args;
}

void ExpectOperands(const Arguments& args, size_t least, size_t most, const char* form) {
  if (args.operands.size() < least || args.operands.size() > most) {
    throw UsageError{std::string(args.operands.size() < least ? "missing" : "too many") +
                     " arguments: dualtask-store " + form};
  }
  if (args.raw_type && args.command != "set") {
    throw UsageError{"--type belongs to set only"};
  }
}

void CheckStoreName(const std::string& name) {
  try {
    params::SplitKeyPath(name);
  } catch (const params::StoreError&) {
    throw UsageError{"invalid store name '" + name + "'"};
  }
}

const params::AnyKey& TableKey(const std::string& section, const std::string& key) {
  const params::AnyKey* found = params::FindKey(section, key);
  if (found == nullptr) throw UsageError{"unknown key " + section + "/" + key};
  return *found;
}

std::shared_ptr<params::StoreBackend> OpenStore(const std::string& name) {
  auto backend = store::OpenDefaultStoreBackend();
  params::SetStoreBackend(backend);
  params::OpenParameterStore(name);
  return backend;
}

int Get(const Arguments& args) {
  ExpectOperands(args, 3, 3, "get STORE SECTION KEY");
  CheckStoreName(args.operands[0]);
  const params::AnyKey& key = TableKey(args.operands[1], args.operands[2]);
  OpenStore(args.operands[0]);
  std::cout << params::ReadAsText(key) << '\n';
  return 0;
}

// A raw 8-byte value for a float key is the float the program will read: NaN or an infinity there
// would run the tracking task on a number that is none, so it is refused as the text form is.
void RefuseNonFiniteFloat(const params::AnyKey& key, const params::RegValue& raw,
                          const std::string& text) {
  if (params::TypeOf(key) != params::ValueType::Float) return;
  // Other registry types and binary lengths are not judged here; only an 8-byte binary is read as
  // a float.
  if (raw.type != params::RegType::Binary || raw.binary.size() != 8) return;
  const double value = params::ReadFloatForm(raw, params::NameOf(key), 0.0);
  if (!std::isfinite(value)) {
    // The same exception type as for unparsable text, so main answers both with status 2.
    throw params::ValueSyntaxError("Invalid value '" + text + "' for " + params::SectionOf(key) +
                                   "/" + params::NameOf(key) + ": not a finite number (" +
                                   std::to_string(value) + ")");
  }
}

int Set(const Arguments& args) {
  ExpectOperands(args, 4, 4, "set [--type dword|sz|binary] STORE SECTION KEY VALUE");
  CheckStoreName(args.operands[0]);
  const params::AnyKey& key = TableKey(args.operands[1], args.operands[2]);
  const std::string& text = args.operands[3];
  // Everything is parsed before the store is opened, so a bad value writes nothing at all.
  if (args.raw_type) {
    const params::RegValue raw = params::ParseRegValue(*args.raw_type, text);
    RefuseNonFiniteFloat(key, raw, text);
    auto backend = OpenStore(args.operands[0]);
    // Section and name are taken from the table entry, not from the operands, so a different
    // letter case on the command line does not reach the store. This path goes round WriteValue,
    // so the raw type need not be the key's usual one.
    backend->SetValue(args.operands[0] + "\\" + params::SectionOf(key), params::NameOf(key), raw);
  } else {
    // The key is passed along because its type decides how the text is parsed.
    const params::KeyValue value = params::ParseValueText(key, text);
    OpenStore(args.operands[0]);
    params::WriteValue(key, value);
  }
  return 0;
}

int Query(const Arguments& args) {
  ExpectOperands(args, 1, 1, "query STORE");
  CheckStoreName(args.operands[0]);
  const std::string& store = args.operands[0];
  auto backend = OpenStore(store);
  // The listing follows the back end, not the key table, so a value written with --type appears
  // with the type it really has.
  for (const std::string& section : backend->SubKeys(store)) {
    for (const params::NamedValue& v : backend->Values(store + "\\" + section)) {
      std::cout << section << '\t' << v.name << '\t' << params::RegTypeName(v.value.type) << '\t'
                << params::FormatRegValue(v.value) << '\n';
    }
  }
  return 0;
}

int Delete(const Arguments& args) {
  ExpectOperands(args, 1, 3, "delete STORE [SECTION [KEY]]");
  CheckStoreName(args.operands[0]);
  std::string path = args.operands[0];
  if (args.operands.size() >= 2) {
    CheckStoreName(args.operands[1]);
    path += "\\" + args.operands[1];
  }
  // Deleting does not open the store as the program does: filling in defaults first would be
  // pointless, and a section deleted here gets its defaults at the next opening.
  auto backend = store::OpenDefaultStoreBackend();
  const bool deleted = args.operands.size() == 3 ? backend->DeleteValue(path, args.operands[2])
                                                 : backend->DeleteKey(path);
  if (!deleted) {
    std::cerr << "dualtask-store: nothing to delete at " << path
              << (args.operands.size() == 3 ? "/" + args.operands[2] : "") << '\n';
    return kExitStoreError;
  }
  return 0;
}

int Run(int argc, char** argv) {
  std::optional<int> answered;
  const std::optional<Arguments> parsed = Parse(argc, argv, answered);
  if (!parsed) return *answered;
  const Arguments& args = *parsed;
  if (args.command == "get") return Get(args);
  if (args.command == "set") return Set(args);
  if (args.command == "query") return Query(args);
  if (args.command == "delete") return Delete(args);
  throw UsageError{"unknown command \"" + args.command + "\""};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    std::cout.flush();
    return std::cout.fail() ? kExitStoreError : status;
  } catch (const UsageError& e) {
    return cli::UsageError("dualtask-store", e.message);
  } catch (const params::ValueSyntaxError& e) {
    return cli::UsageError("dualtask-store", e.what());
  } catch (const std::exception& e) {
    std::cerr << "dualtask-store: " << e.what() << '\n';
    return kExitStoreError;
  }
}
