// What the file system alone costs a burst: KEYS files made in FOLDER as a
// burst makes its reports (a temporary file created exclusively beside the
// name, BYTES written into it, closed and renamed over the name; no fsync),
// without a report or a lock. Prints the seconds taken.
//
//   floor FOLDER KEYS BYTES [EXTENSION]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: floor FOLDER KEYS BYTES [EXTENSION]\n");
    return 2;
  }
  const std::string folder = argv[1], extension = argc > 4 ? argv[4] : ".htm";
  const long keys = std::atol(argv[2]);
  const std::string bytes(static_cast<size_t>(std::atol(argv[3])), 'x');
  // A temporary file's name as long as a burst's: ".NAME.varlen-PID-RANDOM".
  const std::string tag = ".varlen-" + std::to_string(::getpid()) + "-";
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < keys; ++k) {
    const std::string name = std::to_string(k) + extension;
    const std::string target = folder + "/" + name;
    const std::string temporary = folder + "/." + name + tag + std::to_string(100000000 + k % 100000000).substr(1);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
      std::perror(target.c_str());
      return 1;
    }
  }
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
