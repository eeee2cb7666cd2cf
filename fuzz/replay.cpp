// Replays saved fuzzer inputs through a target, one file at a time, without the fuzzing
// engine: the test command runs every corpus and every crasher ever found this way, so a
// fixed fault stays fixed. Arguments are files or folders (read one level deep); a first
// argument --shard=K/N replays only every N-th input from the K-th (counting from 0), so
// that N tests replay a large corpus side by side.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  size_t shard = 0, shards = 1;
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--shard=", 8) == 0) {
    if (std::sscanf(argv[1] + 8, "%zu/%zu", &shard, &shards) != 2 || shards == 0 || shard >= shards) {
      std::fprintf(stderr, "%s: --shard=K/N with K < N\n", argv[0]);
      return 2;
    }
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    fs::path p = argv[i];
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(p)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> mine;
  for (size_t i = shard; i < files.size(); i += shards) mine.push_back(files[i]);
  files = std::move(mine);
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return files.empty() ? 1 : 0;
}
