// Kestrel: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app_setup.h"
#include "lorwen_version.h"

namespace {

int PrintUsage(FILE* out) {
  std::fprintf(out, "usage: kestrel [--version] [file]\n");
  return out == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so it works without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Kestrel %s\n", LORWEN_VERSION_STRING);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) return PrintUsage(stdout);
  }
  if (argc > 2) return PrintUsage(stderr);
  QApplication app(argc, argv);
  SetUpApplication(app);
  InstallJapaneseTranslations(app);
  return 0;
}
