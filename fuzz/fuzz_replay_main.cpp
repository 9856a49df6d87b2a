// Runs a fuzz target without libFuzzer: every file of the corpus folders given, then random
// mutations of them (bit flips, byte changes, cuts, repeats of a piece) until the time or the
// number of inputs given runs out. Built with any compiler, so the target's checks run wherever
// the tests do, under the sanitizers too; where clang's libFuzzer is there, the real fuzzer
// searches far better.
//
//   fuzz_replay SECONDS INPUTS SEED FOLDER...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string Mutate(std::string input, std::mt19937_64& random) {
  const auto below = [&random](std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
  };
  const int rounds = 1 + static_cast<int>(below(8));
  for (int r = 0; r < rounds && !input.empty(); ++r) {
    const std::size_t at = below(input.size());
    switch (below(5)) {
      case 0:
        input[at] = static_cast<char>(input[at] ^ (1 << below(8)));
        break;
      case 1:
        input[at] = static_cast<char>(random());
        break;
      case 2: {  // a number field set to an edge value
        static constexpr uint32_t kEdges[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
        const uint32_t value = kEdges[below(std::size(kEdges))];
        for (int b = 0; b < 4 && at + b < input.size(); ++b) {
          input[at + b] = static_cast<char>(value >> (8 * b));
        }
        break;
      }
      case 3:
        input.resize(at);
        break;
      default: {
        const std::size_t length = below(std::min<std::size_t>(input.size() - at, 256));
        input.insert(below(input.size()), input.substr(at, length));
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: fuzz_replay SECONDS INPUTS SEED FOLDER...\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const long inputs = std::atol(argv[2]);
  std::mt19937_64 random(std::strtoull(argv[3], nullptr, 10));
  std::vector<std::string> corpus;
  for (int i = 4; i < argc; ++i) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "fuzz_replay: no corpus files\n");
    return 2;
  }
  for (const std::string& input : corpus) Run(input);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long done = 0;
  while (done < inputs && std::chrono::steady_clock::now() < end) {
    Run(Mutate(corpus[random() % corpus.size()], random));
    ++done;
  }
  std::printf("fuzz_replay: %zu corpus files and %ld mutations, no fault\n", corpus.size(), done);
  return 0;
}
