/* The program tlmopt4: the C locale, the program's own path as argument 0,
 * then the driver. */
#include <clocale>
#include <string>
#include <vector>

#include <unistd.h>

#include "interface/driver.h"

namespace {

/* The path of the running program from /proc/self/exe, or "" when the
 * link cannot be read. */
std::string OwnPath() {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buf.size())
      return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  setlocale(LC_ALL, "C");
  static std::string self = OwnPath();
  if (!self.empty()) argv[0] = self.data();
  Tlm_Driver(argc, argv);
}
