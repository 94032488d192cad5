/*
 * Answers version-information queries for two products from constants compiled into the build,
 * without reading the file. A path or module name is first reduced to a product by ProductOfName.
 * Answer then looks up the key and copies the value out.
 */
#include "storage/version_info.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lorwen_version.h"
#include "platform/file_system.h"

namespace {

enum class Product { kNone, kLibrary, kProgram };

// "…/libbrindle.so.1" and "Brindle.dll" are the library, "…/kestrel" and
// "Kestrel.exe" the program.
Product ProductOfName(const std::string& path) {
  // Example: "/x/libbrindle.so.1" loses its directory, then everything from the first dot, then
  // "lib", which leaves "brindle".
  size_t slash = path.find_last_of('/');
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = stem.find('.');
  if (dot != std::string::npos) stem.resize(dot);
  // The prefix is removed case-insensitively, so "LibKestrel" also counts as the program.
  if (strncasecmp(stem.c_str(), "lib", 3) == 0) stem.erase(0, 3);
  if (strcasecmp(stem.c_str(), "brindle") == 0) return Product::kLibrary;
  if (strcasecmp(stem.c_str(), "kestrel") == 0) return Product::kProgram;
  return Product::kNone;
}

int Answer(Product product, const char* key, char* buffer, unsigned size) {
  if (product == Product::kNone || key == nullptr || buffer == nullptr) return 0;
  std::string value;
  if (strcasecmp(key, "FileVersion") == 0 || strcasecmp(key, "ProductVersion") == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", LORWEN_VERSION_MAJOR, LORWEN_VERSION_MINOR,
                  LORWEN_VERSION_PATCH, LORWEN_VERSION_BUILD);
    value = text;
  } else if (strcasecmp(key, "InternalName") == 0) {
    value = product == Product::kLibrary ? "Brindle" : "Kestrel";
  } else if (strcasecmp(key, "ProductName") == 0) {
    value = "Lorwen";
  } else {
    return 0;
  }
  // size must exceed the length so the NUL fits: "Kestrel" needs 8. Nothing is written on failure.
  if (size <= value.size()) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace

int GetFileVerInfo(const char* path, const char* key, char* buffer, unsigned size) {
  if (path == nullptr) return 0;
  FileStatus st;
  // Only existence and not being a directory are checked; the name alone decides the answer.
  if (Fs().Stat(path, &st) != 0 || st.isDirectory) return 0;
  return Answer(ProductOfName(path), key, buffer, size);
}

int GetModuleFileVerInfo(const char* module, const char* key, char* buffer, unsigned size) {
  // No file is consulted here, so any matching name answers.
  Product product = module == nullptr || *module == '\0' ? Product::kProgram : ProductOfName(module);
  return Answer(product, key, buffer, size);
}

int GetFileVersion(const char* path, char* buffer, unsigned size) {
  return GetFileVerInfo(path, "FileVersion", buffer, size);
}

int GetModuleFileVersion(const char* module, char* buffer, unsigned size) {
  return GetModuleFileVerInfo(module, "FileVersion", buffer, size);
}

int GetFileInternalName(const char* path, char* buffer, unsigned size) {
  return GetFileVerInfo(path, "InternalName", buffer, size);
}

int GetModuleFileInternalName(const char* module, char* buffer, unsigned size) {
  return GetModuleFileVerInfo(module, "InternalName", buffer, size);
}
